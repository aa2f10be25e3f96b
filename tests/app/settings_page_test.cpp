/*
 * Drives the settings page with mouse clicks and key presses and compares what a control shows,
 * what the model's preferences hold and what the preference store gives back. Tests open the page
 * through the fixture; a change made directly on the model reaches the controls with the page's
 * coalesced refresh, so settle() comes before looking at them. Time is the fixture's virtual
 * clock, moved by hand for the gaps between taps and for the logger's last tick. The fixture also
 * collects snack bar texts, which tell how often revealing the developer card was announced.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include "build_info.h"
#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "pages/page_registry.h"
#include "pages/settings/serial_monitor.h"
#include "pages/settings/settings_page.h"
#include "platform/preferences.h"
#include "support/connected_model.h"
#include "support/log_capture.h"
#include "theme.h"
#include "widgets/refresh_scheduler.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {
namespace {

using testing::ConnectedModelFixture;
using testing::LogCapture;
using testing::waitUntil;

// Asks the store and not the model's Preferences, so a setter that changed only the value in
// memory would not pass for one that saved it.
QVariant stored(const char* key) {
    return prefs::open()->value(QLatin1String(key));
}

// A settings page on a model with virtual time; the fixture switches developer mode on, the
// page starts from the stored preferences' defaults otherwise.
class SettingsPageTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    // The fixture base is constructed first, so this body runs after it has switched developer
    // mode on and has the last word.
    SettingsPageTest() { model.preferences().setDevModeEnabled(false); }

    // The caller owns the page. Focus checks and typed keys need an active window, hence the wait;
    // a failed wait is reported but does not stop the test.
    std::unique_ptr<SettingsPage> openPage() {
        auto page = std::make_unique<SettingsPage>(model);
        page->resize(900, 1000);
        page->show();
        page->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        return page;
    }
    // Lets the page's coalesced refresh run.
    static void settle(const SettingsPage& page) {
        // Looks among direct children only, so a scheduler inside a nested widget is not taken for
        // the page's own. The pointer is not checked: the page must keep its scheduler as a direct
        // child.
        waitUntil([&] {
            return !page.findChild<RefreshScheduler*>({}, Qt::FindDirectChildrenOnly)->isPending();
        });
    }
    static void tapVersion(SettingsPage& page) {
        QTest::mouseClick(page.versionLabel(), Qt::LeftButton);
    }
    // Counts exact matches since the last snackBars.clear(), so a test clears first to count only
    // its own announcements.
    [[nodiscard]] int unlockMessages() const {
        return static_cast<int>(snackTexts().count(QString::fromLatin1(kDevSectionUnlocked)));
    }
};

// The cases share one page and build on each other: a refused entry must leave the value of the
// last accepted one. So "abc" expects the 600 that "9999" was limited to, and "12.5" and the empty
// text expect the 45 before them. Reordering the cases changes what they must expect.
TEST_F(SettingsPageTest, ChartWindowEntriesAreLimitedAndTextThatIsNoWholeNumberIsUndone) {
    auto page = openPage();
    QLineEdit* field = page->chartWindowField();
    EXPECT_EQ(field->text(), "66");
    struct Case {
        QString typed;
        int expected;
        bool stores;
    };
    // The accepted range is 10 to 600: 5 and -3 are raised to 10, 9999 is lowered to 600, and
    // blanks around 45 are dropped.
    const Case cases[] = {
        {"5", 10, true},    {"9999", 600, true},        {"abc", 600, false},
        {" 45 ", 45, true}, {"12.5", 45, false},        {"", 45, false},
        {"-3", 10, true},   {"99999999999", 600, true},  // beyond any int: still just the longest
                                                         // window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Taken before typing, so that a refused entry can be shown to leave the store as it was,
        // whatever the earlier cases saved.
        const QVariant before = stored(prefs::kChartTimeWindowSeconds);
        QSignalSpy notified(&model.preferences(), &Preferences::changed);
        LogCapture log;
        field->setFocus();
        // Without clearing, the keys would be added to the number already shown. For the empty
        // case nothing is typed and Return submits the cleared field.
        field->clear();
        QTest::keyClicks(field, c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(model.preferences().chartTimeWindowSeconds(), c.expected);
        EXPECT_EQ(field->text(), QString::number(c.expected));
        // An accepted entry is stored as limited, not as typed, and the field gives up the focus.
        if (c.stores) {
            EXPECT_EQ(stored(prefs::kChartTimeWindowSeconds).toInt(), c.expected);
            EXPECT_FALSE(field->hasFocus());
        } else {
            // A refused entry must not even announce a change: no signal, the same stored value,
            // and one log line that quotes the text as typed.
            EXPECT_EQ(notified.count(), 0);
            EXPECT_EQ(stored(prefs::kChartTimeWindowSeconds), before);
            EXPECT_TRUE(log.contains(
                QStringLiteral("Invalid input for Chart time window: \"%1\"").arg(c.typed)));
        }
    }
}

// A refresh must not overwrite a half-typed number, and leaving the field drops that text instead
// of taking it over. The numbers tell the two apart: a 4 that was taken over would be limited to
// 10, while the field and the model both end at 90.
TEST_F(SettingsPageTest, TextBeingTypedIsLeftAloneUntilTheFieldIsLeft) {
    auto page = openPage();
    QLineEdit* field = page->chartWindowField();
    field->setFocus();
    // Stops here if the focus did not arrive, because the rest only has meaning while the field is
    // being edited.
    ASSERT_TRUE(field->hasFocus());
    field->clear();
    QTest::keyClicks(field, "4");
    model.preferences().setChartTimeWindowSeconds(90);
    settle(*page);
    EXPECT_EQ(field->text(), "4");

    page->setFocus();
    settle(*page);
    EXPECT_EQ(field->text(), "90");
    EXPECT_EQ(model.preferences().chartTimeWindowSeconds(), 90);
}

// Each two-way choice shows which side is chosen, in the program's look: the chosen segment is
// filled, the other is not, whatever the control is named.
TEST_F(SettingsPageTest, EveryTwoWayChoiceShowsWhichSideIsChosen) {
    // The fill colour compared below comes from the program's theme, so it is applied before the
    // page is opened.
    applyCoosTheme(*qApp);
    auto page = openPage();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    const auto segments = page->findChildren<QPushButton*>(QStringLiteral("segment"));
    ASSERT_EQ(segments.size(), 4);  // time axis, decimal separator
    for (QPushButton* segment : segments) {
        // Beside the text, where only the background shows.
        const QColor fill = segment->grab().toImage().pixelColor(3, segment->height() / 2);
        const bool chosen = segment->property("selected").toBool();
        // Compares two truths, so it fails both for a chosen segment without the accent colour and
        // for an unchosen one that has it.
        EXPECT_EQ(fill == QColor::fromRgba(tokens::kAccent), chosen)
            << segment->text().toStdString() << " " << fill.name().toStdString();
    }
    // The application object is shared by the tests that follow, which would otherwise be drawn
    // with this style sheet.
    qApp->setStyleSheet(QString());
}

TEST_F(SettingsPageTest, ControlsStoreThroughTheModelAndShowChangesMadeElsewhere) {
    auto page = openPage();
    // Finds the button by its text at every call and gives null when there is none, so both texts
    // are asserted once before the results are used.
    auto segment = [&](const QString& text) {
        for (auto* button : page->findChildren<QPushButton*>(QStringLiteral("segment"))) {
            if (button->text() == text) {
                return button;
            }
        }
        return static_cast<QPushButton*>(nullptr);
    };
    ASSERT_NE(segment("1,23"), nullptr);
    ASSERT_NE(segment("1.23"), nullptr);
    EXPECT_TRUE(segment("1,23")->property("selected").toBool());
    EXPECT_FALSE(segment("1.23")->property("selected").toBool());
    EXPECT_EQ(page->delimiterBox()->currentText(), "Semicolon (;)");

    QTest::mouseClick(segment("1.23"), Qt::LeftButton);
    EXPECT_EQ(model.preferences().decimalSeparator(), ".");
    EXPECT_EQ(stored(prefs::kDecimalSeparator).toString(), ".");

    QComboBox* delimiter = page->delimiterBox();
    const QStringList entries{delimiter->itemText(0), delimiter->itemText(1),
                              delimiter->itemText(2)};
    EXPECT_EQ(entries, (QStringList{"Semicolon (;)", "Comma (,)", "Tab"}));
    // End picks the last of the three entries, "Tab"; what is stored is the tab character, not the
    // entry's label.
    delimiter->setFocus();
    QTest::keyClick(delimiter, Qt::Key_End);  // a user's choice: activated, not a refresh
    EXPECT_EQ(model.preferences().csvDelimiter(), "\t");
    EXPECT_EQ(stored(prefs::kCsvDelimiter).toString(), "\t");

    struct SwitchCase {
        const char* label;
        bool (Preferences::*field)() const;
        const char* key;
    };
    const SwitchCase switches[] = {
        {"Collapse navigation by default", &Preferences::navCollapsedByDefault,
         prefs::kNavCollapsedByDefault},
        {"Remember window size", &Preferences::rememberWindowSize, prefs::kRememberWindowSize},
        {"Debug output", &Preferences::debugOutput, prefs::kDebugOutput},
        {"Reconnect boards that come back", &Preferences::reconnectReturningBoards,
         prefs::kReconnectReturningBoards},
    };
    for (const SwitchCase& s : switches) {
        SCOPED_TRACE(s.label);
        ToggleSwitch* toggle = page->switchFor(s.label);
        ASSERT_NE(toggle, nullptr);
        // Each switch is tested against its own starting value, so the loop holds whichever way a
        // preference's default is set.
        const bool before = (model.preferences().*s.field)();
        EXPECT_EQ(toggle->isChecked(), before);
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_EQ((model.preferences().*s.field)(), !before);
        EXPECT_EQ(stored(s.key).toBool(), !before);
    }

    // Changes from elsewhere (a restart, another view) reach the controls.
    model.preferences().setDecimalSeparator(",");
    // Both format choices were moved away from the comma above, to "." and tab, so these two
    // controls have to change to pass the checks below.
    model.preferences().setCsvDelimiter(",");
    model.preferences().setRememberWindowSize(true);
    model.preferences().setReconnectReturningBoards(true);
    settle(*page);
    EXPECT_TRUE(segment("1,23")->property("selected").toBool());
    EXPECT_FALSE(segment("1.23")->property("selected").toBool());
    EXPECT_EQ(delimiter->currentText(), "Comma (,)");
    EXPECT_TRUE(page->switchFor("Remember window size")->isChecked());
    EXPECT_TRUE(page->switchFor("Reconnect boards that come back")->isChecked());
}

// isVisible() is true only when the parents are shown too, which openPage() sees to.
TEST_F(SettingsPageTest, WhileALogIsWrittenTheFormatFieldsSayTheyApplyToTheNextRun) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto page = openPage();
    QLabel* note = page->runNote();
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());

    model.csvLogger().start(dir.filePath("run.csv"), "2");
    ASSERT_TRUE(model.csvLogger().isWriting());
    settle(*page);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "A log is being written: a change here applies to the next run.");
    // The note sits in the card of the fields it speaks of.
    EXPECT_TRUE(note->parentWidget()->isAncestorOf(page->delimiterBox()));

    // Still true after "Stop" until the run has closed its file at its next tick.
    model.csvLogger().stop();
    settle(*page);
    EXPECT_TRUE(note->isVisible());
    // The closing tick waits for virtual time, so the note is certain to be still there before
    // this step.
    time.clock.advance(Millis{2000});
    settle(*page);
    EXPECT_FALSE(note->isVisible());
}

// What --version prints after the program's name, so that a lab's report names the exact build.
TEST_F(SettingsPageTest, TheVersionNamesTheSourceRevision) {
    const auto page = openPage();
    EXPECT_EQ(page->versionLabel()->text(),
              QStringLiteral("App Version: ") + versionWithRevision());
    // The comparison above has versionWithRevision() on both sides and would not notice if it lost
    // the revision; this check does.
    EXPECT_TRUE(page->versionLabel()->text().contains(QStringLiteral(" (revision ")));
}

// A gap of exactly 2000 ms still continues the count and 2001 ms starts it again at 1. Four quick
// taps and then a pause of 3000 ms therefore end at 1, while a fifth tap in time reveals the card
// and sets the count back to 0.
TEST_F(SettingsPageTest, FiveTapsEachWithinTwoSecondsRevealTheDeveloperCardOnce) {
    struct Case {
        const char* name;
        std::vector<int> gapsMs;  // before each tap after the first
        bool reveals;
        int count;  // taps counted afterwards
    };
    const Case cases[] = {
        {"four quick taps", {100, 100, 100}, false, 4},
        {"five quick taps", {100, 100, 100, 100}, true, 0},
        {"gaps of exactly two seconds", {2000, 2000, 2000, 2000}, true, 0},
        {"a pause of three seconds starts again", {100, 100, 100, 3000}, false, 1},
        {"a pause just over two seconds starts again", {100, 100, 100, 2001}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snackBars.clear();
        // A new page for each case starts with no taps counted and the card hidden.
        auto page = openPage();
        tapVersion(*page);
        for (int gap : c.gapsMs) {
            time.clock.advance(Millis{gap});
            tapVersion(*page);
        }
        EXPECT_EQ(page->devSectionShown(), c.reveals);
        // The card is not merely hidden before the reveal: it does not exist, and the accessor
        // gives null.
        EXPECT_EQ(page->developerCard() != nullptr, c.reveals);
        EXPECT_EQ(page->versionTapCount(), c.count);
        EXPECT_EQ(unlockMessages(), c.reveals ? 1 : 0);
        // Longer than the two seconds allowed between taps, so the next case's first tap cannot
        // continue this burst.
        time.clock.advance(Millis{5000});
    }

    // Once revealed, neither another burst nor the key chord tells again.
    auto page = openPage();
    snackBars.clear();
    // Ten taps and then the chord: the card could be announced three times, and one message is
    // expected.
    for (int burst = 0; burst < 2; ++burst) {
        for (int tap = 0; tap < 5; ++tap) {
            tapVersion(*page);
        }
    }
    QTest::keyClick(page.get(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(page->devSectionShown());
    EXPECT_EQ(unlockMessages(), 1);
}

TEST_F(SettingsPageTest, OnlyControlShiftDRevealsTheDeveloperCardWhereverTheFocusIs) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool fromField;
        bool reveals;
    };
    const Case cases[] = {
        {"the chord on the page", Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, false, true},
        {"the chord in the chart field", Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, true,
         true},
        {"control alone", Qt::Key_D, Qt::ControlModifier, false, false},
        {"shift alone", Qt::Key_D, Qt::ShiftModifier, false, false},
        {"another letter", Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snackBars.clear();
        auto page = openPage();
        EXPECT_TRUE(page->hasFocus());
        QWidget* target = page.get();
        // The key goes straight to the widget named, so the target has to move along with the
        // focus.
        if (c.fromField) {
            page->chartWindowField()->setFocus();
            target = page->chartWindowField();
        }
        QTest::keyClick(target, c.key, c.modifiers);
        EXPECT_EQ(page->devSectionShown(), c.reveals);
        EXPECT_EQ(unlockMessages(), c.reveals ? 1 : 0);
    }
    // A key released on its own does nothing either.
    auto page = openPage();
    QTest::keyRelease(page.get(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(page->devSectionShown());
}

TEST_F(SettingsPageTest, TheDeveloperCardShowsTheMonitorOnlyInDeveloperModeAndOnlyOnThisPage) {
    auto page = openPage();
    // Reveals the card directly; taps and chord have tests of their own.
    page->unlockDevModeSection();
    ASSERT_NE(page->developerCard(), nullptr);
    ToggleSwitch* devMode = page->switchFor("Developer mode");
    ASSERT_NE(devMode, nullptr);
    EXPECT_FALSE(devMode->isChecked());
    // The switch and the monitor already exist while developer mode is off and are only hidden.
    // isVisibleTo() asks whether they would show if the page did.
    EXPECT_FALSE(page->switchFor("Show timestamps")->isVisibleTo(page.get()));
    EXPECT_FALSE(page->serialMonitor()->isVisibleTo(page.get()));

    QTest::mouseClick(devMode, Qt::LeftButton);
    EXPECT_TRUE(model.preferences().devModeEnabled());
    EXPECT_TRUE(stored(prefs::kDevModeEnabled).toBool());
    // The preference changes with the click itself, but the monitor appears only with the refresh.
    settle(*page);
    EXPECT_TRUE(page->switchFor("Show timestamps")->isVisibleTo(page.get()));
    EXPECT_TRUE(page->serialMonitor()->isVisibleTo(page.get()));

    ToggleSwitch* timestamps = page->switchFor("Show timestamps");
    EXPECT_TRUE(timestamps->isChecked());
    QTest::mouseClick(timestamps, Qt::LeftButton);
    EXPECT_FALSE(model.preferences().showSerialTimestamps());
    EXPECT_FALSE(stored(prefs::kShowSerialTimestamps).toBool());

    // A new page, as after coming back to it, starts hidden though developer mode stays on.
    page = openPage();
    // The reveal belongs to one page, developer mode to the preferences. devMode and timestamps
    // pointed into the page just replaced and must not be used from here on.
    EXPECT_FALSE(page->devSectionShown());
    EXPECT_EQ(page->developerCard(), nullptr);
    EXPECT_EQ(page->switchFor("Developer mode"), nullptr);
    EXPECT_TRUE(model.preferences().devModeEnabled());
}

TEST_F(SettingsPageTest, TheRegistryBuildsTheSettingsPageForItsSlot) {
    const PageChoice choice = choosePage(PageSlot::settings, model);
    std::unique_ptr<QWidget> page(createPage(model, choice));
    // The cast gives null for any other kind of page, so this checks the type that was built and
    // not only that something was.
    EXPECT_NE(qobject_cast<SettingsPage*>(page.get()), nullptr);
}

}  // namespace
}  // namespace pravik::ui
