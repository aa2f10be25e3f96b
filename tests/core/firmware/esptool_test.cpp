/*
 * Checks the code around the esptool program: naming the serial port, finding the tool, building
 * its command lines and reading what it prints. Chip names are read either from a complete output
 * or from pieces as they arrive, and a second scanner follows a flashing run for the chip and the
 * percentages. Mostly tables of input and expected result; the tool itself is not run, and the
 * lookup test works on placeholder files in temporary folders.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <vector>

#include "firmware/esptool.h"
#include "support/qt_printers.h"

namespace pravik::firmware {
namespace {

TEST(Esptool, NormalizesOnlyComPortsFromTen) {
    const std::pair<const char*, const char*> cases[] = {
        {"COM9", "COM9"},
        {"COM3", "COM3"},
        {"COM10", R"(\\.\COM10)"},
        {"com11", R"(\\.\com11)"},
        {"COM123", R"(\\.\COM123)"},
        {"COM010", R"(\\.\COM010)"},
        {"COM", "COM"},
        {"COM1x", "COM1x"},
        {"/dev/ttyUSB10", "/dev/ttyUSB10"},
        {R"(\\.\COM12)", R"(\\.\COM12)"},
    };
    for (const auto& [port, expected] : cases) {
        EXPECT_EQ(normalizePort(port), QString::fromUtf8(expected)) << port;
    }
}

// The lookup is case-sensitive: esp32 is known and ESP32 is not. It therefore needs the lower-case
// form that chipFromToolOutput gives.
TEST(Esptool, NamesTheProductOfAChip) {
    EXPECT_EQ(productNameForChip("esp32"), "Tessaro v2");
    EXPECT_EQ(productNameForChip("esp32s3"), "Tessaro v3");
    EXPECT_EQ(productNameForChip("esp32c3"), "an unrecognized device");
    EXPECT_EQ(productNameForChip("ESP32"), "an unrecognized device");
}

TEST(Esptool, ReadsTheChipFromTheQueryOutput) {
    // The text "Chip is " must match in case and with its single blank. What follows is cut down
    // to the family, so ESP32-S2FH4 gives esp32s2, while a name outside ESP32 is kept whole in
    // lower case. The first match wins, even if a later line names another chip.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"Connecting....\nChip is ESP32-S3 (QFN56) (revision v0.2)\n", "esp32s3"},
        {"Chip is ESP32-S2FH4\n", "esp32s2"},
        {"Chip is ESP32-C3 (QFN32)", "esp32c3"},
        {"Chip is ESP32-C6FH4 (QFN32)", "esp32c6"},
        {"Chip is ESP32-D0WD-V3 (revision v3.1)", "esp32"},
        // Starts with ESP32 but none of the longer families: the plain family.
        {"Chip is ESP32-H2 (revision v0.1)", "esp32"},
        {"Chip is ESP8266EX\n", "esp8266ex"},
        {"Chip is esp32-s3", "esp32s3"},
        {"Detecting chip type... ESP32-S3\nChip is ESP32-S3\nChip is ESP32\n", "esp32s3"},
        {"A fatal error occurred: Failed to connect to Espressif device\n", std::nullopt},
        {"chip is ESP32-S3", std::nullopt},
        {"Chip is  ESP32", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [output, chip] : cases) {
        EXPECT_EQ(chipFromToolOutput(QString::fromUtf8(output)), chip) << output;
    }
}

struct ChipScanCase {
    const char* name;
    std::vector<QString> pieces;
    std::optional<QString> chip;
};

// The chip query's output read as it arrives: whole lines only, however the pieces fall.
TEST(ChipQueryScanner, ReadsTheFirstChipFromWholeLines) {
    // Has no line end, so two of these in a row make one line of 200,000 characters.
    const QString longJunk(100'000, 'x');
    // A carriage return ends a line as well as a newline does. Reading "Chip is ESP32" before its
    // line ended would give esp32 where the next piece makes it esp32s3, so an open line has to
    // wait.
    const ChipScanCase cases[] = {
        {"split inside the name", {"Connecting...\nChip is ESP", "32-S3 (QFN56)\n"}, "esp32s3"},
        {"a half name is not read early", {"Chip is ESP32", "-S3\r"}, "esp32s3"},
        {"the last line without its end", {"Chip is ESP32-C3"}, "esp32c3"},
        {"the first chip counts", {"Chip is ESP32\nChip is ESP32-S3\n"}, "esp32"},
        {"after a line longer than is kept",
         {longJunk, longJunk, "\nChip is ESP32-S2\n"},
         "esp32s2"},
        {"a long line's end is still read", {longJunk, " Chip is ESP32-S3\n"}, "esp32s3"},
        {"no chip", {"A fatal error occurred\n", longJunk}, std::nullopt},
    };
    for (const ChipScanCase& c : cases) {
        ChipQueryScanner scanner;
        for (const QString& piece : c.pieces) {
            scanner.feed(piece);
        }
        // No further piece will end the last line, so finish is what lets "Chip is ESP32-C3"
        // without a line end be read.
        scanner.finish();
        EXPECT_EQ(scanner.chip(), c.chip) << c.name;
    }
}

TEST(Esptool, TheCommandLinesAreFixed) {
    EXPECT_EQ(chipQueryArguments(R"(\\.\COM12)"),
              (QStringList{"--port", R"(\\.\COM12)", "chip_id"}));

    FirmwareManifest manifest;
    manifest.targetChip = "esp32s3";
    // Given in another order than the command needs, and with a spiffs entry that must not reach
    // the command line.
    manifest.files = {{"app", {"app.bin", 0x10000}},
                      {"boot_app0", {"boot_app0.bin", 0xE000}},
                      {"bootloader", {"/abs/bootloader.bin", 0}},
                      {"partitions", {"images/partitions.bin", 0x8000}},
                      {"spiffs", {"data.bin", 0x290000}}};
    // The images follow in the order bootloader, partitions, boot_app0, app, each as offset and
    // path, with the offset in lower-case hex without padding: 0xE000 becomes 0xe000. The path
    // goes in as the manifest has it, relative or absolute.
    const QStringList expected{"--chip",       "esp32s3",
                               "--port",       "COM3",
                               "--baud",       "921600",
                               "--before",     "usb_reset",
                               "--after",      "hard_reset",
                               "write_flash",  "-z",
                               "--flash_mode", "keep",
                               "--flash_freq", "keep",
                               "--flash_size", "detect",
                               "0x0",          "/abs/bootloader.bin",
                               "0x8000",       "images/partitions.bin",
                               "0xe000",       "boot_app0.bin",
                               "0x10000",      "app.bin"};
    // Guards the list above: a forgotten comma would join two neighbouring literals into one
    // argument without a compile error.
    ASSERT_EQ(expected.size(), 26);
    EXPECT_EQ(flashArguments(manifest, "COM3"), expected);

    // With one of the four images gone the result is an empty list, not a command that would flash
    // the other three.
    manifest.files.erase("boot_app0");
    EXPECT_TRUE(flashArguments(manifest, "COM3").isEmpty());
}

TEST(Esptool, FindsTheBundledToolFirstThenAnInstalledOne) {
    QTemporaryDir bundle;
    QTemporaryDir installed;
    const QString bundled = bundle.filePath("tools/esptool/esptool");
    // Passing the search path in keeps an esptool installed on the test machine from changing the
    // result.
    const QStringList searchPaths{installed.path()};
    EXPECT_EQ(bundlePath({"tools", "esptool", "esptool"}, bundle.path()), bundled);
    EXPECT_EQ(esptoolPath(bundle.path(), searchPaths), bundled) << "nothing anywhere";

    // A failed ASSERT in here leaves only the lambda; the test goes on, already marked as failed.
    const auto makeExecutable = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    };
    // The candidates appear from the least to the most preferred, so each new file has to displace
    // the previous answer: esptool.py, then esptool, then the bundled tool. In the opposite order
    // the later files would prove nothing.
    makeExecutable(installed.filePath("esptool.py"));
    EXPECT_EQ(esptoolPath(bundle.path(), searchPaths), installed.filePath("esptool.py"));
    makeExecutable(installed.filePath("esptool"));
    EXPECT_EQ(esptoolPath(bundle.path(), searchPaths), installed.filePath("esptool"));
    makeExecutable(bundled);
    EXPECT_EQ(esptoolPath(bundle.path(), searchPaths), bundled);
}

// What the flashing run's output tells, piece by piece as the tool's output arrives.
struct ScanCase {
    const char* name;
    std::vector<const char*> pieces;
    // Whether the scanner has seen an ESP32 family chip by the end of the run.
    bool chipReached;
    // The percentages from all pieces, in the order reported.
    std::vector<int> progress;
};

// Names the case in test listings, which would otherwise show its bytes.
void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

class FlashOutputScannerTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(FlashOutputScannerTest, ReportsTheChipAndTheProgress) {
    const ScanCase& c = GetParam();
    FlashOutputScanner scanner;
    std::vector<int> progress;
    int reachedCount = 0;
    for (const char* piece : c.pieces) {
        const auto events = scanner.feed(QString::fromUtf8(piece));
        // Counts the event, not the state: chipReached() stays true once set, while the event may
        // come with one piece only.
        reachedCount += events.chipReached ? 1 : 0;
        progress.insert(progress.end(), events.progress.begin(), events.progress.end());
    }
    EXPECT_EQ(scanner.chipReached(), c.chipReached);
    EXPECT_EQ(reachedCount, c.chipReached ? 1 : 0);
    EXPECT_EQ(progress, c.progress);
}

// The split cases show that text is carried over between pieces: "(2" and "9%)" together report
// 29, not 2 or 9. A percentage that is complete on an unfinished line is reported at once, and the
// line end that follows must not report it again, so the 7 comes once. Case names become part of
// the test names, so they have to be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, FlashOutputScannerTest,
    ::testing::Values(
        ScanCase{"ProgressBeforeTheChipIsIgnored",
                 {"Writing at 0x1000... (3 %)\n", "Chip is ESP32-S3\n", "Writing at 0x2 (9 %)\n"},
                 true,
                 {9}},
        ScanCase{"ThePieceThatReachesTheChipIsReadWhole",
                 {"Chip is ESP32-S3\nWriting at 0x00010000... (5 %)\r"},
                 true,
                 {5}},
        ScanCase{"BlankBeforePercentAndNone",
                 {"Chip is ESP32\n", "Writing at 0x0001 anything (5 %)\r",
                  "Writing at 0x00020000... (29%)\r"},
                 true,
                 {5, 29}},
        ScanCase{"APercentSplitAcrossReads",
                 {"Chip is ESP32\n", "Writing at 0x0002", "0000... (2", "9%)\r"},
                 true,
                 {29}},
        ScanCase{"TheChipSplitAcrossReads",
                 {"Serial port COM3\nChip is ES", "P32-S3 (QFN56)\nWriting at 0x0 (1 %)\n"},
                 true,
                 {1}},
        ScanCase{"AnUnfinishedLineIsReportedOnce",
                 {"Chip is ESP32\nWriting at 0x1 (7 %)", "\r", "Writing at 0x2 (8 %)\r"},
                 true,
                 {7, 8}},
        ScanCase{"SeveralLinesInOnePiece",
                 {"Chip is ESP32\n",
                  "Writing at 0x1 (10 %)\rWriting at 0x2 (20 %)\rWriting at 0x3 (30 %)\r"},
                 true,
                 {10, 20, 30}},
        ScanCase{"AnotherFamilyNeverReachesTheChip",
                 {"Chip is ESP8266EX\n", "Writing at 0x0 (50 %)\n"},
                 false,
                 {}},
        ScanCase{"OtherLinesAreNoProgress",
                 {"Chip is ESP32\n", "Wrote 1024 bytes (50 %)\n", "Writing at 0x1 (x %)\n",
                  "Hash of data verified.\n"},
                 true,
                 {}}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pravik::firmware
