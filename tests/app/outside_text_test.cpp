#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <memory>
#include <set>

#include "connect_menu.h"
#include "dialog_prompter.h"
#include "firmware/firmware_progress.h"
#include "firmware_update_dialog.h"
#include "main_window.h"
#include "message_bar.h"
#include "navigation.h"
#include "pages/settings/settings_page.h"
#include "support/connected_model.h"
#include "widgets/elided_label.h"
#include "widgets/refresh_scheduler.h"

namespace pravik::ui {
namespace {

using testing::ConnectedModelFixture;
using testing::inventoryBlock;
using testing::PtyBoard;
using testing::waitUntil;

// What a hostile board or file would put where a name goes: markup that would show bold text
// and load a local picture, and close to 4 KiB (as much as one line from a board may hold)
// without a single blank to wrap at.
const QString kMarkup = QStringLiteral("<b>x</b><img src=\"/etc/xpng\">");
const QString kLong = QStringLiteral("ID") + QString(4000, QLatin1Char('W'));

// Whether the label renders its text as markup.
bool rendersMarkup(const QLabel& label) {
    return label.textFormat() == Qt::RichText ||
           (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
}

// Every visible label of the window and its dialogs: none renders the outside text as markup,
// none reaches past the right edge of its window. Returns the names of the labels that carry
// the outside text, so the caller can tell that the walk saw them at all.
std::set<QString> checkLabels(const QWidget& top, const QString& where) {
    std::set<QString> carriers;
    for (const QLabel* label : top.findChildren<QLabel*>()) {
        if (!label->isVisible()) {
            continue;
        }
        const auto* elided = qobject_cast<const ElidedLabel*>(label);
        const QString whole = elided != nullptr ? elided->fullText() : label->text();
        const bool carries =
            whole.contains(QLatin1String("<img")) || whole.contains(QLatin1String("WWWWWWWWWW"));
        if (carries) {
            carriers.insert(label->objectName());
            EXPECT_FALSE(rendersMarkup(*label))
                << where.toStdString() << ": " << label->objectName().toStdString()
                << " shows markup";
        }
        const int right = label->mapTo(&top, QPoint(label->width(), 0)).x();
        EXPECT_LE(right, top.width())
            << where.toStdString() << ": " << label->objectName().toStdString() << " ("
            << label->text().left(40).toStdString() << ") reaches past the window";
    }
    return carriers;
}

class OutsideTextTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    void SetUp() override {
        window.resize(kDefaultWindowSize);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Brings the board up with the given firmware version, ID and name, as a board that reports
    // them would.
    void identify(PtyBoard& board, const QByteArray& versionLine, const QByteArray& rest,
                  const QString& firmware, const QString& id, const QString& name) {
        ASSERT_TRUE(connect(board));
        receive(board.path(), versionLine + firmware.toUtf8() + "\r\n" + rest);
        receive(board.path(), "ID=" + id.toUtf8() + "\r\n");
        model.renameDevice(board.path(), name);
        const DeviceInfo* info = model.deviceInfoFor(board.path());
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->firmwareVersion, firmware);
        ASSERT_EQ(info->deviceId.value_or(QString()), id);
        ASSERT_EQ(info->customName, name);
    }

    // Runs the pending refreshes and the layouts they asked for.
    void settle() {
        window.refreshNow();
        const auto schedulers = window.findChildren<RefreshScheduler*>();
        ASSERT_TRUE(waitUntil([&] {
            return std::none_of(schedulers.begin(), schedulers.end(),
                                [](const RefreshScheduler* s) { return s->isPending(); });
        }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }

    MainWindow window{model};
};

TEST_F(OutsideTextTest, BoardTextsArePlainAndNeverWiderThanTheWindowOnAnyPage) {
    PtyBoard gen2;
    PtyBoard gen3;
    // One board with markup in every text, the other with 4 KiB in every text; a version line
    // cannot hold a point after the generation's, so the markup's picture has none.
    identify(gen2, "Tessaro v2.", "Driver:4HD\r\n", kMarkup, kMarkup, kMarkup);
    identify(gen3, "Tessaro v3.",
             inventoryBlock({"OK: EXTs=3", "Base: Drivers=L|H, Sensors=V|p",
                             "SC1 Drivers=L|H|D|n, Sensors=V|n|p|n", "SW1 Sockets=1|0|1|1",
                             "SE1 Sensors=V,p|n", "OK: END"}),
             kLong, kLong, kLong);
    const QSize size = window.size();

    std::set<QString> carriers;
    for (const PtyBoard* board : {&gen2, &gen3}) {
        model.setSelectedPort(board->path());
        for (const PageSlot slot : {PageSlot::home, PageSlot::pumps, PageSlot::valves,
                                    PageSlot::sensors, PageSlot::closedLoop, PageSlot::settings}) {
            window.selectSlot(static_cast<int>(slot));
            settle();
            if (auto* settings = qobject_cast<SettingsPage*>(window.currentPage())) {
                // The developer card's serial monitor lists every board by name.
                QTest::keyClick(settings, SettingsPage::kDevModeKey,
                                Qt::ControlModifier | Qt::ShiftModifier);
                settle();
            }
            const QString where =
                QStringLiteral("%1, page %2").arg(board->path()).arg(static_cast<int>(slot));
            carriers.merge(checkLabels(window, where));
            EXPECT_EQ(window.size(), size) << where.toStdString();
        }
    }
    // The walk saw the places that name a board: the strip, the home page's cards and their
    // badges, the sensors page's board headers.
    for (const char* name :
         {"deviceName", "deviceCardName", "deviceCardBadge", "sensorBoardName"}) {
        EXPECT_TRUE(carriers.contains(QString::fromLatin1(name))) << name;
    }

    // The message bar, the dialogs of a firmware update and the prompter quote names and paths.
    for (const QString& text : {kMarkup, kLong}) {
        model.showSnackBar(QStringLiteral("Could not open ") + text);
        QPointer<QDialog> waiting = showConnectingDialog(&window, text, {}, {});
        firmware::FirmwareProgress progress;
        QPointer<FirmwareUpdateDialog> flashing =
            showFirmwareUpdateDialog(&window, progress, model);
        progress.end(QStringLiteral("Firmware update failed: ") + text);
        DialogPrompter prompter;
        prompter.setParentWidget(&window);
        auto answered = std::make_shared<bool>(false);
        prompter
            .confirm(PromptRequest{text, QStringLiteral("Overwrite %1?").arg(text),
                                   QStringLiteral("Overwrite"), QStringLiteral("Cancel")})
            .then([answered](bool) { *answered = true; });
        settle();
        ASSERT_TRUE(waitUntil([&] {
            const auto dialogs = window.findChildren<QDialog*>();
            return std::count_if(dialogs.begin(), dialogs.end(),
                                 [](const QDialog* d) { return d->isVisible(); }) == 3;
        }));
        checkLabels(window, QStringLiteral("message bar"));
        for (QDialog* dialog : window.findChildren<QDialog*>()) {
            if (dialog->isVisible()) {
                const auto seen = checkLabels(*dialog, dialog->objectName());
                EXPECT_FALSE(seen.empty()) << dialog->objectName().toStdString();
                EXPECT_LE(dialog->width(), window.width()) << dialog->objectName().toStdString();
            }
        }
        delete waiting;
        delete flashing;
        for (QDialog* dialog : window.findChildren<QDialog*>()) {
            dialog->reject();
        }
        EXPECT_TRUE(waitUntil([&] { return *answered; }));
    }
}

}  // namespace
}  // namespace pravik::ui
