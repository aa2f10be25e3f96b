#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <qcustomplot.h>

#include <memory>
#include <optional>

#include "alarm/alarm_service.h"
#include "alarms/alarm_panel.h"
#include "alarms/limit_editor.h"
#include "application_shell.h"
#include "device_strip.h"
#include "main_window.h"
#include "navigation.h"
#include "pages/home_page.h"
#include "pages/sensors/sensor_controls.h"
#include "pages/sensors/sensors_page.h"
#include "support/connected_model.h"
#include "support/qt_printers.h"
#include "support/ui_input.h"
#include "widgets/chart_drawing.h"
#include "widgets/device_card.h"
#include "widgets/field_unit.h"
#include "widgets/live_chart.h"

namespace pravik::ui {
namespace {

using alarm::Action;
using alarm::Limit;
using alarm::LimitKey;
using testing::ConnectedModelFixture;
using testing::gen3Of;
using testing::PtyBoard;
using testing::waitUntil;

// A scale extension with a pressure sensor on its first channel, as the board "C41F00" reports it.
const QByteArray kChip = QByteArray("Tessaro v3.2\r\nID=C41F00\r\n") + testing::kScaleChipInventory;

const SeriesKey kPressure{Location(QStringLiteral("SC11")), SensorType::pressure};
const LimitKey kPressureKey{QStringLiteral("C41F00"), kPressure};

// The window as the program makes it (shell, service, window) with one generation-3 board whose
// pressure is on and charted.
class AlarmWindowTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(connect(chip));
        receive(chip.path(), kChip);
        ASSERT_TRUE(model.deviceInfoFor(chip.path())->componentsOverview.has_value());
        time.clock.advance(Millis{2000});
        alarms().setLogFolder(logs.path());
        Gen3Board& gen3 = gen3Of(model, chip.path());
        gen3.switchSensor(kPressure.location, SensorType::pressure, true);
        gen3.setSensorCharted(kPressure.location, SensorType::pressure, true);
        shell.start(std::nullopt);
        window().resize(1280, 800);
        feedPressure({500});
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    alarm::AlarmService& alarms() { return shell.alarms(); }
    MainWindow& window() { return *shell.window(); }
    AlarmPanel& panel() { return *window().alarmPanel(); }
    // The board's card on the home page, which this opens; the page lists its boards on its
    // first refresh.
    DeviceCard& homeCard() {
        window().selectSlot(static_cast<int>(PageSlot::home));
        DeviceCard* card = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            auto* home = qobject_cast<HomePage*>(window().currentPage());
            card = home != nullptr ? home->cardFor(chip.path()) : nullptr;
            return card != nullptr;
        }));
        return *card;
    }

    // Pressure in millibar, as the store keeps it (the board streams bar), one chunk.
    void feedPressure(std::initializer_list<double> millibar) {
        QByteArray chunk;
        for (double value : millibar) {
            chunk += "SC1C1 p=" + QByteArray::number(value / 1000) + "\r\n";
        }
        receive(chip.path(), chunk);
        window().refreshNow();
    }

    SensorsPage& sensorsPage() {
        window().selectSlot(static_cast<int>(PageSlot::sensors));
        auto* page = qobject_cast<SensorsPage*>(window().currentPage());
        EXPECT_NE(page, nullptr);
        if (!page->isBoardExpanded(chip.path(), QStringLiteral("sc1"))) {
            page->toggleBoard(chip.path(), QStringLiteral("sc1"));
        }
        page->refreshNow();
        return *page;
    }

    LimitEditor* clickLimit(SensorsPage& page) {
        LimitButton* button = page.limitButton(chip.path(), kPressure);
        EXPECT_NE(button, nullptr);
        if (button == nullptr) {
            return nullptr;
        }
        EXPECT_TRUE(button->isVisibleTo(&page));
        // A closed editor is deleted later; the one the click opens is the one shown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        button->click();
        return page.findChild<LimitEditor*>();
    }

    PtyBoard chip;
    QTemporaryDir logs;
    ApplicationShell shell{model};
};

TEST_F(AlarmWindowTest, TheSensorsPageEditorSetsTheLimitAndTheChartDrawsIt) {
    SensorsPage& page = sensorsPage();
    LimitEditor* editor = clickLimit(page);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(shownUnit(editor->upperField()), "mbar");
    EXPECT_EQ(shownUnit(editor->holdField()), "sec");

    // Entries that make no limit keep the editor open and say why.
    struct Refused {
        QString lower, upper, hysteresis, hold, reason;
    };
    const Refused refused[] = {
        {"", "", "", "", "Enter a lower bound, an upper bound or both."},
        {"900", "100", "", "", "The lower bound must be below the upper bound."},
        {"", "abc", "", "", "Enter numbers, or leave a bound empty."},
        {"", "1000", "-1", "", "The hysteresis cannot be negative."},
        {"", "1000", "", "90000", "The hold time is 0 to 86400 seconds."},
    };
    for (const Refused& r : refused) {
        editor->lowerField()->setText(r.lower);
        editor->upperField()->setText(r.upper);
        editor->hysteresisField()->setText(r.hysteresis);
        editor->holdField()->setText(r.hold);
        editor->saveButton()->click();
        EXPECT_TRUE(editor->isVisible()) << r.reason.toStdString();
        EXPECT_EQ(editor->errorLabel()->text(), r.reason);
        EXPECT_FALSE(alarms().limit(kPressureKey).has_value());
    }

    editor->lowerField()->setText("10");
    editor->upperField()->setText("1000");
    editor->hysteresisField()->setText("50");
    editor->holdField()->setText("0.5");
    testing::choose(editor->actionChoice(), "Stop this board");
    editor->saveButton()->click();
    Limit expected;
    expected.lower = 10;
    expected.upper = 1000;
    expected.hysteresis = 50;
    expected.hold = Millis{500};
    expected.action = Action::stopBoard;
    ASSERT_EQ(alarms().limit(kPressureKey), expected);

    // The chart draws both bounds on the series' own pane, dashed in its colour.
    page.refreshNow();
    const QStringList keys = page.chart()->seriesKeys();
    ASSERT_EQ(keys.size(), 1);
    const ChartDrawing drawing(*page.chart());
    const auto lines = drawing.boundLines(keys.front());
    ASSERT_EQ(lines.size(), 2);
    const QColor colour = drawing.graphOf(keys.front())->pen().color();
    for (int i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(lines[i]->point1->coords().y(), i == 0 ? 10.0 : 1000.0);
        EXPECT_EQ(lines[i]->pen().style(), Qt::DashLine);
        EXPECT_EQ(lines[i]->pen().color(), colour);
        EXPECT_EQ(lines[i]->clipAxisRect(), drawing.paneOf(keys.front()));
    }
    // Kept in view although the values stay far below the upper bound.
    EXPECT_GE(drawing.paneOf(keys.front())->axis(QCPAxis::atLeft)->range().upper, 1000);
    LimitButton* button = page.limitButton(chip.path(), kPressure);
    EXPECT_TRUE(button->hasLimit());
    EXPECT_TRUE(button->toolTip().contains("above 1000 mbar"));

    // Opened again it shows the limit; "Remove" takes it and its lines away.
    editor = clickLimit(page);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->upperField()->text(), "1000");
    EXPECT_EQ(editor->holdField()->text(), "0.5");
    EXPECT_EQ(editor->actionChoice()->currentText(), "Stop this board");
    ASSERT_NE(editor->removeButton(), nullptr);
    editor->removeButton()->click();
    EXPECT_FALSE(alarms().limit(kPressureKey).has_value());
    page.refreshNow();
    EXPECT_TRUE(drawing.boundLines(keys.front()).isEmpty());
    EXPECT_FALSE(button->hasLimit());
}

// A new limit on a noisy series starts with a hysteresis worked out from its noise, which the
// user can change; an existing limit keeps its own and only shows the proposal.
TEST_F(AlarmWindowTest, TheEditorProposesAHysteresisFromTheRecentNoise) {
    feedPressure({504, 500, 504, 500, 504, 500, 504, 500, 504, 500, 504, 500});
    SensorsPage& page = sensorsPage();
    LimitEditor* editor = clickLimit(page);
    ASSERT_NE(editor, nullptr);
    // Steps of 4 mbar: a noise of 2.83 mbar, three times that rounded up.
    EXPECT_EQ(editor->hysteresisField()->text(), "8.5");
    EXPECT_TRUE(editor->hysteresisSuggestion()->isVisibleTo(editor));
    EXPECT_TRUE(editor->hysteresisSuggestion()->text().contains("8.5 mbar"));
    editor->upperField()->setText("1000");
    editor->hysteresisField()->setText("20");
    editor->saveButton()->click();
    ASSERT_EQ(alarms().limit(kPressureKey).value_or(Limit{}).hysteresis, 20);

    editor = clickLimit(page);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->hysteresisField()->text(), "20");
    EXPECT_TRUE(editor->hysteresisSuggestion()->isVisibleTo(editor));
    editor->reject();
}

TEST_F(AlarmWindowTest, AnAlarmStaysInThePanelTitleAndStripUntilAcknowledged) {
    const QString title = window().windowTitle();
    EXPECT_FALSE(panel().isVisibleTo(&window()));
    Limit limit;
    limit.lower = 100;
    limit.upper = 1000;
    limit.hysteresis = 100;
    alarms().setLimit(kPressureKey, limit);

    // An upper crossing, then the lower bound's.
    feedPressure({1200});
    feedPressure({50});
    ASSERT_EQ(alarms().activeAlarms().size(), 2U);
    EXPECT_TRUE(panel().isVisibleTo(&window()));
    // A further crossing of the upper bound while its alarm waits updates that line in place:
    // nothing moves under the pointer.
    QPushButton* const olderButton = panel().acknowledgeButton(1);
    feedPressure({800, 1300});
    ASSERT_EQ(alarms().activeAlarms().size(), 2U);
    EXPECT_EQ(panel().acknowledgeButton(1), olderButton);
    const QStringList lines = panel().lineTexts();
    ASSERT_EQ(lines.size(), 2);
    // Newest first, with the board, the series, the value against its bound and what was done.
    EXPECT_TRUE(lines[0].contains("50 mbar below 100 mbar")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("1200 mbar above 1000 mbar")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains("crossed 2 times, last at ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains("(1300 mbar)")) << lines[1].toStdString();
    EXPECT_TRUE(lines[0].contains("SC11 · Pressure"));
    EXPECT_TRUE(lines[0].contains(model.displayName(chip.path())));
    EXPECT_TRUE(lines[0].contains("Notified only."));
    EXPECT_EQ(window().windowTitle(), QString::fromUtf8(kAlarmTitlePrefix) + title);
    ASSERT_EQ(window().deviceStrip()->cards().size(), 1U);
    DeviceInfoContainer* card = window().deviceStrip()->cards().front();
    EXPECT_TRUE(card->hasAlarm());
    EXPECT_TRUE(card->alarmBadge()->isVisibleTo(card));
    DeviceCard& onHome = homeCard();
    EXPECT_TRUE(waitUntil([&] { return onHome.showsAlarm(); }));

    // Another page keeps the panel; acknowledging one leaves the other.
    window().selectSlot(static_cast<int>(PageSlot::settings));
    panel().acknowledgeButton(1)->click();
    window().refreshNow();
    EXPECT_TRUE(panel().isVisibleTo(&window()));
    EXPECT_EQ(panel().lineTexts(), QStringList{lines[0]});
    EXPECT_TRUE(card->hasAlarm());

    panel().acknowledgeAllButton()->click();
    window().refreshNow();
    EXPECT_TRUE(alarms().activeAlarms().empty());
    EXPECT_FALSE(panel().isVisibleTo(&window()));
    EXPECT_EQ(window().windowTitle(), title);
    EXPECT_FALSE(card->hasAlarm());
    EXPECT_FALSE(card->alarmBadge()->isVisibleTo(card));

    // The home page's card follows the alarms while it shows.
    DeviceCard& stillOnHome = homeCard();
    EXPECT_TRUE(waitUntil([&] { return !stillOnHome.showsAlarm(); }));
    feedPressure({800, 1250});
    EXPECT_TRUE(waitUntil([&] { return stillOnHome.showsAlarm(); }));
}

TEST_F(AlarmWindowTest, AWindowMadeAfterTheAlarmShowsItToo) {
    Limit limit;
    limit.lower = 100;
    alarms().setLimit(kPressureKey, limit);
    feedPressure({50});
    ASSERT_EQ(alarms().activeAlarms().size(), 1U);
    // A fresh window (as a session load makes) with the title set after it was built.
    MainWindow fresh(model, shell.services());
    fresh.setWindowTitle(QLatin1String(kWindowTitle));
    EXPECT_EQ(fresh.windowTitle(),
              QString::fromUtf8(kAlarmTitlePrefix) + QLatin1String(kWindowTitle));
    EXPECT_TRUE(fresh.alarmPanel()->isVisibleTo(&fresh));
    EXPECT_TRUE(fresh.alarmPanel()->lineTexts().front().contains("50 mbar below 100 mbar"));
}

// The shell hands its service to the session: a save keeps the limits and a load puts them back.
TEST_F(AlarmWindowTest, TheSessionOfTheWindowKeepsTheLimits) {
    Limit limit;
    limit.upper = 1000;
    limit.hold = Millis{2000};
    limit.action = Action::stopAll;
    alarms().setLimit(kPressureKey, limit);
    auto saved = std::make_shared<bool>(false);
    shell.session().save().then([saved] { *saved = true; });
    ASSERT_TRUE(*saved);
    alarms().removeLimit(kPressureKey);

    auto loaded = std::make_shared<std::optional<bool>>();
    shell.session().load().then([loaded](bool ok) { *loaded = ok; });
    for (int i = 0; i < 3000 && !loaded->has_value(); ++i) {
        time.clock.advance(Millis{100});
    }
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ(alarms().limit(kPressureKey), limit);
}

}  // namespace
}  // namespace pravik::ui

namespace pravik::ui {
namespace {

// Three scale extensions whose five sensors measure in five units.
constexpr char kWide[] =
    "Tessaro v3.2\r\nID=C41F07\r\n"
    "OK: EXTs=3\r\n"
    "Base: Drivers=H, Sensors=V\r\n"
    "SC1 Drivers=H|n,Sensors=V|G\r\n"
    "SC2 Drivers=H|n,Sensors=A|C\r\n"
    "SC3 Drivers=H|n,Sensors=v|n\r\n"
    "OK: END\r\n";

// The smallest window with the alarm banner up and five units on the chart: the banner took
// no room from the chart, and no two of the chart's labels overlap or leave the plot.
TEST_F(AlarmWindowTest, TheChartStaysReadableAtTheSmallestSizeWithFiveUnitsAndTheBanner) {
    PtyBoard wide;
    ASSERT_TRUE(connect(wide));
    receive(wide.path(), kWide);
    ASSERT_TRUE(model.deviceInfoFor(wide.path())->componentsOverview.has_value());
    time.clock.advance(Millis{2000});
    Gen3Board& gen3 = gen3Of(model, wide.path());
    const std::pair<const char*, SensorType> sensors[] = {{"SC11", SensorType::flow},
                                                          {"SC12", SensorType::gas},
                                                          {"SC21", SensorType::analog},
                                                          {"SC22", SensorType::co2},
                                                          {"SC31", SensorType::voc}};
    for (const auto& [where, type] : sensors) {
        gen3.switchSensor(Location(QString::fromLatin1(where)), type, true);
    }
    window().resize(1060, 650);
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    SensorsPage& page = sensorsPage();
    for (int i = 0; i < 20; ++i) {
        receive(wide.path(), "SC1C1 V=" + QByteArray::number(10 + i) +
                                 "\r\nSC1C2 G=" + QByteArray::number(200 + i) +
                                 "\r\nSC2C1 A=" + QByteArray::number(3000 + i) +
                                 "\r\nSC2C2 CO2=" + QByteArray::number(400 + i) +
                                 "\r\nSC3C1 VOC=" + QByteArray::number(i) + "\r\n");
        feedPressure({500.0 + i});
        time.clock.advance(Millis{100});
    }
    for (const auto& [where, type] : sensors) {
        gen3.setSensorCharted(Location(QString::fromLatin1(where)), type, true);
    }
    page.refreshNow();
    LiveChart* chart = page.chart();
    const ChartDrawing drawing(*chart);
    ASSERT_GE(drawing.panes().size(), 5) << drawing.paneTitles().join(", ").toStdString();
    QApplication::processEvents();
    // In the page, and where the window puts the page; the page's own entrance slides it within
    // its place for a moment and is no move of the chart.
    const auto placed = [&] {
        return QRect(
            chart->mapTo(&page, QPoint(0, 0)) + page.parentWidget()->mapTo(&window(), QPoint(0, 0)),
            chart->size());
    };
    // Where the chart is once the window's layout has settled: the same twice running.
    const auto settled = [&] {
        QRect last;
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents();
            const QRect now = placed();
            const bool same = now == last;
            last = now;
            return same;
        }));
        return last;
    };
    const QRect before = settled();

    Limit limit;
    limit.upper = 1000;
    limit.action = Action::notify;
    alarms().setLimit(kPressureKey, limit);
    feedPressure({1200});
    window().refreshNow();
    QApplication::processEvents();
    ASSERT_TRUE(panel().isVisibleTo(&window()));
    EXPECT_EQ(settled(), before) << "the banner moved the chart";
    EXPECT_EQ(panel().height(), AlarmPanel::lineHeight());

    chart->plot()->replot();
    const auto rects = drawing.labelRects();
    const QRect plot = chart->plot()->rect();
    for (qsizetype i = 0; i < rects.size(); ++i) {
        EXPECT_TRUE(plot.contains(rects[i].second)) << rects[i].first.toStdString();
        for (qsizetype j = i + 1; j < rects.size(); ++j) {
            EXPECT_FALSE(rects[i].second.intersects(rects[j].second))
                << rects[i].first.toStdString() << " overlaps " << rects[j].first.toStdString();
        }
    }
    for (QCPAxisRect* pane : drawing.panes()) {
        EXPECT_GE(pane->outerRect().height(), LiveChart::kMinPaneHeight);
    }
    QSet<int> rows;
    for (const QString& key : chart->seriesKeys()) {
        if (drawing.legendEntry(key)->isVisible()) {
            rows.insert(drawing.legendEntry(key)->y());
        }
    }
    EXPECT_LE(rows.size(), 2);
}

}  // namespace
}  // namespace pravik::ui
