/*
 * Checks that what happens in the program ends up in its recording: readings as series, and
 * commands, notes, alarms, lost boards, protocol runs and CSV runs as events. The fixture connects
 * a generation-3 board, starts the application shell on the model and moves a virtual clock by
 * hand. A typical test causes something, then calls readBack(), which flushes the recorder and
 * opens its file with a separate reader, and looks up the events of one kind. Further tests cover
 * the settings card, the chart and the export that read the recording, and the helper that runs
 * work behind a progress dialog.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <qcustomplot.h>

#include "alarm/alarm_service.h"
#include "application_shell.h"
#include "board/board.h"
#include "board/gen3_board.h"
#include "logging/csv_logger.h"
#include "main_window.h"
#include "model/device_model.h"
#include "pages/page_registry.h"
#include "pages/sensors/export_range_dialog.h"
#include "pages/sensors/sensors_page.h"
#include "pages/settings/recording_card.h"
#include "pages/settings/settings_page.h"
#include "platform/storage.h"
#include "protocol/protocol_reader.h"
#include "protocol/protocol_runner.h"
#include "protocol_workspace.h"
#include "record/recording_reader.h"
#include "recording_service.h"
#include "support/board_access.h"
#include "support/connected_model.h"
#include "support/csv_reader.h"
#include "support/pty_board.h"
#include "support/qt_printers.h"
#include "widgets/background_work.h"
#include "widgets/chart_drawing.h"
#include "widgets/live_chart.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {
namespace recording_service_test {
namespace {

using record::RecordingReader;
using testing::ConnectedModelFixture;
using testing::gen3Of;
using testing::PtyBoard;
using testing::waitUntil;

// What the board sends when it identifies itself. The ID line matters: the recording, the alarm
// limits and the protocol below name the board by it and not by its port.
const QByteArray kChip = QByteArray("Tessaro v3.2\r\nID=C41F00\r\n") + testing::kScaleChipInventory;

// The series used throughout. The board writes it as "SC1C1 p=" and the program keeps it in mbar,
// a thousand times the number sent: p=0.050 is stored as 50.
const SeriesKey kPressure{Location(QStringLiteral("SC11")), SensorType::pressure};

// The program as it starts (shell, services, window) with one generation-3 board streaming its
// pressure; the recording is read back from the file the shell's recorder writes.
class RecordingServiceTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(connect(chip));
        // The identity must have arrived before the sensor is switched on, and the assertion below
        // stops the setup if the inventory was not understood. The shell starts last, with the
        // board already connected.
        receive(chip.path(), kChip);
        ASSERT_TRUE(model.deviceInfoFor(chip.path())->componentsOverview.has_value());
        gen3Of(model, chip.path()).switchSensor(kPressure.location, SensorType::pressure, true);
        shell.start(std::nullopt);
    }
    void TearDown() override {
        // Objects handed to deleteLater() wait for an event loop that may not run again. Deleting
        // them here takes them away while the shell and the model still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    RecordingService& recording() { return shell.recording(); }
    MainWindow& window() { return *shell.window(); }

    // The switch in Settings, as the preference it stores.
    void switchRecording(bool on) {
        // Starts from the stored preferences and changes one member, so the limits on what is kept
        // stay as they are.
        RecordingPreferences preferred = model.preferences().recording();
        preferred.enabled = on;
        model.preferences().setRecording(preferred);
    }

    // Everything recorded so far, read as any reader would.
    RecordingReader readBack() {
        // Readings may still be waiting in the recorder, so they are flushed first; without this
        // the reader could open a file that lacks the latest ones.
        EXPECT_TRUE(recording().recorder().flush());
        RecordingReader reader;
        EXPECT_TRUE(reader.open(recording().recorder().path())) << reader.error().toStdString();
        return reader;
    }

    std::vector<record::RecordedEvent> events(RecordingReader& reader, const char* kind) {
        // Asks for the whole time range and at most 1000 events of one kind. If the query fails
        // the test is marked as failed and gets an empty list, so callers check the size before
        // they index.
        auto found = reader.events(record::fromMicros(0), record::fromMicros(INT64_MAX),
                                   {QString::fromLatin1(kind)}, 1000);
        EXPECT_TRUE(found);
        return found.value_or(std::vector<record::RecordedEvent>{});
    }

    PtyBoard chip;
    // Declared after the chip, so the shell is destroyed first, while the board and the model it
    // uses are still there.
    ApplicationShell shell{model};
};

TEST_F(RecordingServiceTest, EveryReadingGoesIntoTheRecordingInTheProgramsOwnFolder) {
    // The test's storage folder, never the user's.
    EXPECT_TRUE(recording().recorder().path().startsWith(
        QDir(storageDirectory()).filePath(QStringLiteral("recordings"))));
    std::vector<double> sent;
    // 30 chunks of 7 lines make 210 readings, numbered 0 to 209. The clock moves 20 ms after each
    // chunk, so the arrival times spread over the run.
    for (int chunk = 0; chunk < 30; ++chunk) {
        QByteArray lines;
        for (int i = 0; i < 7; ++i) {
            const int n = chunk * 7 + i;
            // Reading n is sent as n thousandths with three decimals: 209 goes out as 0.209 and is
            // expected back as 209.
            lines += "SC1C1 p=" + QByteArray::number(n * 0.001, 'f', 3) + "\r\n";
            sent.push_back(n);
        }
        receive(chip.path(), lines);
        time.clock.advance(Millis{20});
    }
    RecordingReader reader = readBack();
    const auto series = reader.series();
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].description.board, QStringLiteral("C41F00"));
    EXPECT_EQ(series[0].description.location, QStringLiteral("SC11"));
    EXPECT_EQ(series[0].description.sensor, QStringLiteral("Pressure"));
    EXPECT_EQ(series[0].description.unit, QStringLiteral("mbar"));
    auto points =
        reader.read(series[0].id, record::fromMicros(0), record::fromMicros(INT64_MAX), 0);
    ASSERT_TRUE(points);
    std::vector<double> values;
    for (const record::Sample& s : points->points) {
        values.push_back(s.value);
    }
    // The comparison is exact and in order, so a lost, doubled, swapped or rounded reading fails
    // it.
    EXPECT_EQ(values, sent);
    // Arrival times, as the store has them.
    const ReadingList* stored = boardOf(model, chip.path()).readings(kPressure);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(points->points.back().time, record::toMicros(stored->back().timestamp()));
}

TEST_F(RecordingServiceTest, IdentitiesCommandsAndNotesAreEvents) {
    (void)newCommands(chip);
    // The call above takes the commands sent so far off the list, so `received` holds just what
    // switching the pump sent.
    gen3Of(model, chip.path()).switchPump(location::scalePump(QStringLiteral("sc1"), 1), true);
    const std::vector<std::string> received = newCommands(chip);
    ASSERT_FALSE(received.empty());
    // The header's field: Return writes the note and empties the field.
    QLineEdit* note = window().noteField();
    // isVisibleTo() asks whether the field would show along with its window, so the check does not
    // depend on the window being on screen.
    ASSERT_TRUE(note->isVisibleTo(&window()));
    EXPECT_TRUE(window().recordingChip()->isVisibleTo(&window()));
    note->setText(QStringLiteral("  added 5 µl of buffer  "));
    QTest::keyClick(note, Qt::Key_Return);
    EXPECT_TRUE(note->text().isEmpty());

    RecordingReader reader = readBack();
    const auto identities = events(reader, record::event::kIdentity);
    // Several identities may have been recorded; the last one is examined.
    ASSERT_FALSE(identities.empty());
    const QJsonObject identity = QJsonDocument::fromJson(identities.back().text.toUtf8()).object();
    EXPECT_EQ(identity.value("id").toString(), QStringLiteral("C41F00"));
    EXPECT_EQ(identity.value("port").toString(), chip.path());
    EXPECT_EQ(identity.value("firmware").toString(),
              model.deviceInfoFor(chip.path())->firmwareVersion);
    EXPECT_EQ(identity.value("inventory").toObject().value("scale").toArray(),
              QJsonArray{QStringLiteral("sc1")});

    // Every command the board received is there, with who sent it.
    const auto commands = events(reader, record::event::kCommand);
    // Each command the board received must be found with the same text. The source "page" and the
    // board's ID tell who sent it and where it went.
    for (const std::string& line : received) {
        // The latest: identification may have sent the same text before.
        const auto recorded = std::find_if(commands.rbegin(), commands.rend(), [&](const auto& e) {
            return e.text == QString::fromStdString(line);
        });
        ASSERT_NE(recorded, commands.rend()) << line;
        EXPECT_EQ(recorded->source, QStringLiteral("page"));
        EXPECT_EQ(recorded->board, QStringLiteral("C41F00"));
    }
    // Identification sends commands of its own. They are recorded too, under another source, so
    // they can be told from those of a page.
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const auto& e) {
        return e.source == QStringLiteral("identification");
    }));

    const auto notes = events(reader, record::event::kNote);
    ASSERT_EQ(notes.size(), 1u);
    // The note was typed with blanks around it and is stored without them.
    EXPECT_EQ(notes.front().text, QStringLiteral("added 5 µl of buffer"));
}

TEST_F(RecordingServiceTest, BoardsLostAndTheSwitchInSettingsAreFollowed) {
    // Kept to show later that switching the recording on again begins a new file instead of
    // continuing this one.
    const QString first = recording().recorder().path();
    chip.hangUp();
    ASSERT_TRUE(waitUntil([&] { return model.find(chip.path()) == nullptr; }));
    {
        // The block closes this reader before the recording is switched off and on again.
        RecordingReader reader = readBack();
        const auto lost = events(reader, record::event::kBoardLost);
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_EQ(lost.front().board, QStringLiteral("C41F00"));
    }
    switchRecording(false);
    EXPECT_FALSE(recording().isRecording());
    // The chip and the note field go away together with the recording, as there is then nothing to
    // write a note into.
    EXPECT_FALSE(window().recordingChip()->isVisibleTo(&window()));
    EXPECT_FALSE(window().noteField()->isVisibleTo(&window()));
    switchRecording(true);
    ASSERT_TRUE(recording().isRecording());
    EXPECT_NE(recording().recorder().path(), first);
    EXPECT_TRUE(window().noteField()->isVisibleTo(&window()));
    // A recording that stopped by itself (a full disk) stays stopped when some other preference
    // changes; only the switch starts it again.
    recording().recorder().stop();
    model.preferences().setChartClockTime(true);
    EXPECT_FALSE(recording().isRecording());
    // Preferences outlast the test, so this one is put back for the tests that follow.
    model.preferences().setChartClockTime(false);
}

TEST(RecordingCardTest, SettingsSwitchTheRecorderAndSetWhatIsKept) {
    // A local object serves as the fixture, with no board connected: the recorder runs without
    // one. The shell is declared after it and so is destroyed before the model.
    ConnectedModelFixture fixture;
    ApplicationShell shell{fixture.model};
    shell.start(std::nullopt);
    shell.window()->selectSlot(static_cast<int>(PageSlot::settings));
    auto* settings = qobject_cast<SettingsPage*>(shell.window()->currentPage());
    ASSERT_NE(settings, nullptr);
    RecordingCard* card = settings->recordingCard();
    ASSERT_NE(card, nullptr);
    // These are the defaults, 30 days and 5 GB. They hold only if earlier tests put back the
    // preferences they changed.
    EXPECT_TRUE(card->enableSwitch()->isChecked());
    EXPECT_EQ(card->daysField()->value(), 30);
    EXPECT_DOUBLE_EQ(card->gigabytesField()->value(), 5.0);
    ASSERT_TRUE(shell.recording().isRecording());

    // The click changes the stored preference, and the recording service follows the preference;
    // the two checks below cover both halves of that path.
    card->enableSwitch()->click();
    EXPECT_FALSE(fixture.model.preferences().recording().enabled);
    EXPECT_FALSE(shell.recording().isRecording());

    card->daysField()->setFocus();
    // The field still shows 30, so it is emptied before typing; otherwise the 7 would be added to
    // the old digits. Return commits the value.
    card->daysField()->clear();
    QTest::keyClicks(card->daysField(), "7");
    QTest::keyClick(card->daysField(), Qt::Key_Return);
    EXPECT_EQ(fixture.model.preferences().recording().keepDays, 7);
    card->gigabytesField()->setFocus();
    card->gigabytesField()->selectAll();
    QTest::keyClicks(card->gigabytesField(), "0.5");
    QTest::keyClick(card->gigabytesField(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(fixture.model.preferences().recording().keepGigabytes, 0.5);
    // The store outlives the test: later ones start from the defaults again.
    fixture.model.preferences().setRecording(RecordingPreferences{});
    // A plain test has no TearDown of this fixture to do it, so the deferred deletions are carried
    // out here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The sensors page's chart reads back from the recording being written and saves the stretch it
// shows as the recording's CSV, only that stretch.
TEST_F(RecordingServiceTest, TheSensorsPageChartLooksBackThroughTheRecordingAndSavesItsRange) {
    gen3Of(model, chip.path()).setSensorCharted(kPressure.location, SensorType::pressure, true);
    // Six readings one second apart, from 0.010 to 0.060, which are stored as 10 to 60 mbar.
    for (int i = 1; i <= 6; ++i) {
        receive(chip.path(), "SC1C1 p=0.0" + QByteArray::number(i) + "0\r\n");
        time.clock.advance(Millis{1000});
    }
    window().selectSlot(static_cast<int>(PageSlot::sensors));
    auto* page = qobject_cast<SensorsPage*>(window().currentPage());
    ASSERT_NE(page, nullptr);
    page->refreshNow();
    LiveChart* chart = page->chart();
    const ChartDrawing drawing(*chart);
    ASSERT_EQ(chart->seriesKeys().size(), 1);
    const QString key = chart->seriesKeys().front();
    // The chart reads the recording's file, so the readings have to be in it before a range is
    // asked for.
    ASSERT_TRUE(recording().recorder().flush());
    // The second to the fifth reading, of the six.
    const double first = boardOf(model, chip.path()).readings(kPressure)->front().chartPoint().x();
    const int before = drawing.answersDrawn();
    // Chart positions are in seconds, and the readings lie at 0 to 5 s from the first. The range
    // from 0.5 to 4.5 s takes in those at 1, 2, 3 and 4 s: four points, 20 to 50 mbar.
    chart->showTimeRange(QCPRange(first + 0.5, first + 4.5));
    // The read runs on a worker and its answer comes later. Counting the answers from before the
    // request keeps one that was already drawn from ending the wait too early.
    ASSERT_TRUE(waitUntil([&] { return drawing.answersDrawn() > before && !drawing.isReading(); }));
    EXPECT_EQ(drawing.readBackCount(key), 4) << "read from the recording";

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("shown.csv"));
    QString error;
    ASSERT_TRUE(chart->saveTo(path, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QStringList> rows = testing::readCsv(file.readAll(), QLatin1Char(','));
    // One header row and the four readings in view. The first and last values show that the cut
    // falls at both ends of the range.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0].value(2), QStringLiteral("Cirrex (C41F00) · SC11 · Pressure [mbar]"));
    EXPECT_EQ(rows[1].value(2), QStringLiteral("20"));
    EXPECT_EQ(rows[4].value(2), QStringLiteral("50"));

    // Recording off, the chart looks back through what the store holds, as without a recorder;
    // on again, through the new file.
    switchRecording(false);
    ASSERT_FALSE(recording().isRecording());
    // The reader is fetched again after each switch, since the chart gets another one. Reading on
    // a worker marks the one that uses the recording; the one over the store answers without it.
    ASSERT_NE(chart->rangeReader(), nullptr);
    EXPECT_FALSE(chart->rangeReader()->readsOnWorker());
    EXPECT_FALSE(drawing.markersButton()->isVisibleTo(chart));
    switchRecording(true);
    ASSERT_TRUE(recording().isRecording());
    ASSERT_NE(chart->rangeReader(), nullptr);
    EXPECT_TRUE(chart->rangeReader()->readsOnWorker());
}

// The sensors page's "Export range…" writes the recorded readings of the range it is given.
TEST_F(RecordingServiceTest, TheSensorsPageExportsARangeOfTheRecording) {
    // Taken before the first reading arrives, so the range can start ahead of it.
    const TimePoint from = Clock::instance().now();
    receive(chip.path(), "SC1C1 p=0.010\r\nSC1C1 p=0.020\r\n");
    time.clock.advance(Millis{1500});
    receive(chip.path(), "SC1C1 p=0.030\r\n");
    window().selectSlot(static_cast<int>(PageSlot::sensors));
    auto* page = qobject_cast<SensorsPage*>(window().currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->exportButton()->isVisibleTo(page));

    // One second is added at either end, so the first and last readings lie well inside the range.
    ExportRangeDialog dialog(recording(), from - std::chrono::seconds(1),
                             Clock::instance().now() + std::chrono::seconds(1), page);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("range.csv"));
    // An empty string means success and a text says what went wrong. The dialog is used without
    // being shown.
    ASSERT_EQ(dialog.exportTo(path), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QStringList> rows = testing::readCsv(file.readAll(), QLatin1Char(','));
    // A header and the three readings, 10, 20 and 30 mbar, although they arrived at two different
    // times.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].value(2), QStringLiteral("Cirrex (C41F00) · SC11 · Pressure [mbar]"));
    EXPECT_EQ(rows[1].value(2), QStringLiteral("10"));
    EXPECT_EQ(rows[3].value(2), QStringLiteral("30"));
    // The picked range ends before it starts: said, nothing written.
    dialog.toField()->setDateTime(dialog.fromField()->dateTime().addSecs(-10));
    EXPECT_EQ(dialog.exportTo(path), QStringLiteral("The range ends before it starts."));
}

// An export runs beside the window: the window's events go on while it works, "Cancel" reaches
// the work, and what the work answers (here: that it stopped) is what the caller hears.
TEST(BackgroundWorkTest, TheWindowGoesOnWhileItWorksAndCancelReachesTheWork) {
    QWidget window;
    bool eventsRan = false;
    // Atomic because the work counts on its own thread while the window's thread reads the number.
    std::atomic_int reports{0};
    // The timer can fire only if runWithProgress keeps the window's events going, which is what
    // eventsRan proves.
    QTimer::singleShot(0, &window, [&] {
        eventsRan = true;
        auto* progress =
            window.findChild<QProgressDialog*>(QStringLiteral("backgroundWorkProgress"));
        ASSERT_NE(progress, nullptr);
        // Once the work has reported, as a user would click while it runs.
        testing::waitUntil([&] { return reports.load() > 0; });
        progress->findChild<QPushButton*>()->click();
    });
    const QString answer = runWithProgress(&window, QStringLiteral("Working…"),
                                           [&reports](const WorkProgress& progress) {
                                               // progress() returns false once Cancel was clicked,
                                               // and nothing else ends this loop. If the click did
                                               // not reach the work, the test would not finish.
                                               while (progress(0.5)) {
                                                   ++reports;
                                                   QThread::yieldCurrentThread();
                                               }
                                               return QStringLiteral("stopped");
                                           });
    EXPECT_TRUE(eventsRan);
    EXPECT_EQ(answer, QStringLiteral("stopped"));
    // Work that ends at once without reporting is fine too, and its empty answer comes back
    // unchanged.
    EXPECT_EQ(runWithProgress(&window, QString(), [](const WorkProgress&) { return QString(); }),
              QString());
}

// An alarm and its acknowledgement, and a command dropped by an alarm's stop, are events.
TEST_F(RecordingServiceTest, AlarmsAndAcknowledgementsAreEvents) {
    alarm::Limit limit;
    // The limit is in mbar, like the stored values: 0.050 is 50 and stays below it, 0.250 is 250
    // and raises the one alarm expected.
    limit.upper = 100;
    shell.alarms().setLimit({QStringLiteral("C41F00"), kPressure}, limit);
    receive(chip.path(), "SC1C1 p=0.050\r\nSC1C1 p=0.250\r\n");
    // Checked before acknowledging, so that the acknowledgement below has an alarm to refer to.
    ASSERT_EQ(shell.alarms().activeAlarms().size(), 1u);
    shell.alarms().acknowledgeAll();

    RecordingReader reader = readBack();
    const auto alarms = events(reader, record::event::kAlarm);
    ASSERT_EQ(alarms.size(), 1u);
    const QJsonObject raised = QJsonDocument::fromJson(alarms.front().text.toUtf8()).object();
    EXPECT_EQ(raised.value("bound").toString(), QStringLiteral("upper"));
    EXPECT_EQ(raised.value("value").toDouble(), 250);
    EXPECT_EQ(alarms.front().board, QStringLiteral("C41F00"));
    const auto acknowledged = events(reader, record::event::kAcknowledged);
    ASSERT_EQ(acknowledged.size(), 1u);
    // The acknowledgement carries the id of the alarm it answers, which ties the two events
    // together.
    EXPECT_EQ(QJsonDocument::fromJson(acknowledged.front().text.toUtf8()).object().value("id"),
              raised.value("id"));
    // The clock does not move between the two, so equal times are allowed.
    EXPECT_GE(acknowledged.front().time, alarms.front().time);
}

// A protocol run: its start, every step by number and how it ended, with the commands it sent
// counted as the protocol's.
TEST_F(RecordingServiceTest, ProtocolRunsAndStepsAreEvents) {
    // The protocol names the board by its ID and generation and has 1 s of waiting between two
    // notes.
    const protocol::ReadResult read = protocol::readProtocol(QByteArray(
        R"({"format": 1, "boards": {"chip": {"id": "C41F00", "generation": 3}},
            "steps": [{"step": "note", "text": "begin"},
                      {"step": "wait", "duration": 1},
                      {"step": "note", "text": "end"}]})"));
    ASSERT_TRUE(read.errors.empty());
    protocol::ProtocolRunner& runner = window().protocols().runner();
    ASSERT_TRUE(runner.start(*read.protocol).ok());
    // 50 times 100 ms gives the run 5 s, well over the 1 s it needs, and keeps a stuck run from
    // looping forever.
    for (int i = 0; i < 50 && runner.isRunning(); ++i) {
        time.clock.advance(Millis{100});
    }
    ASSERT_FALSE(runner.isRunning());

    RecordingReader reader = readBack();
    const auto runs = events(reader, record::event::kProtocolRun);
    // One event for the start and one for the end. The size is asserted because both are indexed
    // below.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(QJsonDocument::fromJson(runs[0].text.toUtf8()).object().value("state"),
              QStringLiteral("started"));
    EXPECT_EQ(QJsonDocument::fromJson(runs[1].text.toUtf8()).object().value("state"),
              QStringLiteral("completed"));
    QStringList steps;
    for (const auto& step : events(reader, record::event::kProtocolStep)) {
        steps << QJsonDocument::fromJson(step.text.toUtf8()).object().value("step").toString();
    }
    // Notes and the wait are recorded alike, by their number in the protocol and in the order they
    // ran.
    EXPECT_EQ(steps, (QStringList{"1", "2", "3"}));
}

TEST_F(RecordingServiceTest, CsvRunsAreEvents) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("run.csv"));
    model.csvLogger().start(path, QStringLiteral("1"), false);
    // The file is not open as soon as start() returns, so the test waits before it lets time pass.
    ASSERT_TRUE(waitUntil([&] { return model.csvLogger().isWriting(); }));
    time.clock.advance(Millis{1500});
    model.csvLogger().stop();
    // The run closes its file at its next tick.
    time.clock.advance(Millis{1000});
    ASSERT_TRUE(waitUntil([&] { return !model.csvLogger().isWriting(); }));

    RecordingReader reader = readBack();
    const auto runs = events(reader, record::event::kCsvRun);
    // The start event names the file, so the recording shows where the CSV run was written; the
    // second event marks its end.
    ASSERT_EQ(runs.size(), 2u);
    const QJsonObject started = QJsonDocument::fromJson(runs[0].text.toUtf8()).object();
    EXPECT_EQ(started.value("state"), QStringLiteral("started"));
    EXPECT_EQ(started.value("path").toString(), path);
    EXPECT_EQ(QJsonDocument::fromJson(runs[1].text.toUtf8()).object().value("state"),
              QStringLiteral("stopped"));
}

}  // namespace
}  // namespace recording_service_test
}  // namespace pravik::ui
