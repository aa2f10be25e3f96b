/*
 * These tests check how the text block describing a board's hardware becomes lists of drivers,
 * sensors and sockets. They cover the built-in demo board, a file with untidy line ends, and files
 * that must be refused with an error text. The raw lines are checked next to the parsed values,
 * because both are kept in the inventory.
 */
#include "sim/inventory.h"

#include <gtest/gtest.h>

namespace pravik::sim {
namespace {

TEST(InventoryTest, DemoBoardHasOneExtensionOfEachKind) {
    const auto& inventory = demoInventory();
    EXPECT_EQ(inventory.lines.front(), "OK: EXTs=3");
    EXPECT_EQ(inventory.lines.back(), "OK: END");
    EXPECT_EQ(inventory.baseDrivers, (std::vector{Driver::Mini, Driver::Max}));
    EXPECT_EQ(inventory.baseSensors, (std::vector{Sensor::Flow, Sensor::Pressure}));

    // Extension boards are looked up by their number, not by position. Checking the count first
    // turns a missing board into a plain failure instead of an exception from at().
    ASSERT_EQ(inventory.scaleBoards.count(1), 1U);
    const auto& channels = inventory.scaleBoards.at(1);
    ASSERT_EQ(channels.size(), 4U);
    EXPECT_EQ(channels[0].driver, Driver::Mini);
    EXPECT_EQ(channels[1].driver, Driver::Max);
    EXPECT_EQ(channels[2].driver, Driver::Std);
    // A channel without a driver keeps its place in the list, so the index still matches the
    // channel number.
    EXPECT_EQ(channels[3].driver, Driver::None);
    EXPECT_EQ(channels[0].sensors, std::vector{Sensor::Flow});
    EXPECT_EQ(channels[1].sensors, std::vector{Sensor::Pressure});
    EXPECT_TRUE(channels[2].sensors.empty());

    EXPECT_EQ(inventory.switchBoards.at(1), (std::vector{true, true, true, true}));

    // Sense channels always carry their analog input on top of what the block names.
    const auto& sense = inventory.senseBoards.at(1);
    ASSERT_EQ(sense.size(), 3U);
    EXPECT_EQ(sense[0], (std::vector{Sensor::Co2, Sensor::Analog}));
    EXPECT_EQ(sense[1], (std::vector{Sensor::Voc, Sensor::Analog}));
    EXPECT_EQ(sense[2], (std::vector{Sensor::Flow, Sensor::Pressure, Sensor::Analog}));
}

TEST(InventoryTest, FileWithWindowsLineEndsAndBlankLinesKeepsOnlyTheBlockLines) {
    std::string error;
    // Blank lines, carriage returns and outer spaces disappear, while the space after the comma
    // inside a line stays. Board numbers 2 and 3 show that numbering need not start at 1.
    const auto inventory = parseInventory(
        "\r\nOK: EXTs=2\r\n  Base: Drivers=H|D, Sensors=n \r\n\r\nSC2 Drivers=L|n|H|n, "
        "Sensors=V|n\r\nSW3 Sockets=1|0|1\r\nOK: END\r\n",
        &error);
    ASSERT_TRUE(inventory) << error;
    EXPECT_EQ(inventory->lines,
              (std::vector<std::string>{"OK: EXTs=2", "Base: Drivers=H|D, Sensors=n",
                                        "SC2 Drivers=L|n|H|n, Sensors=V|n", "SW3 Sockets=1|0|1",
                                        "OK: END"}));
    // H stands for Max and D for Std here, while n as a sensor adds no entry, leaving the list
    // empty.
    EXPECT_EQ(inventory->baseDrivers, (std::vector{Driver::Max, Driver::Std}));
    EXPECT_TRUE(inventory->baseSensors.empty());
    const auto& channels = inventory->scaleBoards.at(2);
    // The driver list sets the number of channels: four drivers with two sensor entries still make
    // four channels.
    ASSERT_EQ(channels.size(), 4U);
    EXPECT_EQ(channels[0].sensors, std::vector{Sensor::Flow});
    EXPECT_TRUE(channels[3].sensors.empty());  // fewer sensor entries than channels
    EXPECT_EQ(inventory->switchBoards.at(3), (std::vector{true, false, true}));
}

TEST(InventoryTest, RefusesFilesTheBoardCouldNotSend) {
    // Covers missing, misplaced and unknown lines. In the two-digit case, SW12 is refused as a
    // board number although the rest of the block is well formed.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no base line", "OK: EXTs=1\nSW1 Sockets=1\nOK: END\n"},
        {"no first line", "Base: Drivers=L, Sensors=V\nOK: END\n"},
        {"no end line", "OK: EXTs=0\nBase: Drivers=L, Sensors=V\n"},
        {"text after the end", "OK: EXTs=0\nBase: Drivers=L, Sensors=V\nOK: END\nSW1 Sockets=1\n"},
        {"two-digit board number",
         "OK: EXTs=1\nBase: Drivers=L, Sensors=V\nSW12 Sockets=1\nOK: END\n"},
        {"unknown line", "OK: EXTs=0\nBase: Drivers=L, Sensors=V\nhello\nOK: END\n"},
        {"empty", ""},
    };
    for (const auto& [name, text] : cases) {
        // A new string for each case, so an error text left from the previous one cannot satisfy
        // the check.
        std::string error;
        EXPECT_FALSE(parseInventory(text, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

}  // namespace
}  // namespace pravik::sim
