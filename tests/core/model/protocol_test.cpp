/*
 * Feeds the model the lines a board sends and checks what it makes of them: readings, device
 * records, inventories, finished doses, messages and the serial log. A connected pseudo-terminal
 * board provides the port, but most bytes are handed in through receive(), which lets a test
 * choose exactly where the chunks break. The board's version line decides where shared value forms
 * are stored, so many tests send it first. Several cases deal with hostile or broken streams, such
 * as floods of locations, endless inventory blocks and overlong lines, and require bounded storage
 * and logging.
 */
#include <gtest/gtest.h>

#include <random>

#include "support/connected_model.h"
#include "support/log_capture.h"

namespace pravik {
namespace {

using testing::ConnectedModelFixture;
using testing::LogCapture;
using testing::PtyBoard;

class ProtocolTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    // A fatal failure here keeps the test body from running, so the tests may assume an open port.
    void SetUp() override { ASSERT_TRUE(connect(board)); }
    QString port() const { return board.path(); }
    // Looked up on each call instead of being kept, because closing the port and connecting again
    // makes a new board.
    Board& record() { return testing::boardOf(model, port()); }
    const Board& record() const { return testing::boardOf(model, port()); }
    Gen3Board& gen3() { return testing::gen3Of(model, port()); }
    const Gen3Board& gen3() const { return testing::gen3Of(model, port()); }
    // Declaring this overload hides the inherited receive(port, bytes), so the base class has to
    // be named to reach it.
    void receive(const QByteArray& bytes) { ConnectedModelFixture::receive(port(), bytes); }
    std::vector<double> values(Gen2Sensor sensor) const {
        std::vector<double> out;
        // The series the generation-2 value forms land in, whatever the board identified as.
        if (const auto* list = record().readings(Gen2Board::series(sensor))) {
            for (const auto& r : *list) {
                out.push_back(r.value());
            }
        }
        return out;
    }
    // Locations are written without the channel's C, so the line tag SE1C1 is "SE11" here; the
    // empty string is the base board. A missing series gives an empty list.
    std::vector<double> gen3Values(const char* location, SensorType sensor) const {
        std::vector<double> out;
        if (const auto* list = gen3().readings(Location(location), sensor)) {
            for (const auto& r : *list) {
                out.push_back(r.value());
            }
        }
        return out;
    }
    PtyBoard board;
};

TEST_F(ProtocolTest, LinesSpanChunksAndChunksHoldManyLines) {
    // The tail "V=1." stays in the buffer until its line end comes. It yields 1600 together with
    // "6", since flow is stored a thousandfold, and no early reading of 1000.
    receive("V=1.5\r\nV=1.");
    EXPECT_EQ(values(Gen2Sensor::liquidFlow), (std::vector<double>{1500}));
    receive("6\r\n");
    EXPECT_EQ(values(Gen2Sensor::liquidFlow), (std::vector<double>{1500, 1600}));
}

TEST_F(ProtocolTest, AnySplitOfTheStreamGivesTheSameState) {
    const QByteArray stream =
        "Tessaro v3.2\r\nID=ABC\r\nOK: EXTs=2\r\nBase: Drivers=L|H, Sensors=V|p\r\n"
        "SC1 Drivers=H,Sensors=n\r\nSE1 Sensors=C\r\nOK: END\r\nV=0.012\r\n   \r\nSE1C1 "
        "CO2=415\r\nA=1.25\r\n"
        "SC1C1 DOSE_DONE=40\r\nnoise line\rwith CR\r\np=0.1\r\n";
    // The fixed seed repeats the same splits on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 6; ++round) {
        // A new connection discards the board with its readings and its buffer, so each round can
        // expect the same exact lists.
        model.closePort(port());
        ASSERT_TRUE(connect(board));
        std::size_t at = 0;
        while (at < static_cast<std::size_t>(stream.size())) {
            // Round 0 goes byte by byte and covers every possible break, including the one between
            // CR and LF; the later rounds use chunks of 1 to 9 bytes.
            const std::size_t size =
                round == 0 ? 1 : std::uniform_int_distribution<std::size_t>(1, 9)(rng);
            // The last chunk may ask for more than is left; mid() returns what there is, and the
            // loop then ends because the position has passed the size.
            receive(stream.mid(static_cast<qsizetype>(at), static_cast<qsizetype>(size)));
            at += size;
        }
        const DeviceInfo* info = model.deviceInfoFor(port());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->deviceId, "ABC");
        ASSERT_TRUE(info->componentsOverview);
        EXPECT_EQ(gen3Values("", SensorType::flow), (std::vector<double>{12}));
        EXPECT_EQ(gen3Values("SE11", SensorType::co2), (std::vector<double>{415}));
        EXPECT_EQ(gen3Values("", SensorType::analog), (std::vector<double>{1.25}));
        EXPECT_EQ(gen3Values("", SensorType::pressure), (std::vector<double>{100}));
        EXPECT_EQ(gen3().doseDone(Location("SC11")), 40);
        QStringList received;
        for (const auto& entry : record().serialLog()) {
            // Entries starting with "> " are commands that were sent, and are left out of the
            // comparison of received lines.
            if (!entry.message.startsWith("> ")) {
                received << entry.message;
            }
        }
        // Starts at the version line to skip anything logged while connecting. The line of blanks
        // is missing from the list, and the lone CR stays inside its line because it does not end
        // one.
        EXPECT_EQ(received.mid(received.indexOf("Tessaro v3.2")),
                  (QStringList{"Tessaro v3.2", "ID=ABC", "OK: EXTs=2",
                               "Base: Drivers=L|H, Sensors=V|p", "SC1 Drivers=H,Sensors=n",
                               "SE1 Sensors=C", "OK: END", "V=0.012", "SE1C1 CO2=415", "A=1.25",
                               "SC1C1 DOSE_DONE=40", "noise line\rwith CR", "p=0.1"}));
        // Readings of earlier rounds went with the closed port: each round starts clean.
    }
}

TEST_F(ProtocolTest, BlankLinesAreDroppedUnlogged) {
    // Taken first because connecting may already have filled part of the log.
    const auto before = record().serialLog().size();
    receive("   \r\n\t\r\n\r\n");
    EXPECT_EQ(record().serialLog().size(), before);
}

TEST_F(ProtocolTest, SharedValueFormsFollowTheBoardGeneration) {
    receive("V=0.012\r\n");  // no record yet: handled as generation 2
    EXPECT_EQ(values(Gen2Sensor::liquidFlow), (std::vector<double>{12}));
    receive("Tessaro v3.2\r\nV=0.012\r\np=abc\r\nG=3\r\nA1=4095\r\nTC=1.5\r\nVOC=7\r\nCO2=415\r\n");
    // Still a single value: the second V went to the generation-3 store, as the next expectation
    // shows.
    EXPECT_EQ(values(Gen2Sensor::liquidFlow), (std::vector<double>{12}));
    EXPECT_EQ(gen3Values("", SensorType::flow), (std::vector<double>{12}));
    // "p=abc" is no reading, and no false zero.
    EXPECT_EQ(gen3Values("", SensorType::pressure), (std::vector<double>{}));
    EXPECT_EQ(record().unreadableValues(), 1);
    EXPECT_EQ(gen3Values("", SensorType::gas), (std::vector<double>{3}));
    // These forms always belong to the generation-2 store.
    EXPECT_EQ(values(Gen2Sensor::analog1), (std::vector<double>{5}));
    EXPECT_EQ(values(Gen2Sensor::thermalConductivity), (std::vector<double>{1.5}));
    EXPECT_EQ(values(Gen2Sensor::voc), (std::vector<double>{7}));
    EXPECT_EQ(values(Gen2Sensor::co2), (std::vector<double>{415}));
}

// Fits the tagged lines below: scale boards 1 and 2, sense board 1.
constexpr char kGen3Inventory[] =
    "Tessaro v3.2\r\nOK: EXTs=3\r\nBase: Drivers=H, Sensors=V\r\n"
    "SC1 Drivers=H,Sensors=V\r\nSC2 Drivers=H|H|H,Sensors=n|n|V\r\nSE1 Sensors=C|C\r\nOK: END\r\n";

TEST_F(ProtocolTest, TaggedLines) {
    LogCapture log;
    // The last two lines fail in different ways: an unknown letter is logged, while a known letter
    // without a value is dropped with no reading and no log entry.
    receive(QByteArray(kGen3Inventory) +
            "SE1C2 CO2=415\r\nSC2C3 V=0.5\r\nSC1C1 X=3\r\nSC1C1 V=\r\n");
    EXPECT_EQ(gen3Values("SE12", SensorType::co2), (std::vector<double>{415}));
    EXPECT_EQ(gen3Values("SC23", SensorType::flow), (std::vector<double>{500}));
    EXPECT_TRUE(log.contains("Unknown tagged sensor letter \"X\" in: SC1C1 X=3"));
    EXPECT_TRUE(gen3Values("SC11", SensorType::flow).empty());
    EXPECT_FALSE(log.contains("Other Debug: SC1C1 V=")) << "dropped silently";
}

TEST_F(ProtocolTest, ABoardKeepsOnlyWhatItsInventoryNames) {
    receive(kGen3Inventory);
    LogCapture log;
    // A board that invents a new location per line must not grow the program with it.
    QByteArray flood;
    // Neither SC9, SE7 nor SC3 is in the inventory, so the loop makes 1500 unknown locations, some
    // with readings and some with doses.
    for (int i = 0; i < 500; ++i) {
        flood += QByteArray("SC9C") + QByteArray::number(i) + " V=0.5\r\nSE7C" +
                 QByteArray::number(i) + " DOSE_DONE=4\r\nSC3C" + QByteArray::number(i) +
                 " DOSE_DONE=4\r\n";
    }
    // The run of sevens has no line end, so the next call continues in the middle of an overlong
    // line. SC2C2 is the one reading here that the inventory allows.
    receive(flood + "SC2C2 V=0.5\r\nSC9C1 V=0.5\r\n" + QByteArray(4096, '7'));
    receive("SE4C" + QByteArray(4096, '7') + " V=1\r\n");
    const Board* b = model.find(port());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->readings().end() - b->readings().begin(), 1) << "only SC22";
    EXPECT_EQ(gen3Values("SC22", SensorType::flow), (std::vector<double>{500}));
    EXPECT_TRUE(b->gen3State().doseDone.empty());
    // 1500 refused locations leave 32 log lines: the reporting is capped as well as the storage.
    EXPECT_EQ(log.countContaining("not in the board's inventory"), 32)
        << "one line per location, bounded";
    EXPECT_EQ(log.countContaining("Dropping data for location \"SC90\""), 1);
}

TEST_F(ProtocolTest, DoseDoneStoresTheVolumeAndStopsTheRegulation) {
    receive(kGen3Inventory);
    gen3().storeControl(Location("SC21"), {.enabled = true});
    gen3().storeControl(Location(), {.enabled = true});
    QSignalSpy changed(&model, &DeviceModel::changed);
    // The last line holds no valid number, so the base board keeps its 40 and is not set to 4 or
    // 0.
    receive("SC2C1 DOSE_DONE=250\r\nDOSE_DONE=40\r\nDOSE_DONE=4x\r\n");
    EXPECT_EQ(gen3().doseDone(Location("SC21")), 250);
    EXPECT_FALSE(gen3().control(Location("SC21")).enabled);
    EXPECT_EQ(gen3().doseDone(Location()), 40);
    EXPECT_FALSE(gen3().control(Location()).enabled);
    EXPECT_GE(changed.count(), 2);
    // A tag without its channel is no dose of any channel; a padded untagged one is the base's.
    record().receive("SC2C DOSE_DONE=1\r\n");
    // Still just SC21 and the base board; the incomplete tag added no entry.
    EXPECT_EQ(record().gen3State().doseDone.size(), 2U);
    EXPECT_EQ(gen3().doseDone(Location("SC21")), 250);
    // Surrounding blanks are trimmed, and the new volume replaces the 40.
    record().receive("  DOSE_DONE=41 \r\n");
    EXPECT_EQ(gen3().doseDone(Location()), 41);
}

TEST_F(ProtocolTest, VersionLineBuildsTheRecordAndAnnouncesOnce) {
    struct Case {
        const char* line;
        const char* type;
        const char* name;
        const char* firmware;
    };
    // The digit before the dot gives the type and the one after it the firmware. A missing first
    // digit counts as 2, a "#" suffix and trailing blanks are ignored, and generation 3 has a
    // display name of its own.
    const Case cases[] = {
        {"Tessaro v2.7", "Tessaro2", "Tessaro2", "7"},
        {"Tessaro v3.2#a1b2", "Tessaro3", "Cirrex", "2"},
        {"Tessaro v.5 ", "Tessaro2", "Tessaro2", "5"},
        {"Tessaro v4.1", "Tessaro4", "Tessaro4", "1"},
    };
    for (const auto& c : cases) {
        receive(QByteArray(c.line) + "\r\n");
        const DeviceInfo* info = model.deviceInfoFor(port());
        ASSERT_NE(info, nullptr) << c.line;
        EXPECT_EQ(info->deviceType, c.type);
        EXPECT_EQ(info->customName, c.name);
        EXPECT_EQ(info->firmwareVersion, c.firmware);
    }
    // Four version lines on one connection lead to one announcement.
    EXPECT_EQ(snackTexts().count(port() + " opened successfully!"), 1);

    // Two dots or none make the line invalid, so the record left by the last case, v4.1, stays in
    // place.
    receive("Tessaro v3.2.1\r\nTessaro v3\r\n");
    EXPECT_EQ(model.deviceInfoFor(port())->deviceType, "Tessaro4") << "no single dot, no effect";
}

TEST_F(ProtocolTest, LaterKeysSurviveOnlyAfterTheLastVersionLine) {
    // The blanks around the ID are trimmed. For the driver line, the text up to the first blank is
    // split into characters, so "4HD rest" gives 4, H and D.
    receive("ID=  XYZ \r\nTessaro v2.7\r\nID=  XYZ \r\nDriver:4HD rest\r\n");
    const DeviceInfo* info = model.deviceInfoFor(port());
    EXPECT_EQ(info->deviceId, "XYZ");
    EXPECT_EQ(info->components, (QStringList{"4", "H", "D"}));
    receive("Driver: 4HD\r\n");
    // With a blank right after the colon there is nothing before it to split. The list is present
    // but empty, unlike the missing one further down.
    EXPECT_EQ(model.deviceInfoFor(port())->components, QStringList{});

    // Another type of board on the port is another board: nothing of the old one stays.
    receive("Tessaro v3.2\r\n");
    EXPECT_FALSE(model.deviceInfoFor(port())->deviceId);
    EXPECT_FALSE(model.deviceInfoFor(port())->components);
}

TEST_F(ProtocolTest, ABoardThatRestartsKeepsWhatTheUserAndTheBoardSaid) {
    receive("Tessaro v3.2\r\nID=RIG7\r\nOK: EXTs=0\r\nBase: Drivers=L, Sensors=n\r\nOK: END\r\n");
    model.renameDevice(port(), "MY-RIG-7");
    // The type is the same and just the firmware differs, so this counts as a restart: name, ID
    // and inventory stay while the firmware changes from 2 to 3.
    receive("Tessaro v3.3\r\n");
    const DeviceInfo* info = model.deviceInfoFor(port());
    EXPECT_EQ(info->customName, "MY-RIG-7");
    EXPECT_EQ(info->deviceId, "RIG7");
    EXPECT_EQ(info->firmwareVersion, "3");
    EXPECT_TRUE(info->isFullyIdentified());
    receive("ID=RIG8\r\n");
    EXPECT_EQ(model.deviceInfoFor(port())->deviceId, "RIG8") << "what the board reports wins";
}

TEST_F(ProtocolTest, InventoryCaptureSwallowsLinesThatMatchNoEarlierForm) {
    // Between "OK: EXTs" and "OK: END", FAIL and ERROR raise no message, but V=0.001 is still
    // recognised and stored as 1. The sockets 1|0 become true and false under the lower-case key
    // sw1.
    receive(
        "Tessaro v3.2\r\nOK: EXTs=1\r\nFAIL\r\nERROR: x\r\nSW1 Sockets=1|0\r\nV=0.001\r\n"
        "Base: Drivers=H, Sensors=V\r\nOK: END\r\n");
    EXPECT_TRUE(snackTexts().filter("Component activation failed").isEmpty());
    EXPECT_TRUE(snackTexts().filter("ERROR:").isEmpty());
    EXPECT_EQ(gen3Values("", SensorType::flow), (std::vector<double>{1}));
    const auto& overview = model.deviceInfoFor(port())->componentsOverview;
    ASSERT_TRUE(overview);
    EXPECT_EQ(overview->switchBoards.get("sw1")->sockets, (std::vector<bool>{true, false}));

    // The same kinds of line after the block has ended are reported, so the silence above came
    // from the capture.
    receive("FAIL\r\nERROR: pump stalled\r\n");
    EXPECT_TRUE(
        snackTexts().contains("Component activation failed: Sensor may be missing or occupied."));
    EXPECT_TRUE(snackTexts().contains("ERROR: pump stalled on Port: " + port()));
}

TEST_F(ProtocolTest, AnInventoryBlockThatNeverEndsIsAbandonedByLinesOrTime) {
    receive("Tessaro v3.2\r\nOK: EXTs=3\r\n");
    LogCapture log;
    // Far more lines than the limit of 64. The block must be given up once, with one log entry,
    // and must not start again by itself.
    for (int i = 0; i < 10000; ++i) {
        receive("junk that is no inventory\r\n");
    }
    receive("FAIL\r\n");
    EXPECT_TRUE(
        snackTexts().contains("Component activation failed: Sensor may be missing or occupied."))
        << "lines after the limit are understood again";
    EXPECT_EQ(log.lines().filter("Inventory block abandoned after 64 lines").size(), 1);

    receive("OK: EXTs=1\r\nBase: Drivers=H, Sensors=V\r\n");
    // Here just one line follows the start, so it is the elapsed time that ends the block.
    time.clock.advance(Millis{2001});
    receive("FAIL\r\n");
    // One message from the first part and one from this FAIL.
    EXPECT_EQ(snackTexts().filter("Component activation failed").size(), 2);
    EXPECT_FALSE(model.deviceInfoFor(port())->componentsOverview);
}

TEST_F(ProtocolTest, AnInventoryWithMoreChannelsThanAnyBoardIsMalformed) {
    // A thousand channels still fit within one line's limit.
    QByteArray drivers = "SC1 Drivers=H";
    // One channel is already in the text, so 999 more make a thousand.
    for (int i = 1; i < 1000; ++i) {
        drivers += "|H";
    }
    receive("Tessaro v3.2\r\nOK: EXTs=1\r\nBase: Drivers=H, Sensors=V\r\n" + drivers +
            ",Sensors=V\r\nOK: END\r\n");
    // The one bad line spoils the whole inventory; the valid base line is not kept on its own.
    EXPECT_FALSE(model.deviceInfoFor(port())->componentsOverview);
    // A proper block afterwards is accepted, so the rejected one leaves no state behind that
    // blocks later attempts.
    receive(
        "OK: EXTs=1\r\nBase: Drivers=H, Sensors=V\r\nSC1 Drivers=H|L,Sensors=V|n\r\n"
        "OK: END\r\n");
    ASSERT_TRUE(model.deviceInfoFor(port())->componentsOverview);
    EXPECT_EQ(
        model.deviceInfoFor(port())->componentsOverview->scaleBoards.get("sc1")->channels.size(),
        2U);
}

TEST_F(ProtocolTest, SerialLogKeepsTheNewestThreeHundredWhileDeveloperModeIsOn) {
    record().clearSerialLog();
    for (int i = 1; i <= 301; ++i) {
        receive(QByteArray("line ") + QByteArray::number(i) + "\r\n");
    }
    const auto& log = record().serialLog();
    ASSERT_EQ(log.size(), 300u);
    EXPECT_EQ(log.front().message, "line 2");
    EXPECT_EQ(log.back().message, "line 301");

    model.preferences().setDevModeEnabled(false);
    // Cleared after the switch, so an empty log at the end shows that neither the received line
    // nor the sent command was recorded.
    record().clearSerialLog();
    receive("line 302\r\n");
    model.sendCommand(port(), "LEDON");
    EXPECT_TRUE(record().serialLog().empty());
}

TEST_F(ProtocolTest, SendCommandWritesTheLineAndEchoesIt) {
    // Takes in the bytes already waiting from the handshake, so the position noted next marks
    // where this test's output begins.
    board.pump();
    const auto before = board.rawReceived().size();
    // An empty command is still a line of its own: a bare line end goes out at once and uses up
    // the slot, which makes the second command wait for kCommandPause.
    model.sendCommand(port(), "");
    model.sendCommand(port(), "P1V250");
    EXPECT_EQ(board.rawReceived().substr(before), "\r\n") << "the second waits its pause";
    time.clock.advance(Board::kCommandPause);
    EXPECT_EQ(board.rawReceived().substr(before), "\r\nP1V250\r\n");
    EXPECT_EQ(record().serialLog().back().message, "> P1V250");

    LogCapture log;
    model.sendCommand("COM77", "V");
    EXPECT_TRUE(snackTexts().contains("Device not connected: COM77"));
    EXPECT_TRUE(log.contains("Cannot send command. Port COM77 is not connected."));
}

TEST_F(ProtocolTest, ACommandThatCannotGoOutWholeIsReported) {
    // Nobody reads the board side, so the line's buffer fills until a write cannot finish.
    int sent = 0;
    // The upper bound keeps the loop from running for ever should the failure not be reported; the
    // assertion below then fails instead.
    while (!snackTexts().contains("Failed to communicate with " + port()) && sent < 100000) {
        model.sendCommand(port(), "P1V250");
        time.clock.advance(Board::kCommandPause);
        ++sent;
    }
    ASSERT_TRUE(snackTexts().contains("Failed to communicate with " + port()));
    int echoed = 0;
    for (const auto& entry : record().serialLog()) {
        echoed += entry.message == "> P1V250" ? 1 : 0;
    }
    // The count includes the command that failed, hence the minus one. If the loop ended after 50
    // commands, 49 echoes would be expected; a longer run is capped by the size of the log.
    EXPECT_EQ(echoed, std::min(sent - 1, Board::kSerialLogLimit))
        << "the failed command is not logged as sent";
}

}  // namespace
}  // namespace pravik
