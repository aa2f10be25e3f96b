#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <QTest>

#include <algorithm>

#include "main_window.h"
#include "model/device_model.h"
#include "navigation.h"
#include "platform/clock.h"
#include "support/connected_model.h"
#include "support/sim_process.h"
#include "widgets/section_shell.h"

// The whole window with boards from the simulator, for tests that walk its pages.
namespace pravik::testing {

// Connects the n boards the simulator announces, one after the other, and returns their ports.
// Each connection is awaited to its end, not only until the board is known: a board tells its
// type in answer to the first question, and the rest of the questions would otherwise reach it
// later, amid whatever the test looks at then.
inline QStringList connectBoards(DeviceModel& model, VirtualClock& clock, SimProcess& sim, int n) {
    QStringList ports;
    const auto boards = sim.boards(n);
    EXPECT_EQ(boards.size(), n);
    for (const auto& board : boards) {
        const PendingInit pending = PendingInit::start(model, board.port);
        const bool connected = waitUntil(
            [&] {
                clock.advance(Millis{10});
                const DeviceInfo* info = model.deviceInfoFor(board.port);
                return pending.done() && info != nullptr && info->isFullyIdentified();
            },
            20000);
        EXPECT_TRUE(connected && pending.value()) << board.port.toStdString();
        ports << board.port;
    }
    return ports;
}

// Shows the page of the slot for the port's board with every section open, so that all its
// controls are there, once it has slid in where the pointer meets it.
inline void showEverySection(ui::MainWindow& window, DeviceModel& model, const QString& port,
                             ui::PageSlot slot) {
    model.setSelectedPort(port);
    window.refreshNow();
    window.selectSlot(static_cast<int>(slot));
    window.refreshNow();
    for (int round = 0; round < 40; ++round) {
        const auto sections = window.currentPage()->findChildren<ui::SectionShell*>();
        const auto closed = std::find_if(sections.begin(), sections.end(),
                                         [](ui::SectionShell* s) { return !s->isExpanded(); });
        if (closed == sections.end()) {
            break;
        }
        QTest::mouseClick((*closed)->header(), Qt::LeftButton);
        window.refreshNow();
    }
    EXPECT_TRUE(waitUntil([&] { return window.currentPage()->graphicsEffect() == nullptr; }));
}

}  // namespace pravik::testing
