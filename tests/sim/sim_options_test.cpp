/*
 * Checks how the simulator's command line becomes settings, without starting a simulator. Each
 * parsed command line gives either options, or no options and a message, with the ok flag telling
 * a request for help from a refusal. The tests cover the defaults, a line that sets the options to
 * other values, and input that must be refused. The publish folder depends on XDG_RUNTIME_DIR, so
 * one test changes that variable for a moment and puts it back.
 */
#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTextStream>

namespace pravik::sim {
namespace {

// The parser expects the program name first, as in argv. The list is taken by value, so the
// caller's copy stays as it was and can still be printed in a failure message.
ParsedOptions parse(QStringList arguments) {
    arguments.prepend(QStringLiteral("tessaro-sim"));
    return parseOptions(arguments);
}

TEST(SimOptionsTest, DefaultsGiveOneGen2BoardInTheRuntimeFolder) {
    const auto parsed = parse({});
    ASSERT_TRUE(parsed.options) << parsed.message.toStdString();
    const auto& options = *parsed.options;
    ASSERT_EQ(options.boards.size(), 1U);
    EXPECT_EQ(options.boards[0].generation, Generation::Two);
    EXPECT_EQ(options.boards[0].drivers, "4HD");
    EXPECT_EQ(options.rate, 10.0);
    EXPECT_TRUE(options.banner);
    EXPECT_FALSE(options.randomChunking);
    EXPECT_FALSE(options.noise);
    // Not given means unset, which differs from a delay of 0 seconds.
    EXPECT_FALSE(options.disconnectAfterSeconds);
    EXPECT_FALSE(options.reenumerateAfterSeconds);
    EXPECT_TRUE(options.logFile.isEmpty());
    // Needs XDG_RUNTIME_DIR to be set: /run/user/1000 gives /run/user/1000/tessaro-sim.
    EXPECT_EQ(options.publishDir, qEnvironmentVariable("XDG_RUNTIME_DIR") + "/tessaro-sim");
}

TEST(SimOptionsTest, PublishFolderFallsBackToTmpWithoutRuntimeFolder) {
    const auto saved = qgetenv("XDG_RUNTIME_DIR");
    // An empty value must count like a missing one.
    qputenv("XDG_RUNTIME_DIR", "");
    const auto folder = defaultPublishDir();
    // Restored before the first check, so the other tests in this process see the real folder
    // again.
    qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_TRUE(folder.startsWith("/tmp/tessaro-sim-")) << folder.toStdString();
    EXPECT_FALSE(folder.endsWith("-"));
}

TEST(SimOptionsTest, EveryOptionIsRead) {
    QTemporaryDir dir;
    const auto inventoryPath = dir.filePath("inventory.txt");
    {
        // The inner scope destroys the QFile, which flushes and closes it, before the parser reads
        // the inventory by its path.
        QFile file(inventoryPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("OK: EXTs=1\nBase: Drivers=D, Sensors=V\nSW1 Sockets=1|0\nOK: END\n");
    }
    // Repeated --board options add boards in the order given. After the colon, gen2 takes driver
    // letters and gen3 the path of an inventory file.
    const auto parsed = parse({"--board",
                               "gen3",
                               "--board",
                               "gen2:4LD",
                               "--board",
                               "gen3:" + inventoryPath,
                               "--publish",
                               dir.path(),
                               "--log",
                               dir.filePath("log.txt"),
                               "--rate",
                               "2.5",
                               "--no-banner",
                               "--chunking",
                               "random",
                               "--noise",
                               "--disconnect-after",
                               "1.5",
                               "--reenumerate-after",
                               "4",
                               "--seed",
                               "42"});
    ASSERT_TRUE(parsed.options) << parsed.message.toStdString();
    const auto& options = *parsed.options;
    ASSERT_EQ(options.boards.size(), 3U);
    EXPECT_EQ(options.boards[0].generation, Generation::Three);
    // A gen3 board without a path gets the demo inventory.
    EXPECT_EQ(options.boards[0].inventory.lines, demoInventory().lines);
    EXPECT_EQ(options.boards[1].drivers, "4LD");
    // The file written above has four lines, its opening and closing OK lines included, and its
    // Drivers=D becomes the single base driver Std.
    EXPECT_EQ(options.boards[2].inventory.lines.size(), 4U);
    EXPECT_EQ(options.boards[2].inventory.baseDrivers, std::vector{Driver::Std});
    EXPECT_EQ(options.publishDir, dir.path());
    EXPECT_EQ(options.logFile, dir.filePath("log.txt"));
    // 2.5, like the 1.5 and 4.0 below, is exact in binary, so plain equality holds.
    EXPECT_EQ(options.rate, 2.5);
    EXPECT_FALSE(options.banner);
    EXPECT_TRUE(options.randomChunking);
    EXPECT_TRUE(options.noise);
    EXPECT_EQ(options.disconnectAfterSeconds, 1.5);
    EXPECT_EQ(options.reenumerateAfterSeconds, 4.0);
    EXPECT_EQ(options.seed, 42U);
}

TEST(SimOptionsTest, RefusesWhatItCannotUse) {
    // "nan" has its own case because NaN compares false with every number, so a plain test for
    // negative values would let it through.
    const std::vector<QStringList> cases = {
        {"--rate", "0"},
        {"--rate", "fast"},
        {"--chunking", "even"},
        {"--board", "gen5"},
        {"--board", "gen3:/nonexistent/inventory.txt"},
        {"--seed", "x"},
        {"--disconnect-after", "-1"},
        {"--reenumerate-after", "-2"},
        {"--reenumerate-after", "nan"},
        {"--reenumerate-after", "soon"},
        {"--bogus"},
        {"stray"},
        {"--board", "gen2:4 H"},
    };
    for (const auto& arguments : cases) {
        const auto parsed = parse(arguments);
        EXPECT_FALSE(parsed.options) << arguments.join(' ').toStdString();
        EXPECT_FALSE(parsed.ok) << arguments.join(' ').toStdString();
        EXPECT_FALSE(parsed.message.isEmpty()) << arguments.join(' ').toStdString();
    }
    // Help succeeds but yields no options, so ok alone does not mean that there is something to
    // run.
    const auto help = parse({"--help"});
    EXPECT_FALSE(help.options);
    EXPECT_TRUE(help.ok);
    EXPECT_TRUE(help.message.contains("--disconnect-after"));
}

}  // namespace
}  // namespace pravik::sim
