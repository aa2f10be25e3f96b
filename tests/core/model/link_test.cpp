/*
 * Exercises the life of a serial connection, from opening and handshake through selection and
 * stalls to closing and unplugging, mostly against pseudo-terminal boards. PendingInit starts an
 * open and shows when it has finished and with what result. Two kinds of time are mixed: pauses
 * and timeouts follow the virtual clock and move when a test advances it, while bytes through the
 * terminal arrive in real time and have to be awaited with waitUntil. Results are read from the
 * model, the snack bar texts, the captured log and the port event file, which is removed before
 * each LinkTest case.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>

#include "platform/storage.h"
#include "support/connected_model.h"
#include "support/log_capture.h"

namespace pravik {
namespace {

using testing::ConnectedModelFixture;
using testing::gen2Of;
using testing::LogCapture;
using testing::PendingInit;
using testing::PtyBoard;
using testing::waitUntil;

class LinkTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    // The event log is a file that outlives a single test. Without this removal, lines from an
    // earlier test would break the comparisons with whole lists below.
    void SetUp() override { QFile::remove(eventLogPath()); }
    static QString eventLogPath() { return storagePath(QStringLiteral("port_events.log")); }
    static QStringList eventLines() {
        QFile file(eventLogPath());
        // No event written yet means no file, and that counts as an empty log rather than a
        // failure.
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    static QStringList eventTexts() {
        QStringList texts;
        for (const QString& line : eventLines()) {
            // Keeps everything after the first "] ", so "[2023-11-14T22:13:20.000] Port opened:
            // COM3" becomes "Port opened: COM3" and the texts can be compared without their times.
            texts << line.section(QStringLiteral("] "), 1);
        }
        return texts;
    }
};

TEST_F(LinkTest, IdentificationStartsTwoHundredMillisecondsAfterTheBanner) {
    PtyBoard board;
    auto pending = PendingInit::start(model, board.path());
    EXPECT_EQ(model.selectedPort(), board.path());
    EXPECT_TRUE(model.isPortOpen(board.path()));

    // Half a second passes before the banner, showing that the 200 ms below are counted from the
    // banner and not from the opening.
    time.clock.advance(Millis{500});
    board.send("boot chatter\r\nSystem ready\r\n");
    // The banner travels through the terminal in real time. Advancing the clock before the model
    // has seen it would start the delay from the wrong moment.
    ASSERT_TRUE(waitUntil([&] { return logged(board.path(), "System ready"); }));

    // 199 ms and then 1 ms pin the delay to exactly 200 ms: nothing at 199, the first command at
    // 200.
    time.clock.advance(Millis{199});
    EXPECT_TRUE(board.commands().empty());
    time.clock.advance(Millis{1});
    EXPECT_EQ(board.commands(), (std::vector<std::string>{"V"}));
    time.clock.advance(Millis{100});
    EXPECT_EQ(board.commands().size(), 2u);
    // With the banner as zero, the commands leave at 200, 300, 400 and 500 ms. This step reaches
    // 400, the next one 499, where the "#" must still be missing.
    time.clock.advance(Millis{100});
    time.clock.advance(Millis{99});
    EXPECT_EQ(board.rawReceived(), "V\r\nGETID\r\n\r\n") << "a command per pause, at most";
    time.clock.advance(Millis{1});
    EXPECT_EQ(board.rawReceived(), "V\r\nGETID\r\n\r\n#\r\n");
    // Sending the last command does not finish the opening; that takes another 50 ms.
    EXPECT_FALSE(pending.done());
    time.clock.advance(Millis{50});
    ASSERT_TRUE(pending.done());
    EXPECT_TRUE(pending.value());
}

TEST_F(LinkTest, SilentBoardGetsTheHandshakeAfterThreeSeconds) {
    LogCapture log;
    PtyBoard board;
    auto pending = PendingInit::start(model, board.path());
    // Without a banner the wait is 3000 ms plus the usual 200 ms, so 3199 is the last silent
    // millisecond.
    time.clock.advance(Millis{3199});
    EXPECT_TRUE(board.commands().empty());
    time.clock.advance(Millis{1});
    EXPECT_EQ(board.commands(), (std::vector<std::string>{"V"}));
    EXPECT_TRUE(log.contains("Boot banner never arrived for " + board.path() +
                             " — sending handshake anyway"));
    // Three more commands at 100 ms intervals and the closing 50 ms make 350.
    time.clock.advance(Millis{350});
    EXPECT_TRUE(pending.done() && pending.value());
}

TEST_F(LinkTest, OpeningAnOpenPortChangesNothing) {
    PtyBoard first;
    PtyBoard second;
    ASSERT_TRUE(connect(first));
    // The reply identifies the first board. Without it, opening the port again would repeat the
    // questions, as the next test shows.
    receive(first.path(), "Tessaro v2.7\r\n");
    ASSERT_TRUE(connect(second));
    const auto sent = first.commands().size();
    auto again = PendingInit::start(model, first.path());
    // Done without any advance of the clock: an open port is answered at once.
    ASSERT_TRUE(again.done());
    EXPECT_TRUE(again.value());
    // Opening an already open port does not move the selection back to it.
    EXPECT_EQ(model.selectedPort(), second.path());
    EXPECT_EQ(eventTexts().filter("Port already open").size(), 1);
    // A second is more than a full handshake needs, so an unchanged command count means that none
    // was queued.
    time.clock.advance(Millis{1000});
    EXPECT_EQ(first.commands().size(), sent) << "an identified board is not asked again";
}

TEST_F(LinkTest, ChoosingAnOpenPortWhoseBoardNeverAnsweredAsksAgain) {
    PtyBoard silent;
    ASSERT_TRUE(connect(silent));
    ASSERT_EQ(model.deviceInfoFor(silent.path()), nullptr);
    // An open port stays in the connect menu as long as its board has not identified itself, which
    // is what lets the user choose it again.
    ASSERT_EQ(model.unconnectedPorts({silent.path()}).size(), 1) << "still offered";
    const auto sent = silent.commands().size();

    auto again = PendingInit::start(model, silent.path());
    EXPECT_TRUE(again.done() && again.value());
    time.clock.advance(Millis{500});
    // Skips the commands of the first handshake, leaving those sent since the port was chosen
    // again.
    const std::vector<std::string> asked(silent.commands().begin() + static_cast<long>(sent),
                                         silent.commands().end());
    EXPECT_EQ(asked, (std::vector<std::string>{"V", "GETID", "", "#"}));

    receive(silent.path(), "Tessaro v2.7\r\n");
    EXPECT_NE(model.deviceInfoFor(silent.path()), nullptr);
}

TEST_F(LinkTest, TheSameBoardUnderAnotherNameIsTheOpenOne) {
    PtyBoard board;
    QTemporaryDir links;
    const QString alias = links.filePath("by-id-tessaro");
    // A symbolic link gives the same device a second path, so comparing the names alone would take
    // it for another port.
    ASSERT_TRUE(QFile::link(board.path(), alias));
    ASSERT_TRUE(connect(board));

    auto again = PendingInit::start(model, alias);
    ASSERT_TRUE(again.done());
    EXPECT_TRUE(again.value());
    EXPECT_EQ(model.openPorts(), QStringList{board.path()}) << "one board, one connection";
    // openNameOf translates any name of the device into the one it was opened with, the key under
    // which the model keeps it.
    EXPECT_EQ(model.openNameOf(alias), board.path());
    EXPECT_TRUE(snackTexts().contains(alias + " is already connected as " + board.path()));

    // Its replies still land under the name it was opened with.
    receive(board.path(), "Tessaro v2.7\r\n");
    EXPECT_EQ(model.identifiedPorts(), QStringList{board.path()});
}

TEST_F(LinkTest, AStalledBoardNeverHoldsTheWindowAndIsReportedOnce) {
    // The board side reads nothing until commands() is called: the port stalls once the
    // terminal's buffer is full. Every send returns at once; the stall is reported by the port's
    // own thread after a second without progress. Each command gets its pause, as the board's
    // queue gives it.
    PtyBoard stalled;
    ASSERT_TRUE(connect(stalled));
    // Each line takes 6 to 8 bytes with its line end, so 4000 of them come to at least 24000 bytes
    // that nobody reads.
    for (int i = 0; i < 4000; ++i) {
        model.sendCommand(stalled.path(), QStringLiteral("P1V%1").arg(i % 250));
        time.clock.advance(Board::kCommandPause);
    }
    // The stall is noticed by the port's own thread, so it has to be awaited here; advancing the
    // virtual clock would not bring it about.
    ASSERT_TRUE(waitUntil(
        [&] { return snackTexts().contains("Failed to communicate with " + stalled.path()); },
        10000));
    EXPECT_EQ(snackTexts().filter("Failed to communicate with").size(), 1)
        << snackTexts().join('\n').toStdString();

    // What reaches the board once it reads again is whole lines only.
    model.sendCommand(stalled.path(), "V");
    ASSERT_TRUE(stalled.waitForCommand("V"));
    for (const std::string& line : stalled.commands()) {
        // Handshake commands, blank lines and P1V lines are expected. A fragment that lost its
        // start, such as "V17", matches none of these.
        EXPECT_TRUE(line == "V" || line.rfind("P1V", 0) == 0 || line.empty() || line == "GETID" ||
                    line == "#")
            << "garbled: " << line;
    }
}

TEST_F(LinkTest, FailedOpenIsReportedAndLeavesNoTrace) {
    LogCapture log;
    const QString missing = QStringLiteral("/dev/does-not-exist-42");
    auto pending = PendingInit::start(model, missing);
    // Failure is settled within start(), with no handshake delay to wait for.
    ASSERT_TRUE(pending.done());
    EXPECT_FALSE(pending.value());
    EXPECT_FALSE(model.isPortOpen(missing));
    // A port that failed to open must not be left selected.
    EXPECT_FALSE(model.selectedPort());
    EXPECT_TRUE(snackTexts().contains("Failed to open port " + missing));
    EXPECT_TRUE(log.contains("Failed to open " + missing + "."));
    EXPECT_EQ(eventTexts(), (QStringList{"Trying to connect to Port : " + missing,
                                         "Failed to open port: " + missing}));
}

// Refuses every open for lack of permission, with the advice the real backend writes.
class RefusingBackend final : public SerialBackend {
  public:
    QStringList listPorts() override { return {}; }
    // The null port marks the failure, and EACCES with its text tells why. The model has to look
    // at the code to treat this refusal differently from a missing device.
    OpenResult open(const QString& name) override {
        return OpenResult{nullptr, PortError{EACCES, "Cannot open " + name + ": join the group"}};
    }
};

// The bare "Failed to open port" would hide the one failure users can remedy themselves.
TEST(LinkPermissionTest, RefusedPermissionShowsTheBackendsAdviceAndWarns) {
    // Builds its own model because this case needs a backend that refuses, so the connected
    // fixture is not used.
    DeviceModel model{std::make_unique<RefusingBackend>()};
    QSignalSpy snackBars{&model, &DeviceModel::snackBarRequested};
    LogCapture log;
    auto pending = PendingInit::start(model, QStringLiteral("/dev/ttyACM7"));
    ASSERT_TRUE(pending.done());
    EXPECT_FALSE(pending.value());
    // Exactly one message: the advice replaces the general text instead of following it.
    ASSERT_EQ(snackBars.size(), 1);
    EXPECT_EQ(snackBars.at(0).at(0).toString(),
              QStringLiteral("Cannot open /dev/ttyACM7: join the group"));
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot open /dev/ttyACM7: join the group")));
    EXPECT_FALSE(model.isPortOpen(QStringLiteral("/dev/ttyACM7")));
}

TEST_F(LinkTest, EventLinesCarryIsoTimeWithMicrosecondsOnlyWhenPresent) {
    // A whole second gives ".000", 589123 microseconds give ".589123" and 589000 give ".589", so
    // the last three digits appear when they are not all zero.
    const TimePoint base{std::chrono::seconds{1'700'000'000}};
    EXPECT_TRUE(formatIsoLocal(base).endsWith(".000"));
    EXPECT_TRUE(formatIsoLocal(base + std::chrono::microseconds{589'123}).endsWith(".589123"));
    EXPECT_TRUE(formatIsoLocal(base + std::chrono::microseconds{589'000}).endsWith(".589"));

    model.logPortEvent("Port opened", "COM3");
    ASSERT_EQ(eventLines().size(), 1);
    // Accepts three or six fractional digits, since either form may be written depending on the
    // time of the event.
    static const QRegularExpression kLine(
        QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?\] Port opened: COM3$)"));
    EXPECT_TRUE(kLine.match(eventLines().first()).hasMatch()) << eventLines().first().toStdString();
}

TEST_F(LinkTest, ClosingTheSelectedPortSelectsTheEarliestRemaining) {
    PtyBoard a;
    PtyBoard b;
    PtyBoard c;
    ASSERT_TRUE(connect(a));
    ASSERT_TRUE(connect(b));
    ASSERT_TRUE(connect(c));
    // Each newly connected board takes the selection, so the last one holds it before the closing
    // starts.
    ASSERT_EQ(model.selectedPort(), c.path());

    QSignalSpy changed(&model, &DeviceModel::changed);
    model.closePort(c.path());
    // The choice falls on a, opened first, and not on b, the one opened just before c.
    EXPECT_EQ(model.selectedPort(), a.path());
    EXPECT_GE(changed.count(), 1);
    // Closing a board that is not selected leaves the selection alone.
    model.closePort(b.path());
    EXPECT_EQ(model.selectedPort(), a.path());
    model.closePort(a.path());
    EXPECT_FALSE(model.selectedPort());
    EXPECT_TRUE(model.openPorts().isEmpty());
    // Closing sends nothing to the boards.
    for (PtyBoard* board : {&a, &b, &c}) {
        for (const auto& command : board->commands()) {
            EXPECT_NE(command, "LEDON");
            EXPECT_NE(command, "LEDOFF");
        }
    }
}

TEST_F(LinkTest, ClosingAPortThatIsNotOpenOnlyReportsIt) {
    LogCapture log;
    QSignalSpy changed(&model, &DeviceModel::changed);
    model.closePort("COM9");
    // Nothing in the model was altered, so listeners are not told to refresh; the attempt goes to
    // the log and the event file.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(log.contains("Port COM9 not found or already closed."));
    EXPECT_EQ(eventTexts(), QStringList{"Port not found during close attempt: COM9"});
}

// The registry keeps the selection and says who chose what; lighting LEDs is the window's.
TEST_F(LinkTest, ChoosingABoardTellsThePreviousChoiceAndSendsNothing) {
    PtyBoard a;
    PtyBoard b;
    ASSERT_TRUE(connect(a));
    ASSERT_TRUE(connect(b));
    // The board side takes in bytes when commands() is called. These first calls collect the
    // handshake, so the counts taken next are a settled baseline.
    a.commands();
    b.commands();
    const std::size_t sentA = a.commands().size();
    const std::size_t sentB = b.commands().size();
    QSignalSpy chosen(&model, &DeviceModel::selectionChosen);
    model.setSelectedPort(a.path());
    // Choosing the same board again is repeated on purpose: the signal is emitted for every
    // choice, carrying the previous port and then the new one, even when they are equal.
    model.setSelectedPort(a.path());
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen[0], (QVariantList{b.path(), a.path()}))
        << "the later board took the selection";
    EXPECT_EQ(chosen[1], (QVariantList{a.path(), a.path()}));
    EXPECT_EQ(model.selectedPort(), a.path());
    // A command queued by the choice would leave during this pause, so the counts are compared
    // after it.
    time.clock.advance(Board::kCommandPause);
    EXPECT_EQ(a.commands().size(), sentA);
    EXPECT_EQ(b.commands().size(), sentB);
}

TEST_F(LinkTest, UnpluggedBoardIsClosedWhileTheOthersGoOn) {
    PtyBoard kept;
    PtyBoard unplugged;
    ASSERT_TRUE(connect(kept));
    ASSERT_TRUE(connect(unplugged));
    kept.send("Tessaro v2.7\r\n");
    unplugged.send("Tessaro v2.7\r\n");
    // Both boards must be identified before the cable is pulled; otherwise the lost board's
    // missing device info would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return model.identifiedPorts().size() == 2; }));

    unplugged.hangUp();
    ASSERT_TRUE(waitUntil([&] { return !model.isPortOpen(unplugged.path()); }));
    EXPECT_TRUE(snackTexts().contains("Failed to open port " + unplugged.path()));
    // The event line must carry a numeric error code followed by a text.
    EXPECT_FALSE(
        eventTexts().filter(QRegularExpression("^Port error: .*, code: \\d+ : ")).isEmpty())
        << eventTexts().join('\n').toStdString();
    EXPECT_EQ(model.selectedPort(), kept.path());
    EXPECT_EQ(model.deviceInfoFor(unplugged.path()), nullptr);

    // The remaining connection is tried with real data: a reading must still arrive after the
    // other port was closed.
    kept.send("V=0.5\r\n");
    ASSERT_TRUE(waitUntil(
        [&] { return gen2Of(model, kept.path()).readings(Gen2Sensor::liquidFlow) != nullptr; }));
}

TEST_F(LinkTest, BytesOfAClosedConnectionAreNeverProcessed) {
    PtyBoard board;
    ASSERT_TRUE(connect(board));
    board.send("V=1.0\r\n");
    // The port is closed before the event loop runs, so bytes already sent may still be waiting to
    // be delivered.
    model.closePort(board.path());
    QCoreApplication::processEvents();
    board.send("V=2.0\r\n");
    // Gives late notifications twenty chances to arrive. A single pass might end before they do
    // and let the test succeed by accident.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(model.find(board.path()), nullptr) << "no board made again for the late bytes";
}

TEST_F(LinkTest, PortMenuOffersEachUnidentifiedPortOnce) {
    PtyBoard board;
    ASSERT_TRUE(connect(board));
    receive(board.path(), "Tessaro v3.2\r\n");

    // The open, identified board is left out, COM3 is listed once although it is given twice, and
    // the order of first appearance is kept.
    EXPECT_EQ(model.unconnectedPorts({"COM3", board.path(), "COM4", "COM3"}),
              (QStringList{"COM3", "COM4"}));

    // A scan is a question, not a message: a remote client's empty scan shows nothing in the
    // window (the connect menu says it itself).
    snackBars.clear();
    EXPECT_TRUE(model.unconnectedPorts({board.path()}).isEmpty());
    EXPECT_TRUE(snackTexts().isEmpty());

    // Closing puts the port back on offer, since the board's identity goes with its connection.
    model.closePort(board.path());
    EXPECT_EQ(model.unconnectedPorts({board.path()}), QStringList{board.path()});
}

TEST_F(LinkTest, RenameChangesTheDisplayNameOfIdentifiedBoardsOnly) {
    PtyBoard board;
    ASSERT_TRUE(connect(board));
    QSignalSpy changed(&model, &DeviceModel::changed);
    // There is no device record to rename yet, so the call is ignored without a signal and the
    // name is not remembered for later.
    model.renameDevice(board.path(), "Left bench");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model.displayName(board.path()), "Unknown device");

    receive(board.path(), "Tessaro v3.2\r\n");
    // Identification gives the board its default name, which also proves that the earlier rename
    // was not applied afterwards.
    EXPECT_EQ(model.displayName(board.path()), "Cirrex");
    changed.clear();
    model.renameDevice(board.path(), "Left bench");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.displayName(board.path()), "Left bench");
}

}  // namespace
}  // namespace pravik
