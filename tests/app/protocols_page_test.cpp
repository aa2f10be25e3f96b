/*
 * Drives the protocols page inside a real main window, with a simulated board, a virtual clock and
 * scripted answers in place of dialogs. SetUp waits until the board is identified, names it so
 * that protocols can refer to it, and fetches the page. The tests write a small protocol to a
 * temporary folder, open it through the page and then edit, check or run it, looking at the page's
 * widgets, the workspace behind it and the commands that reach the simulator. A page is built
 * again when its slot is visited again, so tests that leave it fetch the pointer anew.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include <nlohmann/json.hpp>

#include "main_window.h"
#include "model/device_model.h"
#include "pages/protocols/protocols_page.h"
#include "pages/protocols/step_dialog.h"
#include "pages/protocols/step_text.h"
#include "platform/clock.h"
#include "platform/prompter.h"
#include "protocol_workspace.h"
#include "support/connected_model.h"
#include "support/sim_process.h"
#include "support/source_paths.h"

// Named after the file: test files are compiled in bundles (tests/CMakeLists.txt).
namespace pravik::ui::protocols_page_test {
namespace {

using testing::PendingInit;
using testing::SimProcess;
using testing::waitUntil;
using Json = ProtocolWorkspace::Json;

// Stands in for the user. Both coroutines return without awaiting anything, so an answer is there
// at once and a test can check the result right after the page's call.
class ScriptedPrompter final : public Prompter {
  public:
    std::optional<QString> file;
    QMap<QString, bool> answers;  // by title; a question not listed is cancelled
    QStringList asked;
    // The title is noted before the answer is looked up, so `asked` also holds questions that were
    // cancelled.
    QCoro::Task<bool> confirm(PromptRequest request) override {
        asked << request.title;
        co_return answers.value(request.title, false);
    }
    // The arguments are ignored: whatever is asked for, the answer is the path last put into
    // `file`, or an empty optional if none was set.
    QCoro::Task<std::optional<QString>> pickFile(QString, bool, QString, QString) override {
        co_return file;
    }
};

Json readJson(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Parsing throws on malformed text, which fails the test at this point instead of comparing a
    // half-read document.
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
}

// The window on virtual time with a generation-2 board of the simulator, named "Prime rig".
class ProtocolsPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The prompter is in place before the page is first opened, so questions go to the script
        // and no dialog waits for a click.
        window.setPrompter(&prompter);
        sim = std::make_unique<SimProcess>(QStringList{"--seed", "5", "--board", "gen2:4HD"});
        const auto boards = sim->boards(1);
        ASSERT_EQ(boards.size(), 1);
        port = boards[0].port;
        PendingInit::start(model, port);
        // Identification needs time to pass, and the clock is virtual, so each poll moves it on by
        // 10 ms. Without that the wait would run into its limit.
        ASSERT_TRUE(waitUntil(
            [&] {
                time.clock.advance(Millis{10});
                const DeviceInfo* info = model.deviceInfoFor(port);
                // The check needs the driver list too.
                return info != nullptr && info->isFullyIdentified() && info->components;
            },
            20000));
        // The protocols below look their board up by this name and generation 2. With another name
        // they would report a problem and not start.
        model.renameDevice(port, QStringLiteral("Prime rig"));
        window.selectSlot(static_cast<int>(PageSlot::protocols));
        window.refreshNow();
        page = qobject_cast<ProtocolsPage*>(window.currentPage());
        ASSERT_NE(page, nullptr);
    }

    QString write(const QByteArray& text) {
        // The counter gives each protocol a new file: p1.json, p2.json and so on. The QFile closes
        // when the function returns, so the text is on disk before the caller opens the path.
        const QString path = folder.filePath(QStringLiteral("p%1.json").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    // Goes through the page's own open action, with the path as the scripted choice. The assertion
    // ends this helper alone, so a test continues after a failed open with the failure recorded.
    void open(const QString& path) {
        prompter.file = path;
        page->openProtocol();
        ASSERT_EQ(window.protocols().filePath(), path);
    }

    // Joins the problem list into one text for failure messages, so that a run which did not start
    // shows why.
    std::string problemsText() const {
        QStringList texts;
        for (int i = 0; i < page->problems()->count(); ++i) {
            texts << page->problems()->item(i)->text();
        }
        return texts.join('\n').toStdString();
    }

    // Drives the run on virtual time until it ends.
    bool runToEnd(int maxSteps = 2000) {
        // The default of 2000 steps of 100 ms allows 200 s of virtual time. Events are processed
        // after each step so that queued signals arrive, and a run still going at the limit gives
        // false.
        for (int i = 0; i < maxSteps && window.protocols().runner().isRunning(); ++i) {
            time.clock.advance(Millis{100});
            QCoreApplication::processEvents();
        }
        return !window.protocols().runner().isRunning();
    }

    // Declared first so that the clock is virtual before the model and the window are built, and
    // stays so until they are destroyed. The model likewise precedes the window that refers to it.
    ScopedVirtualClock time;
    QTemporaryDir folder;
    DeviceModel model;
    MainWindow window{model};
    ScriptedPrompter prompter;
    std::unique_ptr<SimProcess> sim;
    QString port;
    // Owned by the window, not by the test.
    ProtocolsPage* page = nullptr;
    int files = 0;
};

// A step reads as a sentence with the units of its numbers, and two steps at two places never
// read the same in the step table.
TEST(StepDescriptionTest, ReadsAsASentenceWithUnitsAndTheWholePlace) {
    // One row holds a step as JSON, the sentence expected for it and the text expected for its
    // duration. The duration is empty for a set step, which takes no planned time, and
    // "open-ended" for a prompt without a timeout.
    const struct {
        const char* step;
        const char* shown;
        const char* duration;
    } cases[] = {
        {R"({"step": "set", "operation": "setPumpVoltage", "location": "P2", "volts": 120})",
         "Set pump P2 to 120 V", ""},
        {R"({"step": "set", "operation": "setPumpAmplitude", "channel": 1, "volts": 100})",
         "Set channel 1 to 100 V", ""},
        {R"({"step": "set", "operation": "setPumpFrequency", "group": 2, "hertz": 80})",
         "Set driver group 2 to 80 Hz", ""},
        {R"({"step": "set", "operation": "switchSocketValve", "location": "SW11", "valve": "A",
             "on": true})",
         "Switch valve A of socket SW11 on", ""},
        {R"({"step": "set", "operation": "switchSocketValve", "location": "SW11", "valve": "B",
             "on": true})",
         "Switch valve B of socket SW11 on", ""},
        {R"({"step": "set", "operation": "switchPump", "channel": 2, "on": false})",
         "Switch channel 2 off", ""},
        {R"({"step": "set", "operation": "switchPump", "location": "SC12P", "on": true})",
         "Switch pump SC12P on", ""},
        {R"({"step": "set", "operation": "setControlHysteresis", "location": "SC12",
             "percent": 5})",
         "Set the hysteresis of control loop SC12 to 5 %", ""},
        {R"({"step": "set", "operation": "switchControl", "location": "", "on": true})",
         "Switch the base control loop on", ""},
        {R"({"step": "set", "operation": "switchSensor", "location": "SC12",
             "sensor": "LiquidFlowRate", "on": true})",
         "Switch the SC12 flow sensor on", ""},
        {R"({"step": "ramp", "operation": "setPumpVoltage", "location": "P1", "from": 100,
             "to": 140, "duration": 4})",
         "Ramp pump P1 from 100 to 140 V over 4 s", "4 s"},
        {R"({"step": "wait", "duration": 0.5})", "Wait 0.5 s", "0.5 s"},
        {R"({"step": "wait", "duration": 150})", "Wait 2 min 30 s", "2 min 30 s"},
        {R"({"step": "waitUntil", "location": "", "sensor": "Pressure", "within": [190, 210],
             "hold": 5, "timeout": 60})",
         "Wait until base pressure is between 190 and 210 mbar for 5 s (at most 1 min)",
         "at most 1 min"},
        {R"({"step": "waitUntil", "sensor": "GasFlowRate", "above": 3, "timeout": 30,
             "onTimeout": "pause"})",
         "Wait until gas flow rate is above 3 sccm (at most 30 s, then pause)", "at most 30 s"},
        {R"({"step": "prompt", "text": "Load the sample"})", "Ask: Load the sample", "open-ended"},
    };
    for (const auto& c : cases) {
        // Durations are given in seconds: 150 reads as "2 min 30 s", while 0.5 stays "0.5 s". For
        // waitUntil the limit comes from the timeout, so 60 with a hold of 5 reads as "at most 1
        // min".
        const Json step = Json::parse(c.step);
        EXPECT_EQ(describeStep(step), QString::fromUtf8(c.shown)) << c.step;
        EXPECT_EQ(stepDurationText(step), QString::fromUtf8(c.duration)) << c.step;
    }
}

TEST_F(ProtocolsPageTest, AnEditedExampleSavesWithEverythingElseAsItWas) {
    // The test edits a copy, so the example in the source tree stays as it is.
    const QString copy = folder.filePath(QStringLiteral("prime.json"));
    ASSERT_TRUE(QFile::copy(
        testing::sourcePath(QStringLiteral("examples/protocols/prime-and-flush.json")), copy));
    open(copy);
    const Json before = readJson(copy);
    // The first wait, edited through its form.
    StepPath wait;
    // Looks at the top-level steps and not into nested ones. The path holds a zero-based index,
    // whereas stepNumber gives the number shown in the table, which starts at 1.
    for (int i = 0; i < static_cast<int>(before["steps"].size()); ++i) {
        if (before["steps"][i]["step"] == "wait") {
            wait = {i};
            break;
        }
    }
    ASSERT_FALSE(wait.empty());
    page->selectPath(wait);
    page->editSelected();
    auto* dialog = page->findChild<StepDialog*>();
    // The dialog is looked up after editSelected has returned, so it does not block; the edit
    // takes effect with accept().
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>(QStringLiteral("field_duration"))
        ->setText(QStringLiteral("42.5"));
    dialog->accept();
    EXPECT_TRUE(window.protocols().isModified());
    // Choosing a board keeps the page; leaving it and coming back keeps the edits.
    model.setSelectedPort(port);
    window.refreshNow();
    EXPECT_EQ(window.currentPage(), page);
    window.selectSlot(static_cast<int>(PageSlot::home));
    window.selectSlot(static_cast<int>(PageSlot::protocols));
    // The visit in between has replaced the page, so the old pointer must not be used again. The
    // edit survives because the workspace holds the document, not the page.
    page = qobject_cast<ProtocolsPage*>(window.currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->itemFor(stepNumber(wait))->text(4), QStringLiteral("42.5 s"));

    // Unsaved edits are asked about before New replaces them; declined, they stay.
    page->newProtocol();
    // No answer is scripted for this title, so it counts as declined. The exact list also shows
    // that changing pages with unsaved edits asked nothing.
    EXPECT_EQ(prompter.asked, QStringList{QStringLiteral("Unsaved changes")});
    EXPECT_TRUE(window.protocols().isModified());
    EXPECT_EQ(window.protocols().filePath(), copy);

    page->saveProtocol();
    EXPECT_FALSE(window.protocols().isModified());
    // The expected document is the original with a single value replaced, so a member that saving
    // dropped, added or altered would show up as a difference.
    Json expected = before;
    expected["steps"][static_cast<std::size_t>(wait[0])]["duration"] = 42.5;
    const Json after = readJson(copy);
    EXPECT_EQ(after, expected);
    // Members keep the file's order.
    EXPECT_EQ(after.begin().key(), before.begin().key());
    // The saved file also has to pass the protocol reader, not just parse as JSON.
    EXPECT_TRUE(protocol::readProtocolFile(copy).errors.empty());

    // Opening it again replaces the document in memory, so these checks see what was written to
    // disk.
    open(copy);
    EXPECT_EQ(window.protocols().document(), expected);
    EXPECT_EQ(page->itemFor(stepNumber(wait))->text(4), QStringLiteral("42.5 s"));
}

TEST_F(ProtocolsPageTest, CheckNamesTheStepOfAnUnknownBoardAndSelectsIt) {
    // The step names the board "ghost", which the boards member does not declare. The wait before
    // it makes the faulty step number 2, so a message that named the first step would be noticed.
    open(write(R"({"format": 1, "boards": {"rig": {"name": "Prime rig", "generation": 2}},
        "steps": [{"step": "wait", "duration": 1},
                  {"step": "set", "board": "ghost", "operation": "switchPump", "channel": 1,
                   "on": true}]})"));
    page->check();
    QListWidget* problems = page->problems();
    ASSERT_GE(problems->count(), 1);
    EXPECT_TRUE(problems->item(0)->text().contains(QStringLiteral("Step 2")))
        << problems->item(0)->text().toStdString();
    // Choosing the problem's row is what moves the selection in the step table; the test does not
    // touch the table itself.
    problems->setCurrentRow(0);
    EXPECT_EQ(page->steps()->currentItem(), page->itemFor(QStringLiteral("2")));

    // A protocol with problems does not start.
    page->run();
    EXPECT_FALSE(window.protocols().runner().isRunning());
}

TEST_F(ProtocolsPageTest, AnEmptyProtocolSaysHowToBeginAndHasNothingToRun) {
    page->newProtocol();
    auto* hint = page->findChild<QLabel*>(QStringLiteral("protocolEmptyHint"));
    auto* run = page->findChild<QPushButton*>(QStringLiteral("protocolRun"));
    ASSERT_NE(hint, nullptr);
    ASSERT_NE(run, nullptr);
    // The window has not been shown, so isVisible() would be false for the hint in either case.
    // isHidden() tells whether the hint itself was hidden.
    EXPECT_FALSE(hint->isHidden());
    EXPECT_TRUE(hint->text().contains(QStringLiteral("\"Open…\"")));
    EXPECT_FALSE(run->isEnabled());

    // The step goes into the workspace directly, so the hint and the button can change only if the
    // page follows the workspace.
    window.protocols().insertStep({0}, newStep(QStringLiteral("wait")));
    EXPECT_TRUE(hint->isHidden());
    EXPECT_TRUE(run->isEnabled());
}

TEST_F(ProtocolsPageTest, ABoardRenamedAfterACheckIsCheckedAgain) {
    open(write(R"({"format": 1, "boards": {"rig": {"name": "Flush rig", "generation": 2}},
        "steps": [{"step": "set", "operation": "switchPump", "channel": 1, "on": true}]})"));
    // No connected board has this name yet. The problem is listed without a call to check(), so
    // opening a protocol checks it by itself.
    ASSERT_EQ(page->problems()->count(), 1) << problemsText();
    EXPECT_TRUE(page->problems()->item(0)->text().contains(QStringLiteral("Flush rig")))
        << problemsText();

    model.renameDevice(port, QStringLiteral("Flush rig"));
    // The new check arrives through the event loop, so the test waits for it. The list has one
    // entry before and after, because "No problems found." is an entry too; the text tells the two
    // apart.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return page->problems()->count() == 1 &&
               page->problems()->item(0)->text() == QStringLiteral("No problems found.");
    })) << problemsText();
}

TEST_F(ProtocolsPageTest, ThePlannedDurationTellsTheExpectedAndTheLongestRunApart) {
    // The wait is 240 s, or 4 min, and the prompt may take up to 660 s, or 11 min. The expected
    // run counts the wait alone, 4 min; the longest adds the timeout, 15 min.
    open(write(R"({"format": 1, "boards": {"rig": {"name": "Prime rig", "generation": 2}},
        "steps": [{"step": "wait", "duration": 240},
                  {"step": "prompt", "text": "Sample in?", "timeout": 660}]})"));
    auto* total = page->findChild<QLabel*>(QStringLiteral("protocolTotal"));
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->text(), QStringLiteral("Planned duration: about 4 min, at most 15 min"));
}

TEST_F(ProtocolsPageTest, ARunThatEndsAsItStartsSaysHowItEndedAndAnotherProtocolForgetsIt) {
    open(write(R"({"format": 1, "boards": {"rig": {"name": "Prime rig", "generation": 2}},
        "steps": [{"step": "note", "text": "Nothing to do."}]})"));
    page->run();
    runToEnd();
    EXPECT_FALSE(page->status()->text().isEmpty());
    // A refused run would also leave a text in the status, so this makes sure that the text is
    // about a run that took place.
    EXPECT_FALSE(page->status()->text().contains(QStringLiteral("fix the problems")))
        << page->status()->text().toStdString();

    // Opening another protocol clears the outcome of the last one, which would otherwise seem to
    // belong to it.
    open(write(R"({"format": 1, "boards": {"rig": {"name": "Prime rig", "generation": 2}},
        "steps": [{"step": "wait", "duration": 1}]})"));
    EXPECT_EQ(page->status()->text(), QString());
    // Nor does the page built again on the next visit bring it back.
    window.selectSlot(static_cast<int>(PageSlot::home));
    window.selectSlot(static_cast<int>(PageSlot::protocols));
    page = qobject_cast<ProtocolsPage*>(window.currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->status()->text(), QString());
}

// The %1 stands for the length of the last wait and must be replaced before the text is parsed.
// The pump goes on in step 1 and off in step 4, so a run broken off during that wait leaves it on.
constexpr char kPulse[] =
    R"({"format": 1, "boards": {"rig": {"name": "Prime rig", "generation": 2}},
    "steps": [{"step": "set", "operation": "switchPump", "channel": 1, "on": true},
              {"step": "repeat", "times": 2, "steps": [{"step": "wait", "duration": 1}]},
              {"step": "wait", "duration": %1},
              {"step": "set", "operation": "switchPump", "channel": 1, "on": false}]})";

TEST_F(ProtocolsPageTest, ARunHighlightsEachStepInTurnAndEnds) {
    open(write(QByteArray(kPulse).replace("%1", "2")));
    QStringList highlighted;
    QObject::connect(&window.protocols().runner(), &protocol::ProtocolRunner::stepStarted, page,
                     [&] {
                         // Events are processed first so that the page has caught up with the step
                         // before its current row is read.
                         QCoreApplication::processEvents();
                         QTreeWidgetItem* item = page->steps()->currentItem();
                         highlighted << (item != nullptr ? item->text(0) : QString());
                     });
    // The spy is attached before the run starts, so a finish during run() would be counted as
    // well.
    QSignalSpy finished(&window.protocols().runner(), &protocol::ProtocolRunner::finished);
    page->run();
    ASSERT_TRUE(window.protocols().runner().isRunning()) << problemsText();
    EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("stepEdit"))->isEnabled());
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].value<protocol::RunOutcome>(), protocol::RunOutcome::completed);
    // The step inside the repeat is highlighted once per pass, which gives 2.1 twice. The repeat
    // itself, number 2, does not appear as a step of its own.
    EXPECT_EQ(highlighted, (QStringList{"1", "2.1", "2.1", "3", "4"}));
    EXPECT_TRUE(page->findChild<QPushButton*>(QStringLiteral("stepEdit"))->isEnabled());
    EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("protocolRunLog"))->isHidden());
    const QString outcome = page->status()->text();
    EXPECT_FALSE(outcome.isEmpty());
    // The page built again on the next visit still says how the run ended.
    window.selectSlot(static_cast<int>(PageSlot::home));
    window.selectSlot(static_cast<int>(PageSlot::protocols));
    page = qobject_cast<ProtocolsPage*>(window.currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->status()->text(), outcome);
}

TEST_F(ProtocolsPageTest, AbortAndClosingDuringARunSendTheSafeState) {
    // Both ways of stopping run in one fixture. Closing comes second because it ends with the
    // window gone.
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing" : "abort");
        open(write(QByteArray(kPulse).replace("%1", "600")));
        page->run();
        ASSERT_TRUE(window.protocols().runner().isRunning()) << problemsText();
        // The steps before the long wait take 2 s, so after 30 times 100 ms the run is in the 600
        // s wait with the pump on. runToEnd covers 200 s at most, so a run that ends there was
        // really stopped.
        for (int i = 0; i < 30; ++i) {
            time.clock.advance(Millis{100});
        }
        // Commands up to here are left out of the check below, so the P1OFF must come from the
        // stop and not from something sent earlier.
        const qsizetype before = sim->commandsOf(port).size();
        if (closing) {
            // The window has to be shown first, or the visibility checks around close() would
            // prove nothing.
            window.show();
            // With the question declined, the window stays open and the run goes on. The second
            // close, with the question accepted, ends both.
            prompter.answers[QStringLiteral("Protocol running")] = false;
            window.close();
            EXPECT_TRUE(window.isVisible());
            EXPECT_TRUE(window.protocols().runner().isRunning());
            prompter.answers[QStringLiteral("Protocol running")] = true;
            window.close();
        } else {
            page->findChild<QPushButton*>(QStringLiteral("protocolAbort"))->click();
        }
        ASSERT_TRUE(runToEnd());
        // The default safe state: the pump the run switched on goes off.
        ASSERT_TRUE(waitUntil([&] { return sim->commandsOf(port).size() > before; }));
        const QStringList sent = sim->commandsOf(port).mid(before);
        EXPECT_TRUE(sent.contains(QStringLiteral("P1OFF"))) << sent.join(' ').toStdString();
        if (closing) {
            // Two questions over both rounds, one per close(), also means that the Abort button
            // asked nothing under this title.
            EXPECT_EQ(prompter.asked.count(QStringLiteral("Protocol running")), 2);
            EXPECT_FALSE(window.isVisible());
        } else {
            EXPECT_TRUE(page->status()->text().startsWith(QStringLiteral("Aborted")))
                << page->status()->text().toStdString();
        }
    }
}

}  // namespace
}  // namespace pravik::ui::protocols_page_test
