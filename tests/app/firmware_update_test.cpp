/*
 * Drives the firmware update from start to finish against a board on a pseudo-terminal and a
 * scripted esptool process, and checks what the user is asked and told, the tool's command line,
 * and when the serial port closes and reopens. A test first scripts the tool and the prompter's
 * answers, then starts the flow, which runs on virtual time while the tool runs in real time.
 * Output is therefore awaited with waitUntil before the clock is moved, or a deadline could pass
 * before the line meant to hold it off was read. Three value-parameterised suites cover bad
 * packages, chip mismatches and failures to start. The last two tests take the same path through
 * the main window and a simulated board.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

#include <functional>
#include <memory>

#include "device_strip.h"
#include "firmware/esptool.h"
#include "firmware/tool_runner.h"
#include "firmware_update.h"
#include "firmware_update_dialog.h"
#include "main_window.h"
#include "message_bar.h"
#include "model/device_model.h"
#include "platform/prompter.h"
#include "support/connected_model.h"
#include "support/esptool_stand_in.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/sim_process.h"
#include "widgets/progress_ring.h"

namespace pravik::ui {
namespace {

using testing::ConnectedModelFixture;
using testing::EsptoolStandIn;
using testing::LogCapture;
using testing::PendingInit;
using testing::PtyBoard;
using testing::SimProcess;
using testing::waitUntil;

// Answers from a script and remembers what was asked and shown.
class ScriptedPrompter final : public Prompter {
  public:
    // Left empty, this makes the picker behave as if the user had closed it without choosing.
    std::optional<QString> folder;
    QMap<QString, bool> answers;  // by title; a question not listed is cancelled
    QList<PromptRequest> questions;
    QList<NoticeRequest> notices;
    // Lets a test show that the flow gave up before it opened the picker.
    int folderRequests = 0;
    // Runs while the user would be reading the question.
    std::function<void(const PromptRequest&)> whileAsked;

    QCoro::Task<bool> confirm(PromptRequest request) override {
        // Recorded before whileAsked runs and before the answer is given, so both the callback and
        // a test polling this list find the question there. Nothing in these overrides suspends,
        // so the flow gets its answer at once and moves on without the clock.
        questions << request;
        if (whileAsked) {
            whileAsked(request);
        }
        // The false default makes cancelling the normal outcome: a test that wants to get past a
        // question has to list its title.
        co_return answers.value(request.title, false);
    }
    QCoro::Task<> showNotice(NoticeRequest notice) override {
        notices << notice;
        co_return;
    }
    QCoro::Task<std::optional<QString>> pickFolder(QString) override {
        ++folderRequests;
        co_return folder;
    }
    [[nodiscard]] QStringList questionTitles() const {
        QStringList titles;
        for (const auto& q : questions) {
            titles << q.title;
        }
        return titles;
    }
};

// A valid package whose values are written in awkward but accepted ways. The chip is in capitals,
// and the offsets are hexadecimal, decimal and padded with an upper-case prefix: "32768" has to
// come out as 0x8000 and " 0XE000 " as 0xe000 on the tool's command line. The helpers below start
// from this object and change one thing.
QJsonObject packageManifest() {
    return QJsonDocument::fromJson(R"({
        "product": "Tessaro3", "display_name": "Cirrex", "hardware_revision": "C",
        "target_chip": "ESP32S3", "firmware_version": "3.2.0",
        "flash_mode": "dio", "flash_freq": "80m", "flash_size": "8MB",
        "files": {
            "bootloader": {"path": "bootloader.bin", "offset": "0x0"},
            "partitions": {"path": "partitions.bin", "offset": "32768"},
            "boot_app0": {"path": "boot_app0.bin", "offset": " 0XE000 "},
            "app": {"path": "app.bin", "offset": "0x10000"}
        }
    })")
        .object();
}

// A package folder with its manifest and empty image files.
bool writePackage(const QTemporaryDir& dir, const QJsonObject& manifest,
                  const QStringList& images = {"bootloader.bin", "partitions.bin", "boot_app0.bin",
                                               "app.bin"}) {
    // Truncating matters because tests write the manifest again over the one from SetUp: a shorter
    // one would otherwise keep the tail of the longer and stop being valid JSON.
    QFile file(dir.filePath("manifest.json"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.write(QJsonDocument(manifest).toJson());
    for (const QString& image : images) {
        // Opening for writing creates a missing image and empties an existing one, so a second
        // call also brings back images a test had removed.
        QFile bin(dir.filePath(image));
        if (!bin.open(QIODevice::WriteOnly)) {
            return false;
        }
    }
    return true;
}

// Follows "Connecting to " and the package's display name, or its product when the manifest has no
// display name.
const QString kWaitingText = QStringLiteral(
    "...\n\nIf this takes more than a few seconds, press and hold the BOOT/EN button on the "
    "device now.");

// A board on a real pseudo-terminal, a package folder, the scripted tool and a window standing
// in for the strip, all on virtual time. The tool's runs are real processes: a test waits for
// them with waitUntil and moves the clock only where the flow waits on it.
class FirmwareUpdateTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    // Leaves an open port, a valid package in the picker and a chip query that finds an ESP32-S3,
    // so a test states just what differs. No question is answered with yes yet. If an assertion
    // fails here, GoogleTest skips the test body.
    void SetUp() override {
        ASSERT_TRUE(connect(board));
        port = board.path();
        context.show();
        prompter.folder = package.path();
        writePackage(packageManifest());
        tool.script("chip_id", {"out Chip is ESP32-S3 (QFN56) (revision v0.2)\\n"});
    }

    // Replaces the manifest in the fixture's package. A failed assertion leaves this helper but
    // not the calling test, which runs on with the failure recorded.
    void writePackage(const QJsonObject& manifest) const {
        // The qualified name is needed: inside the class, the member of the same name hides the
        // free function.
        ASSERT_TRUE(pravik::ui::writePackage(package, manifest));
    }

    // Launches the flow and returns without waiting for it. The strip defaults to context; a test
    // passes its own when it wants to delete it during the run.
    void start(const QString& toolPath = {}, QWidget* strip = nullptr) {
        finished = std::make_shared<bool>(false);
        // The callback holds its own copy of the shared pointer, so the flag outlives the
        // fixture's reference if the flow ends late. Each start makes a new flag, and an earlier
        // run cannot mark a later one as finished.
        updateFirmware({strip != nullptr ? strip : &context, &model, &prompter}, port,
                       toolPath.isEmpty() ? tool.path() : toolPath)
            .then([done = finished] { *done = true; });
    }
    // Past the short settling wait after the folder was picked.
    void startAndPick() {
        // For a valid package the port is already closed and the waiting dialog is up when this
        // returns, with the chip query running as a real process. From here on, a test waits for
        // the tool with waitUntil.
        start();
        time.clock.advance(Millis{50});
    }
    // Runs the clock on while real events are processed, until cond holds.
    bool runUntil(const std::function<bool()>& cond) {
        // Each poll moves virtual time by 10 ms, and the number of polls depends on how fast real
        // events arrive. That makes it unfit for a test that goes on to check an exact delay;
        // those use waitUntil and advance the clock themselves.
        return waitUntil(
            [&] {
                time.clock.advance(Millis{10});
                return cond();
            },
            20000);
    }
    // The port stays closed for `closed` after the flow began to wait, then is opened again.
    void expectReopenedAfter(Millis closed) {
        // Checks both sides of the deadline: for 1000 ms the port must still be closed at 999 and
        // open at 1000. The clock must not have moved since the wait began, or the caller has to
        // pass just the remainder. The closing runUntil lets the flow finish before the fixture is
        // torn down.
        time.clock.advance(closed - Millis{1});
        EXPECT_FALSE(model.isPortOpen(port)) << "reopened early";
        time.clock.advance(Millis{1});
        EXPECT_TRUE(model.isPortOpen(port)) << "not reopened";
        EXPECT_TRUE(runUntil([&] { return *finished; }));
    }
    // Counts flashing runs apart from chip queries, which appear in the same list of calls. A run
    // counts once the tool has recorded its call, which says nothing about its output having been
    // read.
    [[nodiscard]] std::size_t flashRuns() const {
        std::size_t runs = 0;
        for (const auto& call : tool.calls()) {
            runs += call.arguments.contains("write_flash") ? 1 : 0;
        }
        return runs;
    }
    // The one on screen: a closed one may still await its deletion.
    [[nodiscard]] QDialog* waitingDialog() const {
        for (auto* dialog : context.findChildren<QDialog*>("connectingDialog")) {
            if (dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }
    // Null until the tool has reported the chip. Unlike waitingDialog() it does not check
    // visibility, so tests keep the result in a QPointer and wait for that to become null when the
    // dialog is to go.
    [[nodiscard]] FirmwareUpdateDialog* progressDialog() const {
        return context.findChild<FirmwareUpdateDialog*>("firmwareUpdateDialog");
    }
    // Through the chip query and the confirmation, to the flashing run's start.
    void startFlashing() {
        // Set before the start, because the prompter replies the moment it is asked.
        prompter.answers["Confirm Firmware Update"] = true;
        startAndPick();
        ASSERT_TRUE(waitUntil([&] { return flashRuns() == 1; }));
    }

    // The texts of the lasting notices the model asks for, shown in the message bar. They are
    // separate from prompter.notices, which holds the modal ones; a test that expects silence may
    // have to check both.
    [[nodiscard]] QStringList noticeTexts() const {
        QStringList texts;
        for (const auto& args : notices) {
            texts << args.at(0).toString();
        }
        return texts;
    }

    // The model is a member of a base class, so it exists before this spy connects to it.
    QSignalSpy notices{&model, &DeviceModel::noticeRequested};
    PtyBoard board;
    QString port;
    // The dialogs are looked up among this widget's descendants, which is why a strip passed to
    // start() is made its child.
    QWidget context;
    QTemporaryDir package;
    EsptoolStandIn tool;
    ScriptedPrompter prompter;
    LogCapture log;
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
};

TEST_F(FirmwareUpdateTest, AMissingToolSaysWhereItBelongsAndLeavesThePort) {
    const QString missing = tool.bundleDir() + "/tools/esptool/absent";
    start(missing);
    ASSERT_TRUE(runUntil([&] { return *finished; }));
    ASSERT_EQ(prompter.notices.size(), 1);
    EXPECT_EQ(prompter.notices[0].title, "esptool missing");
    EXPECT_EQ(prompter.notices[0].text,
              "Not found:\n" + missing + "\n\nPlease check the installation/build.");
    EXPECT_EQ(prompter.notices[0].buttonLabel, "OK");
    // The tool is looked for before the picker opens, so the user does not choose a folder for an
    // update that cannot run.
    EXPECT_EQ(prompter.folderRequests, 0);
    EXPECT_TRUE(model.isPortOpen(port));
}

TEST_F(FirmwareUpdateTest, ACancelledPickerChangesNothing) {
    // SetUp put the package folder here; clearing it turns the next request into a cancelled one.
    prompter.folder.reset();
    start();
    ASSERT_TRUE(runUntil([&] { return *finished; }));
    EXPECT_TRUE(prompter.notices.isEmpty());
    EXPECT_TRUE(tool.calls().empty());
    EXPECT_TRUE(model.isPortOpen(port));
}

// One way to break a valid package, with the title and full text of the notice it must produce.
struct PackageCase {
    const char* name;
    // Applied to the complete package from SetUp before the flow starts, so a case has to undo
    // just the part it is about.
    std::function<void(QTemporaryDir&)> spoil;
    const char* title;
    const char* text;
};

// Names the case in test listings, which would otherwise show its bytes.
void PrintTo(const PackageCase& c, std::ostream* os) {
    *os << c.name;
}

class FirmwarePackageTest : public FirmwareUpdateTest,
                            public ::testing::WithParamInterface<PackageCase> {};

TEST_P(FirmwarePackageTest, ABadPackageIsRefusedBeforeThePortIsTouched) {
    const PackageCase& c = GetParam();
    // Must come before startAndPick(), which takes the flow through the package check.
    c.spoil(package);
    startAndPick();
    ASSERT_TRUE(runUntil([&] { return *finished; }));
    ASSERT_EQ(prompter.notices.size(), 1);
    EXPECT_EQ(prompter.notices[0].title, QLatin1String(c.title));
    EXPECT_EQ(prompter.notices[0].text, QLatin1String(c.text));
    EXPECT_TRUE(prompter.notices[0].buttonLabel.isEmpty()) << "dismissed by clicking beside it";
    // An empty call list shows that the check ends the update before the chip query, the first
    // thing to need the port.
    EXPECT_TRUE(tool.calls().empty());
    EXPECT_TRUE(model.isPortOpen(port));
}

// Drops the entry from the manifest but not the image from the folder, which keeps "missing entry"
// apart from "file not found".
QJsonObject withoutImage(const char* name) {
    QJsonObject manifest = packageManifest();
    QJsonObject files = manifest["files"].toObject();
    files.remove(name);
    // Reading a nested object out of QJsonObject gives a copy, so the edited one has to be put
    // back or the manifest stays as it was.
    manifest["files"] = files;
    return manifest;
}

// Changes the path alone and keeps the offset, so that the path is what gets the manifest refused.
QJsonObject withImagePath(const char* name, const char* path) {
    QJsonObject manifest = packageManifest();
    QJsonObject files = manifest["files"].toObject();
    // Two levels of copies are edited here, so the entry goes back into files and files into the
    // manifest, in that order.
    QJsonObject entry = files[name].toObject();
    entry["path"] = path;
    files[name] = entry;
    manifest["files"] = files;
    return manifest;
}

// Two titles separate the outcomes: "Invalid firmware package" for a manifest or image that must
// not be used, and "Firmware package incomplete" for one where something is absent.
INSTANTIATE_TEST_SUITE_P(
    Table, FirmwarePackageTest,
    ::testing::Values(
        PackageCase{
            "NoManifest", [](QTemporaryDir& dir) { QFile::remove(dir.filePath("manifest.json")); },
            "Invalid firmware package", "No valid manifest.json found in the selected folder."},
        // Neither may hang the window or be read for ever.
        PackageCase{"ManifestIsAFifo",
                    [](QTemporaryDir& dir) {
                        const QString path = dir.filePath("manifest.json");
                        // mkfifo fails if the path exists, so the good manifest has to go first.
                        // Otherwise it would stay in place and the case would test a valid
                        // package.
                        QFile::remove(path);
                        ::mkfifo(QFile::encodeName(path).constData(), 0600);
                    },
                    "Invalid firmware package",
                    "No valid manifest.json found in the selected folder."},
        PackageCase{"ManifestLinksToAnEndlessDevice",
                    [](QTemporaryDir& dir) {
                        const QString path = dir.filePath("manifest.json");
                        // QFile::link does not replace an existing file, hence the removal.
                        QFile::remove(path);
                        // /dev/zero delivers bytes without end, so reading the manifest until end
                        // of file would not return.
                        QFile::link("/dev/zero", path);
                    },
                    "Invalid firmware package",
                    "No valid manifest.json found in the selected folder."},
        // A package must not reach outside its folder, whatever its manifest or its links say.
        PackageCase{"EntryClimbsOut",
                    [](QTemporaryDir& dir) {
                        // A path that climbs out invalidates the manifest as a whole, so the user
                        // gets the general text and not one naming the file.
                        writePackage(dir, withImagePath("app", "../../../../etc/passwd"));
                    },
                    "Invalid firmware package",
                    "No valid manifest.json found in the selected folder."},
        PackageCase{"EntryIsAbsolute",
                    [](QTemporaryDir& dir) {
                        writePackage(dir, withImagePath("bootloader", "/etc/shadow"));
                    },
                    "Invalid firmware package",
                    "No valid manifest.json found in the selected folder."},
        PackageCase{"ImageLinksOutside",
                    [](QTemporaryDir& dir) {
                        // Here the manifest is valid and names a plain "app.bin"; just following
                        // the link shows that it leads outside. The refusal therefore comes from
                        // the check of the images and names the file.
                        QFile::remove(dir.filePath("app.bin"));
                        QFile::link("/etc/passwd", dir.filePath("app.bin"));
                    },
                    "Invalid firmware package", "Declared file is outside the package: app.bin"},
        PackageCase{
            "ImageIsAFifo",
            [](QTemporaryDir& dir) {
                QFile::remove(dir.filePath("boot_app0.bin"));
                ::mkfifo(QFile::encodeName(dir.filePath("boot_app0.bin")).constData(), 0600);
                // A second fault on purpose: with an image missing as well, the notice must still
                // be the "Invalid" one about the FIFO, which shows that a wrong kind of file takes
                // precedence over an absent one.
                QFile::remove(dir.filePath("partitions.bin"));
            },
            "Invalid firmware package", "Declared file is not a regular file: boot_app0.bin"},
        PackageCase{"BadOffset",
                    [](QTemporaryDir& dir) {
                        QJsonObject manifest = packageManifest();
                        QJsonObject files = manifest["files"].toObject();
                        // P is not a hexadecimal digit. The offset must be refused as a whole and
                        // not read as 0xA up to the first bad character.
                        files["app"] = QJsonObject{{"path", "app.bin"}, {"offset", "0xAPP"}};
                        manifest["files"] = files;
                        writePackage(dir, manifest);
                    },
                    "Invalid firmware package",
                    "No valid manifest.json found in the selected folder."},
        PackageCase{"NoAppEntry",
                    [](QTemporaryDir& dir) { writePackage(dir, withoutImage("app")); },
                    "Firmware package incomplete", "manifest.json is missing a \"app\" entry"},
        PackageCase{"PartitionsFileAbsent",
                    [](QTemporaryDir& dir) { QFile::remove(dir.filePath("partitions.bin")); },
                    "Firmware package incomplete", "Declared file not found: partitions.bin"},
        PackageCase{"BothProblems",
                    [](QTemporaryDir& dir) {
                        // The order matters, since writePackage creates all the images again and
                        // would bring partitions.bin back. The expected text has both problems in
                        // one notice, the absent file ahead of the missing entry.
                        writePackage(dir, withoutImage("app"));
                        QFile::remove(dir.filePath("partitions.bin"));
                    },
                    "Firmware package incomplete",
                    "Declared file not found: partitions.bin\n"
                    "manifest.json is missing a \"app\" entry"}),
    [](const ::testing::TestParamInfo<PackageCase>& info) { return info.param.name; });

// What the chip query finds against what the package is for, when nothing gets flashed.
struct ChipCase {
    const char* name;
    // Placed behind "out " in the tool's script. The line end is spelled as a backslash and an n
    // because the script, not the C++ literal, is to hold the escape.
    const char* queryOutput;
    // Replaces the manifest's target_chip for this case.
    const char* targetChip;
    const char* title;  // of the question or notice the user gets
    // The whole expected text, with %1 standing for the port's path.
    const char* text;
};

// Names the case in test listings, which would otherwise show its bytes.
void PrintTo(const ChipCase& c, std::ostream* os) {
    *os << c.name;
}

class FirmwareChipTest : public FirmwareUpdateTest,
                         public ::testing::WithParamInterface<ChipCase> {};

// No answers are listed, so whichever question comes up is cancelled, and a mismatch gives a
// notice without a question. All the cases thus end the same way: no flashing run, and the port
// open again one second later.
TEST_P(FirmwareChipTest, WithoutTheUsersGoAheadNothingIsFlashedAndThePortReturnsAfterASecond) {
    const ChipCase& c = GetParam();
    QJsonObject manifest = packageManifest();
    manifest["target_chip"] = c.targetChip;
    writePackage(manifest);
    // The query exits with 2 even where it names a chip, so the cases also show that the printed
    // chip line decides and not the exit code.
    tool.script("chip_id", {QString("out ") + c.queryOutput, "exit 2"});

    startAndPick();
    EXPECT_FALSE(model.isPortOpen(port)) << "released for the tool";
    ASSERT_NE(waitingDialog(), nullptr);
    EXPECT_EQ(waitingDialog()->findChild<QLabel*>("connectingText")->text(),
              "Connecting to Cirrex" + kWaitingText);
    // Some cases end in a question and others in a notice, so either one ends the wait. The clock
    // stands still meanwhile, which keeps the one-second check below exact.
    ASSERT_TRUE(
        waitUntil([&] { return !prompter.questions.isEmpty() || !prompter.notices.isEmpty(); }));
    // The waiting dialog has to be gone by the time the user is spoken to, or it would compete
    // with the question.
    EXPECT_EQ(waitingDialog(), nullptr);

    const QString title =
        !prompter.questions.isEmpty() ? prompter.questions[0].title : prompter.notices[0].title;
    const QString text =
        !prompter.questions.isEmpty() ? prompter.questions[0].text : prompter.notices[0].text;
    EXPECT_EQ(title, QLatin1String(c.title));
    EXPECT_EQ(text, QString::fromUtf8(c.text).replace("%1", port));
    expectReopenedAfter(Millis{1000});
    EXPECT_EQ(flashRuns(), 0U);
    // The query names no chip and no baud rate: which chip is there is what it is meant to find
    // out.
    EXPECT_EQ(tool.calls()[0].arguments, (QStringList{"--port", port, "chip_id"}));
}

// Case and hyphens do not count in the comparison: "ESP32-S3" from the tool matches "ESP32S3" in
// the manifest. A known family must match exactly, so an S3 is blocked for "esp32", while a family
// without its own entry, such as ESP32-H2, passes as "esp32". ESP8266EX lies outside the ESP32
// line and is blocked as unrecognized.
INSTANTIATE_TEST_SUITE_P(
    Table, FirmwareChipTest,
    ::testing::Values(
        ChipCase{"MatchingChipAsksToConfirm", "Chip is ESP32-S3 (QFN56)\\n", "ESP32S3",
                 "Confirm Firmware Update",
                 "Cirrex\nFirmware version: 3.2.0\n\nDo you want to proceed?"},
        ChipCase{"AnUnknownEsp32FamilyCountsAsEsp32", "Chip is ESP32-H2 (revision v0.1)\\n",
                 "esp32", "Confirm Firmware Update",
                 "Cirrex\nFirmware version: 3.2.0\n\nDo you want to proceed?"},
        ChipCase{"AnotherBoardIsBlocked", "Chip is ESP32-S3\\n", "esp32",
                 "Wrong firmware for this device",
                 "The connected device looks like Tessaro v3, but this firmware package is for "
                 "Cirrex.\n\nFlashing has been blocked to prevent damaging the device. Please "
                 "select the correct firmware package for this device."},
        ChipCase{"AnotherChipFamilyIsBlocked", "Chip is ESP8266EX\\n", "esp32",
                 "Wrong firmware for this device",
                 "The connected device looks like an unrecognized device, but this firmware "
                 "package is for Cirrex.\n\nFlashing has been blocked to prevent damaging the "
                 "device. Please select the correct firmware package for this device."},
        ChipCase{"NoChipWarns", "A fatal error occurred: Failed to connect\\n", "esp32s3",
                 "Could not detect connected device",
                 "Could not confirm the device on %1. This package is for Cirrex (firmware "
                 "3.2.0).\n\nProceeding without confirming a match is NOT recommended."}),
    [](const ::testing::TestParamInfo<ChipCase>& info) { return info.param.name; });

TEST_F(FirmwareUpdateTest, TheWarningOffersARedWayOnAndTakingItFlashes) {
    // The output has no "Chip is" line, so the query ends without a result and the flow warns
    // instead of going straight to the confirmation.
    tool.script("chip_id", {"out Connecting........_____\\n"});
    prompter.answers["Could not detect connected device"] = true;
    prompter.answers["Confirm Firmware Update"] = true;
    startAndPick();
    ASSERT_TRUE(waitUntil([&] { return flashRuns() == 1; }));
    // Accepting the warning does not replace the normal confirmation: the user is asked twice, and
    // just the first question is marked destructive.
    ASSERT_EQ(prompter.questions.size(), 2);
    EXPECT_EQ(prompter.questions[0].confirmLabel, "Proceed anyway");
    EXPECT_EQ(prompter.questions[0].cancelLabel, "Cancel");
    EXPECT_TRUE(prompter.questions[0].destructive);
    EXPECT_EQ(prompter.questions[1].confirmLabel, "Update");
    EXPECT_FALSE(prompter.questions[1].destructive);
    // The clock has to run here because the port's return waits on virtual time after the tool has
    // ended.
    ASSERT_TRUE(runUntil([&] { return *finished; }));
}

TEST_F(FirmwareUpdateTest, FlashesWithTheFixedCommandLineAndFollowsTheToolsProgress) {
    QJsonObject manifest = packageManifest();
    manifest.remove("display_name");
    writePackage(manifest);
    // Each "wait" holds the tool until the test releases that name, so the dialog can be checked
    // between two outputs. The carriage returns imitate a progress line that rewrites itself, and
    // one such line is split in two to arrive in pieces.
    tool.script("write_flash",
                {"out esptool.py v4.7.0\\nSerial port " + port + "\\n", "err a warning\\n",
                 "wait chip", "out Chip is ESP32-S3 (QFN56) (revision v0.2)\\n", "wait five",
                 "out Writing at 0x00010000... (5 %)\\r", "wait split", "out Writing at 0x0002",
                 "wait rest", "out 0000... (29%)\\r", "wait end",
                 "out \\nHard resetting via RTS pin...\\n", "exit 0"});
    startFlashing();

    EXPECT_EQ(prompter.questions.at(0).text,
              "Tessaro3\nFirmware version: 3.2.0\n\nDo you want to proceed?")
        << "the product stands in for a missing display name";
    // The chip query is the first call, so the flashing run is the last.
    const auto calls = tool.calls();
    const auto& call = calls.back();
    // The images are passed by bare name, which works because the tool runs inside the package
    // folder.
    EXPECT_EQ(call.workingFolder, package.path());
    // The chip name and offsets are the manifest's in normalised form. Its flash_mode, flash_freq
    // and flash_size are not passed on: "dio", "80m" and "8MB" give way to "keep", "keep" and
    // "detect".
    const QStringList expected{"--chip",       "esp32s3",        "--port",       port,
                               "--baud",       "921600",         "--before",     "usb_reset",
                               "--after",      "hard_reset",     "write_flash",  "-z",
                               "--flash_mode", "keep",           "--flash_freq", "keep",
                               "--flash_size", "detect",         "0x0",          "bootloader.bin",
                               "0x8000",       "partitions.bin", "0xe000",       "boot_app0.bin",
                               "0x10000",      "app.bin"};
    EXPECT_EQ(call.arguments, expected);

    // Until the tool has reached the chip only the waiting dialog shows.
    ASSERT_NE(waitingDialog(), nullptr);
    EXPECT_EQ(waitingDialog()->findChild<QLabel*>("connectingText")->text(),
              "Connecting to Tessaro3" + kWaitingText);
    EXPECT_EQ(progressDialog(), nullptr);

    tool.release("chip");
    ASSERT_TRUE(waitUntil([&] { return progressDialog() != nullptr; }));
    // The dialog is deleted during the test. QPointer turns null then, which is what the wait
    // further down looks for; a plain pointer would dangle.
    QPointer<FirmwareUpdateDialog> dialog = progressDialog();
    EXPECT_EQ(waitingDialog(), nullptr);
    // The chip line alone opens the dialog; with no percentage yet it still speaks of connecting.
    EXPECT_EQ(dialog->message(), "Connecting to device...");

    tool.release("five");
    ASSERT_TRUE(waitUntil([&] { return dialog->message() == "Uploading firmware: 5%"; }));
    EXPECT_DOUBLE_EQ(dialog->progress(), 0.05);

    // The percentage arrives cut in two reads.
    tool.release("split");
    // The first piece ends inside the address and has no percentage, so the 29 can be read just
    // from the two joined. This line also has no space before the percent sign, unlike "(5 %)",
    // and both forms must be understood.
    tool.release("rest");
    ASSERT_TRUE(waitUntil([&] { return dialog->message() == "Uploading firmware: 29%"; }));
    EXPECT_EQ(dialog->ring()->centreText(), "29%");
    EXPECT_FALSE(dialog->patienceLabel()->isHidden());

    tool.release("end");
    ASSERT_TRUE(waitUntil([&] { return dialog->isRestarting(); }));
    EXPECT_EQ(dialog->message(), "Restarting device...");
    EXPECT_TRUE(dialog->ring()->isIndeterminate());
    EXPECT_TRUE(log.contains("esptool (stderr): a warning")) << "stderr only goes to the log";

    // The dialog leaves after 2 s with the outcome; the port comes back 4 s after the run.
    time.clock.advance(Millis{2000});
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    EXPECT_EQ(snackTexts(), QStringList{"Firmware update completed!"});
    EXPECT_FALSE(model.isPortOpen(port));
    // The port's 4000 ms count from the end of the run. The dialog's 2000 ms are already gone, so
    // 2000 remain.
    expectReopenedAfter(Millis{2000});
}

// A flashing run that does not succeed, told by the progress dialog and the message bar.
TEST_F(FirmwareUpdateTest, ANonZeroExitCodeIsAFailedUpdate) {
    // The gate keeps the percentage back until the test holds the dialog, so the 37 % arrives in a
    // dialog already being watched.
    tool.script("write_flash", {"out Chip is ESP32-S3\\n", "wait go",
                                "out Writing at 0x00010000... (37 %)\\r", "exit 2"});
    startFlashing();
    ASSERT_TRUE(waitUntil([&] { return progressDialog() != nullptr; }));
    QPointer<FirmwareUpdateDialog> dialog = progressDialog();
    tool.release("go");
    ASSERT_TRUE(waitUntil([&] { return dialog->hasFailed(); }));

    EXPECT_EQ(dialog->message(), "Firmware update failed (exit code 2).");
    EXPECT_DOUBLE_EQ(dialog->ring()->fraction(), 0.37) << "the ring stays where it stopped";
    EXPECT_EQ(dialog->ring()->centreText(), "!");
    EXPECT_TRUE(log.contains("Firmware update failed with exit code 2."));
    time.clock.advance(Millis{2000});
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    // A failure is reported as a lasting notice and a success as a passing message, so the list of
    // messages must stay empty here.
    EXPECT_EQ(noticeTexts(), QStringList{"Firmware update failed (exit code 2)."});
    EXPECT_TRUE(snackTexts().isEmpty());
    expectReopenedAfter(Millis{2000});
}

TEST_F(FirmwareUpdateTest, AToolThatEndsBeforeReachingTheChipFailsWithoutTheProgressDialog) {
    tool.script("write_flash",
                {"out Connecting......\\n", "err A fatal error occurred: timed out\\n", "exit 2"});
    startFlashing();
    ASSERT_TRUE(waitUntil([&] { return !noticeTexts().isEmpty(); }));
    EXPECT_EQ(noticeTexts(), QStringList{"Firmware update failed (exit code 2)."});
    EXPECT_EQ(progressDialog(), nullptr);
    EXPECT_EQ(waitingDialog(), nullptr);
    // No progress dialog has lingered and the clock has not moved since the run ended, so the full
    // 4000 ms are still ahead.
    expectReopenedAfter(Millis{4000});
}

TEST_F(FirmwareUpdateTest, AToolThatHangsIsStoppedAndTheUpdateFails) {
    tool.script("write_flash", {"out Chip is ESP32-S3\\n", "hang"});
    startFlashing();
    ASSERT_TRUE(waitUntil([&] { return progressDialog() != nullptr; }));
    QPointer<FirmwareUpdateDialog> dialog = progressDialog();
    // The dialog appears just after the chip line has been read, so waiting for it first puts the
    // start of the silence before this jump. The whole limit, 300 s as the log text says, then
    // passes in one step.
    time.clock.advance(firmware::kToolSilenceLimit);
    ASSERT_TRUE(waitUntil([&] { return dialog->hasFailed(); }));
    EXPECT_EQ(dialog->message(), "Firmware update failed (esptool stopped responding).");
    EXPECT_TRUE(
        log.contains("Error executing firmware update: esptool printed nothing for 300 s "
                     "and was stopped"));
    time.clock.advance(Millis{2000});
    expectReopenedAfter(Millis{2000});
}

// Pressing "Cancel" ends the tool wherever the update waits, and the board gets its port back
// after the same pause as when the tool ends by itself.
TEST_F(FirmwareUpdateTest, CancelWhileAskingForTheChipEndsTheQueryAndAsksNothing) {
    // The tool prints something and then stays alive, so it is the cancel button and not the end
    // of the process that finishes the query.
    tool.script("chip_id", {"out Connecting....\\n", "hang"});
    startAndPick();
    ASSERT_NE(waitingDialog(), nullptr);
    auto* cancel = waitingDialog()->findChild<QPushButton*>("connectingCancelButton");
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    cancel->click();
    // The tool is a real process and takes real time to end, so the message is awaited and not
    // checked straight after the click.
    ASSERT_TRUE(waitUntil([&] { return !snackTexts().isEmpty(); }));
    EXPECT_EQ(snackTexts(), QStringList{"Firmware update cancelled."});
    EXPECT_EQ(waitingDialog(), nullptr);
    EXPECT_TRUE(prompter.questions.isEmpty());
    EXPECT_TRUE(prompter.notices.isEmpty());
    // One second, as after a query that ends by itself: no flashing run has started.
    expectReopenedAfter(Millis{1000});
    EXPECT_EQ(flashRuns(), 0U);
}

TEST_F(FirmwareUpdateTest, CancelBeforeTheToolReachesTheChipEndsTheFlashing) {
    tool.script("write_flash", {"out Connecting....\\n", "hang"});
    startFlashing();
    ASSERT_NE(waitingDialog(), nullptr);
    waitingDialog()->findChild<QPushButton*>("connectingCancelButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !snackTexts().isEmpty(); }));
    EXPECT_EQ(snackTexts(), QStringList{"Firmware update cancelled."});
    EXPECT_EQ(progressDialog(), nullptr);
    EXPECT_EQ(waitingDialog(), nullptr);
    // Four seconds although the chip was never reached: the longer pause depends on a flashing run
    // having been started, not on how far it got.
    expectReopenedAfter(Millis{4000});
}

TEST_F(FirmwareUpdateTest, CancelDuringTheUploadEndsTheToolAndSaysSo) {
    tool.script("write_flash",
                {"out Chip is ESP32-S3\\n", "out Writing at 0x00010000... (12 %)\\r", "hang"});
    startFlashing();
    ASSERT_TRUE(waitUntil([&] { return progressDialog() != nullptr; }));
    QPointer<FirmwareUpdateDialog> dialog = progressDialog();
    // Waiting for the 12 % fixes the value at which the ring must stop; clicking earlier would
    // leave it open.
    ASSERT_TRUE(waitUntil([&] { return dialog->message() == "Uploading firmware: 12%"; }));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->hasFailed(); }));
    EXPECT_EQ(dialog->message(), "Firmware update cancelled.");
    EXPECT_DOUBLE_EQ(dialog->ring()->fraction(), 0.12) << "the ring stays where it stopped";
    EXPECT_EQ(dialog->ring()->centreText(), "!") << "a board half written is not done";
    time.clock.advance(kFirmwareDialogLinger);
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    // Cancelling is the user's own choice and is told by a passing message, even though the dialog
    // itself shows the failed state.
    EXPECT_EQ(snackTexts(), QStringList{"Firmware update cancelled."});
    // The linger has used up 2000 of the 4000 ms, so the rest is checked here.
    expectReopenedAfter(Millis{2000});
}

TEST_F(FirmwareUpdateTest, AChipQueryWithoutAnswerIsGivenUpAfterItsOwnDeadline) {
    tool.script("chip_id", {"hang"});
    startAndPick();
    ASSERT_NE(waitingDialog(), nullptr);
    // The query has its own limit of 30 s, far below the 300 s of silence allowed to a flashing
    // run.
    time.clock.advance(firmware::kChipQueryTimeLimit);
    ASSERT_TRUE(waitUntil([&] { return !noticeTexts().isEmpty(); }));
    EXPECT_EQ(noticeTexts(),
              QStringList{"Could not ask the board for its chip: esptool did not finish within "
                          "30 s and was stopped"});
    EXPECT_EQ(waitingDialog(), nullptr);
    // A query that was stopped ends the update with a notice. That differs from one that ran and
    // named no chip, after which the user may still choose to proceed.
    EXPECT_TRUE(prompter.questions.isEmpty());
    expectReopenedAfter(Millis{1000});
    EXPECT_EQ(flashRuns(), 0U);
}

// The tool prints a line a minute and never ends: never silent long enough for the silence limit,
// it is stopped by the time limit. It prints each line at the test's go-ahead, so virtual time
// moves only after the line has been read.
TEST_F(FirmwareUpdateTest, AToolThatNeverFinishesIsStoppedAtTheTimeLimit) {
    constexpr Millis kStep{60'000};
    // The limit is 600 s and a step is 60 s, so there are 10 steps.
    const int steps = static_cast<int>(firmware::kToolTimeLimit / kStep);
    QStringList script{"out Chip is ESP32-S3\\n"};
    for (int step = 0; step < steps; ++step) {
        // The step number goes in as the address because the percentage stays at 12: it makes each
        // log line distinct, so the wait below cannot be satisfied by an earlier one.
        script << QString("wait step%1").arg(step)
               << QString("out Writing at 0x%1... (12 %)\\n").arg(step);
    }
    script << "hang";
    tool.script("write_flash", script);
    startFlashing();
    ASSERT_TRUE(waitUntil([&] { return progressDialog() != nullptr; }));
    QPointer<FirmwareUpdateDialog> dialog = progressDialog();
    for (int step = 0; step < steps; ++step) {
        tool.release(QString("step%1").arg(step));
        ASSERT_TRUE(waitUntil(
            [&] { return log.contains(QString("esptool: Writing at 0x%1... (12 %)").arg(step)); }));
        // Checked before the clock moves: at step 9 the run is 540 s old and must still be going.
        // The advance that follows brings it to 600 s, where the limit applies.
        EXPECT_FALSE(dialog->hasFailed()) << "stopped at step " << step;
        time.clock.advance(kStep);
    }
    ASSERT_TRUE(waitUntil([&] { return dialog->hasFailed(); }));
    EXPECT_EQ(dialog->message(), "Firmware update failed (esptool did not finish in time).");
    EXPECT_TRUE(
        log.contains("Error executing firmware update: esptool did not finish within 600 s and "
                     "was stopped"));
    time.clock.advance(kFirmwareDialogLinger);
    expectReopenedAfter(Millis{2000});
}

// What goes wrong before the tool can do its work, and the notice that says why. The tool's
// script is the ordinary one: only the case's change keeps it from running.
struct StartFailureCase {
    using Change = std::function<void(const EsptoolStandIn& tool, QTemporaryDir& package)>;
    const char* name;
    // Empty when the case changes nothing at this point, as is whileAsked; the test checks for
    // that before calling, since calling an empty std::function throws.
    Change before;      // before the update starts
    Change whileAsked;  // while the user reads the question to go ahead
    // The notice, %1 standing for the package folder; a text ending in ": " is followed by the
    // system's reason.
    const char* notice;
    // One second when the flow stops before it tries to flash, four when the start of the flashing
    // tool itself was attempted.
    Millis reopenedAfter;
};

void PrintTo(const StartFailureCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes away the execute permission and leaves the file in place, so the flow gets past its check
// for a missing tool and fails when it tries to start the process.
void makeUnrunnable(const EsptoolStandIn& tool, QTemporaryDir&) {
    QFile::setPermissions(tool.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

class FirmwareStartFailureTest : public FirmwareUpdateTest,
                                 public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(FirmwareStartFailureTest, TheNoticeSaysWhyAndThePortReturns) {
    const StartFailureCase& c = GetParam();
    // Taken before the case's change, which may remove the folder, because the expected notice
    // still has to name it.
    const QString folder = package.path();
    tool.script("write_flash", {"out Chip is ESP32-S3\\n", "exit 0"});
    prompter.answers["Confirm Firmware Update"] = true;
    if (c.before) {
        c.before(tool, package);
    }
    if (c.whileAsked) {
        // The callback runs inside confirm(), after the first package check and before the flow
        // goes on, which is the moment at which a package can change unnoticed.
        prompter.whileAsked = [&](const PromptRequest&) { c.whileAsked(tool, package); };
    }
    startAndPick();
    ASSERT_TRUE(waitUntil([&] { return !noticeTexts().isEmpty(); }));
    ASSERT_EQ(noticeTexts().size(), 1);
    const QString notice = noticeTexts()[0];
    const QString expected = QString::fromUtf8(c.notice).replace("%1", folder);
    if (expected.endsWith(": ")) {
        EXPECT_TRUE(notice.startsWith(expected)) << notice.toStdString();
        // The reason comes from the system and its wording is not fixed, so just its presence is
        // checked. More than three characters must follow the prefix, so closing punctuation alone
        // does not pass for a reason.
        EXPECT_GT(notice.size(), expected.size() + 3) << "without the reason";
    } else {
        EXPECT_EQ(notice, expected) << notice.toStdString();
    }
    EXPECT_TRUE(snackTexts().isEmpty());
    EXPECT_EQ(waitingDialog(), nullptr);
    EXPECT_EQ(progressDialog(), nullptr);
    // The confirmation is answered with yes, so it is the case's change alone that keeps the
    // flashing from running.
    EXPECT_EQ(flashRuns(), 0U);
    expectReopenedAfter(c.reopenedAfter);
}

// A change made before the start hits the chip query, the first use of the tool. One made while
// the question is open hits the step after it, where the package is checked again and the tool
// started a second time.
INSTANTIATE_TEST_SUITE_P(
    Table, FirmwareStartFailureTest,
    ::testing::Values(
        StartFailureCase{"ChipQueryCannotStart",
                         makeUnrunnable,
                         {},
                         "Could not ask the board for its chip: ",
                         Millis{1000}},
        StartFailureCase{"FlashingToolCannotStart",
                         {},
                         makeUnrunnable,
                         "Firmware update failed (esptool could not be started: ",
                         Millis{4000}},
        StartFailureCase{"PackageFolderWentWhileAsking",
                         {},
                         [](const EsptoolStandIn&, QTemporaryDir& package) { package.remove(); },
                         "Firmware update failed: the package folder %1 is no longer there.",
                         Millis{1000}},
        StartFailureCase{"AnImageWentWhileAsking",
                         {},
                         [](const EsptoolStandIn&, QTemporaryDir& package) {
                             // The second check finds what the first could not, and its reason has
                             // the same wording under a different heading.
                             QFile::remove(package.filePath("app.bin"));
                         },
                         "Firmware update failed: the package changed after it was checked.\n"
                         "Declared file not found: app.bin",
                         Millis{1000}}),
    [](const ::testing::TestParamInfo<StartFailureCase>& info) { return info.param.name; });

TEST_F(FirmwareUpdateTest, OnceTheStripIsGoneNothingMoreIsAskedButThePortReturns) {
    tool.script("chip_id", {"wait go", "out Chip is ESP32-S3\\n"});
    // Being a child of context keeps the dialogs within the reach of waitingDialog(), whose search
    // includes nested children.
    auto* strip = new QWidget(&context);
    start({}, strip);
    time.clock.advance(Millis{50});
    ASSERT_NE(waitingDialog(), nullptr);
    // The tool is held at "go", so the strip disappears in the middle of the query. The flow must
    // notice that before it shows its next question, and still has to give the port back.
    delete strip;
    tool.release("go");
    ASSERT_TRUE(waitUntil([&] { return waitingDialog() == nullptr; }));
    EXPECT_TRUE(prompter.questions.isEmpty());
    EXPECT_TRUE(prompter.notices.isEmpty());
    expectReopenedAfter(Millis{1000});
}

// The whole way through the window and a simulated board: "Update" on the board's card, and the
// board identified again afterwards.
TEST(FirmwareUpdateSimTest, TheCardsUpdateReopensTheBoardWhichIdentifiesAgain) {
    // Declared first, so virtual time is in place before the model and the window are built and
    // lasts until both are destroyed.
    ScopedVirtualClock time;
    DeviceModel model;
    MainWindow window(model);
    window.show();
    SimProcess sim({"--seed", "3", "--board", "gen3"});
    const auto boards = sim.boards(1);
    ASSERT_EQ(boards.size(), 1);
    const QString port = boards[0].port;
    // Moves the clock by 10 ms each time it is asked, so it has to be polled for identification to
    // make progress. There is no device info to read until the board is known, hence the null
    // check.
    const auto identified = [&] {
        time.clock.advance(Millis{10});
        const DeviceInfo* info = model.deviceInfoFor(port);
        return info != nullptr && info->isFullyIdentified();
    };
    PendingInit::start(model, port);
    ASSERT_TRUE(waitUntil(identified, 20000));
    // Brings the strip up to date with the model; the cards are read right after such a call here
    // and below.
    window.refreshNow();

    QTemporaryDir package;
    ASSERT_TRUE(writePackage(package, packageManifest()));
    EsptoolStandIn tool;
    tool.script("chip_id", {"out Chip is ESP32-S3\\n"});
    tool.script("write_flash",
                {"out Chip is ESP32-S3\\n", "out Writing at 0x00010000... (100 %)\\n", "exit 0"});
    ScriptedPrompter prompter;
    prompter.folder = package.path();
    prompter.answers["Confirm Firmware Update"] = true;
    // The prompter and the tool's path have to be set before "Update" is triggered, since the flow
    // starts from there.
    window.setPrompter(&prompter);
    window.setEsptoolPath(tool.path());

    const auto cards = window.deviceStrip()->cards();
    ASSERT_EQ(cards.size(), 1U);
    // The entry is picked by its position in the menu; the text check after it catches a change in
    // the order before the wrong action is triggered.
    QAction* update = cards[0]->moreButton()->menu()->actions().at(1);
    ASSERT_EQ(update->text(), "Update");
    update->trigger();

    // Waiting for the port to close first is what gives the later wait its meaning: without it,
    // the identification from before the update would satisfy it at once.
    ASSERT_TRUE(waitUntil([&] {
        time.clock.advance(Millis{10});
        return !model.isPortOpen(port);
    }));
    window.refreshNow();
    EXPECT_TRUE(window.deviceStrip()->cards().empty()) << "the card leaves with the port";
    // These polls also carry the clock through the pause after flashing, so the port reopens and
    // the board is identified within this one wait.
    ASSERT_TRUE(waitUntil(identified, 20000));
    window.refreshNow();
    ASSERT_EQ(window.deviceStrip()->cards().size(), 1U);
    EXPECT_EQ(window.deviceStrip()->cards()[0]->port(), port);
    EXPECT_EQ(sim.commandsOf(port).count("V"), 2) << "identified once per connection";
    const auto calls = tool.calls();
    // The calls include the chip query, so one with write_flash among them is enough to show that
    // the flashing ran.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                            [](const auto& c) { return c.arguments.contains("write_flash"); }));
}

// Through the window: a failed update leaves a notice that outlasts the board's return and its
// message until the user dismisses it, and the ring of a run that failed after writing an image to
// its end does not claim the whole.
TEST(FirmwareUpdateSimTest, AFailureStaysOnScreenUntilDismissed) {
    ScopedVirtualClock time;
    DeviceModel model;
    MainWindow window(model);
    window.resize(kDefaultWindowSize);
    window.show();
    SimProcess sim({"--seed", "3", "--board", "gen3"});
    const auto boards = sim.boards(1);
    ASSERT_EQ(boards.size(), 1);
    const QString port = boards[0].port;
    const auto identified = [&] {
        time.clock.advance(Millis{10});
        const DeviceInfo* info = model.deviceInfoFor(port);
        return info != nullptr && info->isFullyIdentified();
    };
    PendingInit::start(model, port);
    ASSERT_TRUE(waitUntil(identified, 20000));
    window.refreshNow();

    QTemporaryDir package;
    ASSERT_TRUE(writePackage(package, packageManifest()));
    EsptoolStandIn tool;
    tool.script("chip_id", {"out Chip is ESP32-S3\\n"});
    // The tool reports 100 % and waits before it fails, so the test can see the full ring first
    // and then what the failure makes of it.
    tool.script(
        "write_flash",
        {"out Chip is ESP32-S3\\n", "out Writing at 0x00010000... (100 %)\\n", "wait end",
         "err A fatal error occurred: MD5 of file does not match data in flash!\\n", "exit 2"});
    ScriptedPrompter prompter;
    prompter.folder = package.path();
    prompter.answers["Confirm Firmware Update"] = true;
    window.setPrompter(&prompter);
    window.setEsptoolPath(tool.path());
    window.deviceStrip()->cards()[0]->moreButton()->menu()->actions().at(1)->trigger();

    QPointer<FirmwareUpdateDialog> dialog;
    // The dialog does not exist until the clock has passed the settling wait and the tool has
    // named its chip, so each poll moves time on and looks it up again.
    ASSERT_TRUE(waitUntil([&] {
        time.clock.advance(Millis{10});
        dialog = window.findChild<FirmwareUpdateDialog*>("firmwareUpdateDialog");
        return dialog != nullptr && dialog->message() == "Uploading firmware: 100%";
    }));
    tool.release("end");
    // The clock stands still from here, so the failed dialog stays on screen while it is examined.
    ASSERT_TRUE(waitUntil([&] { return dialog->hasFailed(); }));
    EXPECT_EQ(dialog->ring()->centreText(), "!");
    EXPECT_TRUE(dialog->ring()->hasFailed());

    time.clock.advance(kFirmwareDialogLinger);
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    MessageBarHost* bars = window.messageBars();
    const QStringList failure{"Firmware update failed (exit code 2)."};
    EXPECT_EQ(bars->visibleNotices(), failure);

    // The board comes back and says so; its message leaves as usual, the notice stays.
    ASSERT_TRUE(waitUntil(identified, 20000));
    const QString opened = port + " opened successfully!";
    EXPECT_TRUE(bars->visibleMessages().contains(opened));
    // One full display time after the "opened" message was seen, the passing messages must be
    // gone.
    time.clock.advance(Millis{MessageBarHost::kShowMs});
    EXPECT_TRUE(bars->visibleMessages().isEmpty())
        << bars->visibleMessages().join(" | ").toStdString();
    // Twice as many messages as there can be bars: if notices took part in the same displacement,
    // this one would be pushed out.
    for (int i = 0; i < 2 * MessageBarHost::kMaxBars; ++i) {
        model.showSnackBar(QString("message %1").arg(i));
    }
    EXPECT_EQ(bars->visibleNotices(), failure) << "not pushed out by later messages";

    // "Dismiss" is what the pointer meets there, not the page beneath, and it ends the notice.
    auto* dismiss = bars->noticeArea()->findChild<QPushButton*>("messageNoticeDismiss");
    ASSERT_NE(dismiss, nullptr);
    EXPECT_TRUE(dismiss->isVisible());
    // The button's centre is converted to window coordinates and looked up there. Getting the
    // button itself back shows that no other widget lies over it and takes the click.
    EXPECT_EQ(window.childAt(dismiss->mapTo(&window, dismiss->rect().center())), dismiss);
    QTest::mouseClick(dismiss, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return bars->visibleNotices().isEmpty(); }));
}

}  // namespace
}  // namespace pravik::ui
