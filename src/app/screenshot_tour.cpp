#include "screenshot_tour.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <vector>

#include "alarm/alarm_service.h"
#include "alarms/alarm_texts.h"
#include "board/board.h"
#include "board/gen2_board.h"
#include "board/gen3_board.h"
#include "inventory/locations.h"
#include "main_window.h"
#include "model/device_model.h"
#include "pages/sensors/sensors_page.h"
#include "pages/settings/settings_page.h"
#include "protocol_workspace.h"
#include "widgets/live_chart.h"

namespace pravik::ui {

namespace {

struct PageName {
    const char* name;
    PageSlot slot;
    bool alarm = false;
    bool remote = false;
    bool telemetry = false;
    bool history = false;
};
constexpr std::array<PageName, 11> kPageNames = {{
    {"home", PageSlot::home},
    {"pumps", PageSlot::pumps},
    {"valves", PageSlot::valves},
    {"sensors", PageSlot::sensors},
    {"control", PageSlot::closedLoop},
    {"protocols", PageSlot::protocols},
    {"settings", PageSlot::settings},
    {"alarm", PageSlot::sensors, true},
    {"remote", PageSlot::settings, false, true},
    {"telemetry", PageSlot::settings, false, false, true},
    {"history", PageSlot::sensors, false, false, false, true},
}};

// A page's entrance and the chart's next refresh are over by then.
constexpr Millis kSettle{800};
constexpr Millis kPoll{100};
// The demo pump's settings, one for each third of the wait.
constexpr std::array<double, 3> kDemoVolts = {120.0, 240.0, 170.0};

void complain(const QString& text) {
    std::fputs(qPrintable(QStringLiteral("pravik: %1\n").arg(text)), stderr);
}

bool ready(const DeviceModel& model) {
    const QList<Board*> boards = model.boards();
    return !boards.isEmpty() && std::all_of(boards.begin(), boards.end(), [](const Board* board) {
        const DeviceInfo* info = board->info();
        return info != nullptr && (!info->isGen3() || info->componentsOverview.has_value());
    });
}

// What the demo does to one board, one command each; a board that cannot do it is left alone.
using Step = std::function<void(Board&)>;

const ComponentsOverview* inventoryOf(const Board& board) {
    const DeviceInfo* info = board.info();
    return info != nullptr && info->componentsOverview ? &*info->componentsOverview : nullptr;
}

// What a user does first on the sensors page: each board's base flow and pressure sensors on
// and on the chart; two units, so two axes.
std::vector<Step> sensorSteps(const Board& board) {
    std::vector<Step> steps;
    if (board.gen2() != nullptr) {
        for (Gen2Sensor sensor : {Gen2Sensor::liquidFlow, Gen2Sensor::pressure}) {
            steps.emplace_back([sensor](Board& b) {
                if (Gen2Board* gen2 = b.gen2()) {
                    gen2->switchSensor(sensor, true);
                }
            });
        }
    } else if (const ComponentsOverview* inventory = inventoryOf(board)) {
        for (SensorType type : inventory->mainboard.sensors) {
            steps.emplace_back([type](Board& b) {
                if (Gen3Board* gen3 = b.gen3()) {
                    gen3->switchSensor(Location(), type, true);
                    gen3->setSensorCharted(Location(), type, true);
                }
            });
        }
    }
    return steps;
}

// The board's first pump at volts (started with the first setting), so that the sensors have
// something to follow: with every pump still, flow and pressure are flat noise around zero.
std::vector<Step> pumpSteps(const Board& board, double volts, bool start) {
    std::vector<Step> steps;
    if (board.gen2() != nullptr) {
        steps.emplace_back([volts](Board& b) {
            if (Gen2Board* gen2 = b.gen2()) {
                gen2->setPumpAmplitude(0, volts);
            }
        });
        if (start) {
            steps.emplace_back([](Board& b) {
                if (Gen2Board* gen2 = b.gen2()) {
                    gen2->switchPump(0, true);
                }
            });
        }
    } else if (const ComponentsOverview* inventory = inventoryOf(board);
               inventory != nullptr && !inventory->mainboard.drivers.empty()) {
        // The strongest driver, whose flow stands out on the chart.
        const auto& drivers = inventory->mainboard.drivers;
        const Location pump = location::basePump(
            drivers.contains(DriverType::maxdriver) ? DriverType::maxdriver : *drivers.begin());
        steps.emplace_back([pump, volts](Board& b) {
            if (Gen3Board* gen3 = b.gen3()) {
                gen3->setPumpVoltage(pump, volts);
            }
        });
        if (start) {
            steps.emplace_back([pump](Board& b) {
                if (Gen3Board* gen3 = b.gen3()) {
                    gen3->switchPump(pump, true);
                }
            });
        }
    }
    return steps;
}

// Runs each board's steps in turn, one command per pause as the boards need; a board that went
// away in between is skipped.
// stepsOf is told the board and its place in the list.
QCoro::Task<> perform(DeviceModel& model,
                      std::function<std::vector<Step>(const Board&, std::size_t)> stepsOf) {
    const QStringList ports = model.identifiedPorts();
    for (std::size_t index = 0; index < static_cast<std::size_t>(ports.size()); ++index) {
        const QString port = ports[static_cast<qsizetype>(index)];
        const Board* board = model.find(port);
        const std::vector<Step> steps =
            board != nullptr ? stepsOf(*board, index) : std::vector<Step>{};
        for (const Step& step : steps) {
            if (Board* current = model.find(port)) {
                step(*current);
            }
            co_await Clock::instance().sleep(Board::kCommandPause);
        }
    }
}

// A short protocol for the first board, so the protocols page shows a run in progress: its pump
// ramped up and down in a repeat, then a wait until with a timeout. Null when no board can.
std::optional<QByteArray> demoProtocol(const DeviceModel& model) {
    for (const QString& port : model.identifiedPorts()) {
        const Board* board = model.find(port);
        const DeviceInfo* info = board != nullptr ? board->info() : nullptr;
        if (info == nullptr || !info->deviceId) {
            continue;
        }
        QString address;
        QString voltage;
        QString sensor;
        if (board->gen2() != nullptr) {
            address = QStringLiteral(R"("channel": 1)");
            voltage = QStringLiteral("setPumpAmplitude");
            sensor = QStringLiteral(R"("sensor": "Pressure")");
        } else if (const ComponentsOverview* inventory = inventoryOf(*board);
                   inventory != nullptr && !inventory->mainboard.drivers.empty() &&
                   inventory->mainboard.sensors.contains(SensorType::pressure)) {
            address = QStringLiteral(R"("location": "%1")")
                          .arg(location::basePump(*inventory->mainboard.drivers.begin()).text());
            voltage = QStringLiteral("setPumpVoltage");
            sensor = QStringLiteral(R"("location": "", "sensor": "Pressure")");
        } else {
            continue;
        }
        const int generation = board->gen2() != nullptr ? 2 : 3;
        return QStringLiteral(R"({
  "format": 1,
  "name": "Pulse and settle",
  "boards": { "rig": { "id": "%1", "generation": %2 } },
  "steps": [
    { "step": "note", "text": "Pulsing the pump three times." },
    { "step": "set", "operation": "switchSensor", %3, "on": true },
    { "step": "set", "operation": "%4", %5, "volts": 100 },
    { "step": "set", "operation": "switchPump", %5, "on": true },
    { "step": "repeat", "times": 3, "steps": [
      { "step": "ramp", "operation": "%4", %5, "from": 100, "to": 140, "duration": 4 },
      { "step": "wait", "duration": 2 }
    ] },
    { "step": "waitUntil", %3, "below": 1000, "hold": 2, "timeout": 30 },
    { "step": "set", "operation": "switchPump", %5, "on": false }
  ]
}
)")
            .arg(*info->deviceId)
            .arg(generation)
            .arg(sensor, voltage, address)
            .toUtf8();
    }
    return std::nullopt;
}

// Opens the demo protocol on the page and starts it, so the picture shows a run going.
QCoro::Task<> startDemoRun(DeviceModel& model, MainWindow& window) {
    const auto text = demoProtocol(model);
    QTemporaryDir folder;
    if (!text || !folder.isValid()) {
        co_return;
    }
    const QString path = folder.filePath(QStringLiteral("pulse-and-settle.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*text) != text->size()) {
        co_return;
    }
    file.close();
    ProtocolWorkspace& protocols = window.protocols();
    if (protocols.runner().isRunning() || !protocols.open(path).isEmpty()) {
        co_return;
    }
    const ProtocolCheck check = protocols.start();
    if (!check.ok()) {
        complain(
            QStringLiteral("the demo protocol did not start: %1").arg(check.problems.front().text));
    }
    co_await Clock::instance().sleep(Millis{5000});
}

// A limit on the first board's first streaming series, its upper bound at the middle of what the
// series showed so far and its lower bound as far below, so the next high reading raises an alarm
// (notify only) and both lines lie inside the chart; that board's sensors are opened on the page.
QCoro::Task<> raiseDemoAlarm(DeviceModel& model, MainWindow& window) {
    alarm::AlarmService* alarms = window.services().alarms;
    const QStringList ports = model.identifiedPorts();
    const Board* board = ports.isEmpty() ? nullptr : model.find(ports.front());
    if (alarms == nullptr || board == nullptr) {
        complain(QStringLiteral("no board to raise an alarm on"));
        co_return;
    }
    for (const auto& [series, list] : board->readings()) {
        if (list.empty()) {
            continue;
        }
        double low = list.back().value();
        double high = low;
        for (std::size_t i = 0; i < list.size(); ++i) {
            low = std::min(low, list[i].value());
            high = std::max(high, list[i].value());
        }
        const double middle = (low + high) / 2;
        alarm::Limit limit;
        limit.upper = middle;
        limit.lower = low - (high - middle) - 1;
        alarms->setLimit(alarm::AlarmService::keyOf(*board, series), limit);
        const bool gen2 = std::holds_alternative<Gen2Sensor>(series.sensor);
        const QString section =
            gen2 ? QStringLiteral("v2sensors")
                 : (series.location.text().isEmpty() ? QStringLiteral("base")
                                                     : series.location.text().left(3).toLower());
        if (auto* page = qobject_cast<SensorsPage*>(window.currentPage());
            page != nullptr && !page->isBoardExpanded(board->port(), section)) {
            page->toggleBoard(board->port(), section);
        }
        break;
    }
    for (Millis waited{0}; alarms->activeAlarms().empty() && waited < Millis{5000};
         waited += kPoll) {
        auto poll = Clock::instance().sleep(kPoll);
        co_await poll;
    }
    if (alarms->activeAlarms().empty()) {
        complain(QStringLiteral("the demo limit raised no alarm"));
    }
}

}  // namespace

std::optional<ScreenshotRequest> parseScreenshotRequest(const QString& text, QString* error) {
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    const QString page = text.left(equals);
    const QString file = equals < 0 ? QString() : text.mid(equals + 1);
    QStringList names;
    for (const PageName& entry : kPageNames) {
        names << QLatin1String(entry.name);
        if (page == QLatin1String(entry.name) && !file.isEmpty()) {
            return ScreenshotRequest{entry.slot,      file,         entry.alarm, entry.remote,
                                     entry.telemetry, entry.history};
        }
    }
    if (error != nullptr) {
        *error = equals < 0 || file.isEmpty()
                     ? QStringLiteral("--screenshot takes PAGE=FILE, not \"%1\"").arg(text)
                     : QStringLiteral("--screenshot: no page \"%1\" (pages: %2)")
                           .arg(page, names.join(QStringLiteral(", ")));
    }
    return std::nullopt;
}

QCoro::Task<bool> takeScreenshots(DeviceModel& model, MainWindow& window,
                                  std::vector<ScreenshotRequest> shots, Millis dataWait,
                                  QSize size) {
    // The window is sized here, not by the screen or a window manager, so every run gives the
    // same picture; grab() draws the window alone, without a frame or what lies around it.
    window.resize(size);
    Millis waited{0};
    while (!ready(model)) {
        if (waited >= kScreenshotIdentifyLimit) {
            complain(QStringLiteral("no board identified itself; nothing was captured"));
            co_return false;
        }
        co_await Clock::instance().sleep(kPoll);
        waited += kPoll;
    }
    // Tasks are named before they are awaited: GCC 12 may destroy a temporary awaited inside a
    // larger expression twice.
    auto switching =
        perform(model, [](const Board& board, std::size_t) { return sensorSteps(board); });
    co_await switching;
    // The pumps climb, change and settle, each board in its own order, so the chart shows the
    // readings follow and tells the boards' lines apart.
    for (std::size_t i = 0; i < kDemoVolts.size(); ++i) {
        auto pumping = perform(model, [i](const Board& board, std::size_t index) {
            return pumpSteps(board, kDemoVolts[(i + index) % kDemoVolts.size()], i == 0);
        });
        co_await pumping;
        auto waiting = Clock::instance().sleep(dataWait / static_cast<int>(kDemoVolts.size()));
        co_await waiting;
    }

    bool allWritten = true;
    for (const ScreenshotRequest& shot : shots) {
        window.selectSlot(static_cast<int>(shot.slot));
        if (shot.slot == PageSlot::protocols) {
            auto running = startDemoRun(model, window);
            co_await running;
        }
        if (shot.alarm) {
            auto raising = raiseDemoAlarm(model, window);
            co_await raising;
        }
        if (shot.remote) {
            if (auto* settings = qobject_cast<SettingsPage*>(window.currentPage())) {
                settings->revealRemoteControl();
            }
        }
        if (shot.telemetry) {
            if (auto* settings = qobject_cast<SettingsPage*>(window.currentPage())) {
                settings->revealTelemetry();
            }
        }
        if (shot.history) {
            if (auto* sensors = qobject_cast<SensorsPage*>(window.currentPage())) {
                auto settling = Clock::instance().sleep(kSettle);
                co_await settling;
                sensors->chart()->showRangeChoice(LiveChart::RangeChoice::wholeRun);
            }
        }
        co_await Clock::instance().sleep(kSettle);
        window.refreshNow();
        QDir().mkpath(QFileInfo(shot.file).absolutePath());
        if (!window.grab().save(shot.file, "PNG")) {
            complain(QStringLiteral("could not write %1").arg(shot.file));
            allWritten = false;
        }
    }
    co_return allWritten;
}

}  // namespace pravik::ui
