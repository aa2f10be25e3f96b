#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

#include "link/commands.h"
#include "main_window.h"
#include "model/device_model.h"
#include "navigation.h"
#include "support/connected_model.h"
#include "support/qt_printers.h"
#include "support/sim_process.h"
#include "support/window_boards.h"
#include "wheel_guard.h"

namespace pravik::ui {
namespace {

using testing::boardOf;
using testing::connectBoards;
using testing::showEverySection;
using testing::SimProcess;
using testing::waitUntil;

// What the wheel could change: every kind of value control, but not the scroll bars.
bool isValueControl(QWidget* widget) {
    return qobject_cast<QScrollBar*>(widget) == nullptr &&
           (qobject_cast<QComboBox*>(widget) != nullptr ||
            qobject_cast<QAbstractSpinBox*>(widget) != nullptr ||
            qobject_cast<QAbstractSlider*>(widget) != nullptr);
}

QVariant valueOf(QWidget* control) {
    if (auto* choice = qobject_cast<QComboBox*>(control)) {
        return choice->currentIndex();
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
        return spin->text();
    }
    return qobject_cast<QAbstractSlider*>(control)->value();
}

QScrollArea* scrollAreaAround(QWidget* widget) {
    for (QWidget* parent = widget->parentWidget(); parent != nullptr;
         parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(parent)) {
            return area;
        }
    }
    return nullptr;
}

// Turns the wheel by notches (up positive) with the pointer over the middle of widget, the way the
// window system delivers it: to whatever is topmost there, climbing its parents until one takes
// it. Returns what was under the pointer.
QWidget* turnWheelOver(QWidget* widget, int notches) {
    QWidget* window = widget->window();
    const QPoint inWindow = widget->mapTo(window, widget->rect().center());
    QWidget* hit = window->childAt(inWindow);
    if (hit == nullptr) {
        hit = window;
    }
    const QPointF local = hit->mapFrom(window, inWindow);
    QWheelEvent wheel(local, hit->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::instance()->notify(hit, &wheel);
    return hit;
}

// The whole window with a board of each generation from the simulator, on virtual time so that
// every delayed send (the slider throttle, the flow-control type) can be waited out.
class WheelGuardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The smallest window, where most pages scroll.
        window.resize(kMinimumWindowSize);
        window.show();
        model.preferences().setDevModeEnabled(true);
        sim = std::make_unique<SimProcess>(
            QStringList{"--seed", "5", "--board", "gen2:4HD", "--board", "gen3"});
        ports = connectBoards(model, time.clock, *sim, 2);
        ASSERT_EQ(ports.size(), 2);
        gen3Port = boardOf(model, ports[0]).gen3() != nullptr ? ports[0] : ports[1];
    }

    void show(const QString& port, PageSlot slot) { showEverySection(window, model, port, slot); }

    // Lets every delayed send go out, then sends each board an empty line and waits for it:
    // whatever was sent before has reached the board by then, as a port keeps the order of its
    // lines. The program sends an empty line only while identifying, so the marker cannot be
    // mistaken for a command of its own still on its way (the LED of a newly selected board was).
    // Returns how many lines each board has received, the marker included.
    QList<qsizetype> settle() {
        time.clock.advance(Millis{1000});
        QList<qsizetype> counts;
        for (const QString& port : ports) {
            const qsizetype before = sim->commandsOf(port).size();
            EXPECT_TRUE(model.sendCommand(port, QLatin1String(cmd::kEmpty)));
            qsizetype at = -1;
            EXPECT_TRUE(waitUntil([&] {
                const QStringList received = sim->commandsOf(port);
                for (at = received.size() - 1; at >= before; --at) {
                    if (received[at].trimmed().isEmpty()) {
                        return true;
                    }
                }
                return false;
            }));
            counts << at + 1;
        }
        return counts;
    }
    // What the boards received between an earlier settle and a new one, markers left out.
    QStringList sentSince(const QList<qsizetype>& since) {
        const QList<qsizetype> now = settle();
        QStringList sent;
        for (qsizetype i = 0; i < ports.size(); ++i) {
            for (const QString& line :
                 sim->commandsOf(ports[i]).mid(since[i], now[i] - 1 - since[i])) {
                sent << ports[i] + ": " + line;
            }
        }
        return sent;
    }

    ScopedVirtualClock time;
    WheelGuard guard{QApplication::instance()};
    DeviceModel model;
    MainWindow window{model};
    std::unique_ptr<SimProcess> sim;
    QStringList ports;
    QString gen3Port;
};

TEST_F(WheelGuardTest, ScrollingOverAnyControlOnAnyPageScrollsThePageAndChangesNothing) {
    const PageSlot visited[] = {PageSlot::home,    PageSlot::pumps,      PageSlot::valves,
                                PageSlot::sensors, PageSlot::closedLoop, PageSlot::protocols,
                                PageSlot::settings};
    QSet<QString> kindsTried;
    int scrolled = 0;
    for (const QString& port : ports) {
        for (const PageSlot slot : visited) {
            show(port, slot);
            const QString page = navigationItems().at(static_cast<int>(slot)).label + " of " +
                                 model.displayName(port);
            const QList<qsizetype> before = settle();
            for (QWidget* control : window.currentPage()->findChildren<QWidget*>()) {
                if (!isValueControl(control) || !control->isVisible()) {
                    continue;
                }
                const QString name = page + " " + control->metaObject()->className() + " " +
                                     control->objectName() + " " + control->accessibleName();
                QScrollArea* area = scrollAreaAround(control);
                QScrollBar* bar = area != nullptr ? area->verticalScrollBar() : nullptr;
                if (area != nullptr) {
                    area->ensureWidgetVisible(control);
                }
                const int position = bar != nullptr ? bar->value() : 0;
                const int notches = bar != nullptr && position == bar->maximum() ? 1 : -1;
                const QVariant value = valueOf(control);

                QWidget* hit = turnWheelOver(control, notches);
                EXPECT_TRUE(hit == control || control->isAncestorOf(hit))
                    << "not under the pointer: " << name.toStdString();
                kindsTried << control->metaObject()->superClass()->className()
                           << control->metaObject()->className();
                EXPECT_EQ(valueOf(control), value) << name.toStdString();
                EXPECT_FALSE(control->hasFocus()) << "the wheel gave focus: " << name.toStdString();
                if (bar != nullptr && bar->maximum() > 0) {
                    EXPECT_NE(bar->value(), position)
                        << "the page did not scroll: " << name.toStdString();
                    scrolled += bar->value() != position ? 1 : 0;
                }
            }
            EXPECT_EQ(sentSince(before), QStringList{}) << page.toStdString();
        }
    }
    EXPECT_GT(scrolled, 0);
    for (const char* kind : {"QComboBox", "QSlider"}) {
        EXPECT_TRUE(kindsTried.contains(kind)) << kind;
    }
}

// The guard keeps the wheel from a control the user has not chosen, not from one they have: a
// click gives the control focus and then the wheel works on it.
TEST_F(WheelGuardTest, AClickedDropDownTakesTheWheel) {
    show(gen3Port, PageSlot::closedLoop);
    auto* type = window.currentPage()->findChild<QComboBox*>("controlType");
    ASSERT_NE(type, nullptr);
    if (QScrollArea* area = scrollAreaAround(type)) {
        area->ensureWidgetVisible(type);
    }
    const QList<qsizetype> before = settle();
    const int index = type->currentIndex();
    ASSERT_LT(index, type->count() - 1);

    QTest::mouseClick(type, Qt::LeftButton);
    type->hidePopup();
    ASSERT_TRUE(type->hasFocus());
    EXPECT_EQ(turnWheelOver(type, -1), type);
    EXPECT_EQ(type->currentIndex(), index + 1);

    const QStringList sent = sentSince(before);
    const QString typeCommand = QStringLiteral("CT%1").arg(type->currentData().toInt());
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const QString& line) {
        return line.endsWith(typeCommand);
    })) << sent.join(", ").toStdString();
}

}  // namespace
}  // namespace pravik::ui
