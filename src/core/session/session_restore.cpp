/*
 * Replays a saved board onto a connected one, as coroutines that pause between commands.
 * restoreGen2 and restoreGen3 decode the saved JSON and then await one part after another: pumps,
 * valves, sensors and, for generation 3, closed loops. A part wraps each board call with onGen2 or
 * onGen3, which look the board up again when they run, and passes it to step; calls that only
 * store state are mostly run at once without step. A false from step ends the part and the
 * restore, while a value that does not fit is logged and passed over.
 */
#include "session/session_service.h"

#include <QPointer>

#include <cmath>
#include <functional>

#include "board/board.h"
#include "board/gen2_board.h"
#include "board/gen3_board.h"
#include "board/limits.h"
#include "model/device_model.h"
#include "platform/log_categories.h"

// Putting a saved board back: each generation's restore, in the parts the board takes one after
// another, every command through the board's own operations with the service's pause after it.
namespace pravik {

using session::Json;

namespace {

// What the boards accept. Values from the file beyond these are skipped rather than sent: the
// file is outside input, and a board must never receive a value no page could set.
constexpr double kMaxVolts = kMaxAnyDriverVolts;
constexpr double kMaxHertz = kMaxAnyDriverHertz;
constexpr int kMaxHysteresis = kMaxHysteresisPercent;

bool within(double value, double low, double high) {
    // Both ends belong to the range. NaN and the infinities fail whatever the bounds are.
    return std::isfinite(value) && value >= low && value <= high;
}

void skippedValue(const QString& port, const QString& what) {
    // The skip shows up only in the debug log; the restore goes on and its result does not mention
    // it.
    debugLine(
        lcSession(),
        QStringLiteral("[%1] Skipping saved %2: not a value the board accepts.").arg(port, what));
}

// The board's operations at the moment a step runs: the board may close during a pause, and then
// the step does nothing.
Gen2Board* gen2Of(DeviceModel& registry, const QString& port) {
    // Looked up by port at each use instead of keeping a Board pointer, which could dangle once
    // the board closes during a pause.
    Board* board = registry.find(port);
    return board != nullptr ? board->gen2() : nullptr;
}

Gen3Board* gen3Of(DeviceModel& registry, const QString& port) {
    Board* board = registry.find(port);
    return board != nullptr ? board->gen3() : nullptr;
}

// A part of a saved generation-3 board that this board's hardware does not have.
void skippedPart(const QString& port, const char* what, const QString& key) {
    debugLine(lcSession(),
              QStringLiteral("[%1] Skipping saved %2 config for \"%3\" — not present on this "
                             "hardware.")
                  .arg(port, QLatin1String(what), key));
}

// Runs op on the board's generation-2 operations, if the board is still there.
template <typename Op>
std::function<void()> onGen2(DeviceModel& registry, const QString& port, Op op) {
    // registry and port are held by reference and op often refers to the caller's locals, so the
    // function must run before those go out of scope. The coroutines below meet this by awaiting
    // the step inside the same loop pass.
    return std::function<void()>([&registry, &port, op] {
        if (Gen2Board* gen2 = gen2Of(registry, port)) {
            op(*gen2);
        }
    });
}

// Runs op on the board's generation-3 operations, if the board is still there.
template <typename Op>
std::function<void()> onGen3(DeviceModel& registry, const QString& port, Op op) {
    // The same lifetime rule holds as in onGen2: only op itself is copied, not what it refers to.
    return std::function<void()>([&registry, &port, op] {
        if (Gen3Board* gen3 = gen3Of(registry, port)) {
            op(*gen3);
        }
    });
}

}  // namespace

QCoro::Task<SessionService::Restore> SessionService::restoreGen2(QString port, Json device) {
    // The whole board is checked before its first command: a file that fails half way must not
    // leave a board half set.
    const session::Decoded<QString> name = session::restoredName(device);
    if (!name.value) {
        co_return Restore{Outcome::failed, name.error};
    }
    const session::Decoded<session::Gen2Config> decoded = session::decodeGen2Config(device);
    if (!decoded.value) {
        co_return Restore{Outcome::failed, decoded.error};
    }
    const session::Gen2Config& config = *decoded.value;
    // The service may be deleted while a part is suspended, which clears this pointer. That is why
    // stopped gets self and not a bare this.
    QPointer<SessionService> self(this);
    _registry.renameDevice(port, *name.value);
    // The part takes config by reference. That holds because decoded lives in this coroutine's
    // frame until the part has been awaited.
    auto pumps = restoreGen2Pumps(port, config);
    if (!co_await pumps) {
        co_return stopped(self);
    }
    auto valves = restoreGen2Valves(port, config);
    if (!co_await valves) {
        co_return stopped(self);
    }
    auto sensors = restoreGen2Sensors(port, config.sensors);
    if (!co_await sensors) {
        co_return stopped(self);
    }
    co_return Restore{};
}

QCoro::Task<bool> SessionService::restoreGen2Pumps(QString port,
                                                   const session::Gen2Config& config) {
    // Frequencies and signal shapes go out before the pumps are switched on, so a pump does not
    // start with the settings it had before the restore.
    for (std::size_t i = 0; i < config.frequencies.size(); ++i) {
        const int group = static_cast<int>(i);
        const double hertz = config.frequencies[i];
        // A bad value costs only its own group. The group number is the position in the list, so
        // the groups after it keep their numbers.
        if (!within(hertz, 0.0, kMaxHertz)) {
            skippedValue(port, QStringLiteral("frequency %1").arg(group));
            continue;
        }
        if (!co_await step(
                onGen2(_registry, port, [&](Gen2Board& b) { b.setPumpFrequency(group, hertz); }))) {
            // False travels up through restoreGen2, which then starts no further part and returns
            // what stopped gives.
            co_return false;
        }
    }
    for (std::size_t i = 0; i < config.signalShapes.size(); ++i) {
        // The board has three driver groups; a longer list addresses nothing and, sent element
        // by element with its pause, would hold the restore for as long as the list is long.
        if (i >= static_cast<std::size_t>(session::kGen2FrequencyGroups)) {
            // The count covers what is left of the list: with five shapes and three groups the
            // loop stops at index 3 and logs 2 ignored.
            debugLine(lcSession(),
                      QStringLiteral("[%1] Ignoring %2 saved signal shapes beyond group %3.")
                          .arg(port)
                          .arg(config.signalShapes.size() - i)
                          .arg(session::kGen2FrequencyGroups));
            break;
        }
        const int group = static_cast<int>(i);
        const std::optional<SignalShape> shape = signalShapeFromCode(config.signalShapes[i]);
        if (!shape) {
            skippedValue(port, QStringLiteral("signal shape %1").arg(group));
            continue;
        }
        if (!co_await step(onGen2(_registry, port,
                                  [&](Gen2Board& b) { b.setPumpSignalShape(group, *shape); }))) {
            co_return false;
        }
    }
    // Channels saved as off get nothing: the board starts with every channel off.
    for (const auto& [channel, voltage] : config.voltagesOn) {
        if (!within(voltage, 0.0, kMaxVolts)) {
            // Channels count from 0 in the config and from 1 in the message, so channel 0 is
            // logged as 1.
            skippedValue(port, QStringLiteral("amplitude of channel %1").arg(channel + 1));
            continue;
        }
        const int ch = channel;
        const double volts = voltage;
        // The amplitude is stored before switchPump, since the switch call carries no voltage of
        // its own. Storing runs at once, so a channel takes one step and one pause, not two.
        onGen2(_registry, port, [&](Gen2Board& b) { b.storeAmplitude(ch, volts); })();
        if (!co_await step(
                onGen2(_registry, port, [&](Gen2Board& b) { b.switchPump(ch, true); }))) {
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<bool> SessionService::restoreGen2Valves(QString port,
                                                    const session::Gen2Config& config) {
    if (!config.hasValveSettings) {
        co_return true;
    }
    if (config.valveType) {
        // A type that maps to none is logged and not set, but the valve states below are still
        // sent.
        const ValveDriverType type = gen2ValveTypeFromName(*config.valveType);
        if (type == ValveDriverType::none) {
            skippedValue(port, QStringLiteral("valve type \"%1\"").arg(*config.valveType));
        } else {
            onGen2(_registry, port, [&](Gen2Board& b) { b.setValveType(type); })();
        }
    }
    // Closed valves are sent as well as open ones, so a valve that is open now and was saved
    // closed gets closed. Pumps differ: only those saved as on are sent.
    for (std::size_t i = 0; i < config.valveStates.size(); ++i) {
        const int valve = static_cast<int>(i);
        const bool open = config.valveStates[i];
        if (!co_await step(
                onGen2(_registry, port, [&](Gen2Board& b) { b.switchValve(valve, open); }))) {
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<bool> SessionService::restoreGen2Sensors(
    QString port, const std::vector<std::pair<QString, bool>>& sensors) {
    for (const auto& [name, selected] : sensors) {
        const std::optional<Gen2Sensor> sensor = gen2SensorFromName(name);
        if (!sensor) {
            skippedValue(port, QStringLiteral("sensor \"%1\"").arg(name));
            continue;
        }
        if (selected) {
            if (!co_await step(onGen2(_registry, port,
                                      [&](Gen2Board& b) { b.switchSensor(*sensor, true); }))) {
                co_return false;
            }
        } else {
            // A sensor saved as off is only recorded as off, without a step and so without a
            // pause.
            onGen2(_registry, port, [&](Gen2Board& b) { b.storeSensorOn(*sensor, false); })();
        }
    }
    co_return true;
}

QCoro::Task<SessionService::Restore> SessionService::restoreGen3(QString port, Json device) {
    const session::Decoded<QString> name = session::restoredName(device);
    if (!name.value) {
        co_return Restore{Outcome::failed, name.error};
    }
    // The name is put back before the hardware is looked at, so a board without a components
    // overview still gets it.
    _registry.renameDevice(port, *name.value);
    // The pointer is used only before the first co_await; keys and decoded hold their own data. It
    // must not be used after a pause, when the device may be gone.
    const DeviceInfo* info = _registry.deviceInfoFor(port);
    if (info == nullptr || !info->componentsOverview) {
        debugLine(lcSession(),
                  QStringLiteral(
                      "[%1] No componentsOverview available — skipping v3 config restore entirely.")
                      .arg(port));
        // This is the same default result that a complete restore returns, so a missing overview
        // does not count as a failure.
        co_return Restore{};
    }
    // The keys come from the hardware connected now, not from the file, so entries for parts it
    // lacks are marked and skipped. The config is decoded in full before the first part starts.
    const session::HardwareKeys keys = session::hardwareKeys(*info->componentsOverview);
    const session::Decoded<session::Gen3Config> decoded = session::decodeGen3Config(device, keys);
    if (!decoded.value) {
        co_return Restore{Outcome::failed, decoded.error};
    }
    const session::Gen3Config& config = *decoded.value;
    QPointer<SessionService> self(this);
    auto pumps = restoreGen3Pumps(port, config.channels);
    if (!co_await pumps) {
        co_return stopped(self);
    }
    auto valves = restoreGen3Valves(port, config.valves);
    if (!co_await valves) {
        co_return stopped(self);
    }
    auto sensors = restoreGen3Sensors(port, config.sensors);
    if (!co_await sensors) {
        co_return stopped(self);
    }
    auto loops = restoreGen3ClosedLoops(port, config.closedLoop);
    if (!co_await loops) {
        co_return stopped(self);
    }
    co_return Restore{};
}

QCoro::Task<bool> SessionService::restoreGen3Pumps(
    QString port, const std::vector<session::Gen3ChannelEntry>& entries) {
    for (const session::Gen3ChannelEntry& entry : entries) {
        if (!entry.present) {
            skippedPart(port, "pump", entry.key);
            continue;
        }
        const Gen3ChannelState s = entry.state;
        const Location key(entry.key);
        // One bad value drops the whole channel, unlike generation 2, where frequency, shape and
        // amplitude are skipped one by one. An unknown shape counts as bad, because decoding put
        // sine in its place.
        if (!within(s.voltage, 0.0, kMaxVolts) || !within(s.frequency, 0.0, kMaxHertz) ||
            !entry.knownShape) {
            skippedValue(port, QStringLiteral("pump config for \"%1\"").arg(entry.key));
            continue;
        }
        // Stored whole first, so a channel saved as off reads as off.
        onGen3(_registry, port, [&](Gen3Board& b) {
            b.storeChannel(key, {.voltage = s.voltage,
                                 .frequency = s.frequency,
                                 .signalShape = s.signalShape,
                                 .on = s.on});
        })();
        // The order matters: voltage, frequency and shape are set before the switch, so the pump
        // starts with its saved settings. A channel saved as on takes four steps, one saved as off
        // three.
        std::vector<std::function<void()>> steps{
            onGen3(_registry, port, [&](Gen3Board& b) { b.setPumpVoltage(key, s.voltage); }),
            onGen3(_registry, port, [&](Gen3Board& b) { b.setPumpFrequency(key, s.frequency); }),
            onGen3(_registry, port,
                   [&](Gen3Board& b) { b.setPumpSignalShape(key, s.signalShape); })};
        if (s.on) {
            steps.push_back(
                onGen3(_registry, port, [&](Gen3Board& b) { b.switchPump(key, true); }));
        }
        // The functions refer to key and s of this loop pass, so they must be awaited here and not
        // collected across entries.
        for (auto& one : steps) {
            if (!co_await step(one)) {
                co_return false;
            }
        }
    }

    co_return true;
}

QCoro::Task<bool> SessionService::restoreGen3Valves(
    QString port, const std::vector<session::Gen3ValveEntry>& entries) {
    for (const session::Gen3ValveEntry& entry : entries) {
        if (!entry.present) {
            skippedPart(port, "valve", entry.key);
            continue;
        }
        const Gen3ValveSocketState s = entry.state;
        const Location key(entry.key);
        // A socket saved without a valve type is left as it is, with no command and no log line.
        // This also covers type names the decoder did not know.
        if (s.configuredAs == ValveDriverType::none) {
            continue;
        }
        // The socket is configured before its valves are switched, as the type decides which
        // switch call fits. A bistable socket takes two steps, another type three: configure,
        // valve a, valve b.
        std::vector<std::function<void()>> steps{
            onGen3(_registry, port, [&](Gen3Board& b) { b.configureSocket(key, s.configuredAs); })};
        if (s.configuredAs == ValveDriverType::bistable) {
            // Only biOpen is used for a bistable valve; saved monoA and monoB values have no
            // effect on it.
            steps.push_back(onGen3(_registry, port,
                                   [&](Gen3Board& b) { b.switchBistableValve(key, s.biOpen); }));
        } else {
            steps.push_back(onGen3(_registry, port, [&](Gen3Board& b) {
                b.switchSocketValve(key, SocketValve::a, s.monoA);
            }));
            steps.push_back(onGen3(_registry, port, [&](Gen3Board& b) {
                b.switchSocketValve(key, SocketValve::b, s.monoB);
            }));
        }
        for (auto& one : steps) {
            if (!co_await step(one)) {
                co_return false;
            }
        }
    }

    co_return true;
}

QCoro::Task<bool> SessionService::restoreGen3Sensors(
    QString port, const std::vector<session::Gen3SensorEntry>& entries) {
    for (const session::Gen3SensorEntry& entry : entries) {
        if (!entry.present) {
            skippedPart(port, "sensor", entry.key);
            continue;
        }
        const Location prefix = entry.location;
        const SensorType sensor = entry.sensor;
        // Deselecting is only stored and needs no pause; resuming a selected sensor goes through
        // step and can end the restore.
        if (!entry.selected) {
            onGen3(_registry, port,
                   [&](Gen3Board& b) { b.storeSensorSelected(prefix, sensor, false); })();
        } else if (!co_await step(onGen3(_registry, port,
                                         [&](Gen3Board& b) { b.resumeSensor(prefix, sensor); }))) {
            co_return false;
        }
        // A chart of a sensor that does not stream would stay empty.
        const bool charted = entry.charted && entry.selected;
        // The call is made with false too, so a chart shown before the restore does not remain. A
        // sensor saved as charted but not selected ends up not charted.
        onGen3(_registry, port,
               [&](Gen3Board& b) { b.setSensorCharted(prefix, sensor, charted); })();
    }

    co_return true;
}

QCoro::Task<bool> SessionService::restoreGen3ClosedLoops(
    QString port, const std::vector<session::Gen3ClosedLoopEntry>& entries) {
    for (const session::Gen3ClosedLoopEntry& entry : entries) {
        if (!entry.present) {
            skippedPart(port, "RegulanePlus", entry.key);
            continue;
        }
        const Gen3ClosedLoopState s = entry.state;
        const Location key(entry.key);
        // The code is looked up again because s.type is none for an unknown code as well as for
        // the valid none. Target and gains only have to be finite, while the hysteresis has a
        // range, both ends included.
        if (!controlTypeFromCode(entry.typeCode) || !std::isfinite(s.target) ||
            !std::isfinite(s.kp) || !std::isfinite(s.ki) || !std::isfinite(s.kd) ||
            s.hysteresis < 0 || s.hysteresis > kMaxHysteresis) {
            skippedValue(port, QStringLiteral("RegulanePlus config for \"%1\"").arg(entry.key));
            continue;
        }
        // Stored whole first (the hysteresis too, though only type 6 sends it).
        onGen3(_registry, port, [&](Gen3Board& b) {
            // enabled is left out of the stored state, unlike on for a pump channel; it only
            // decides below whether the loop is switched on.
            b.storeControl(key, {.type = s.type,
                                 .target = s.target,
                                 .kp = s.kp,
                                 .ki = s.ki,
                                 .kd = s.kd,
                                 .hysteresis = s.hysteresis});
        })();
        // The type goes first, then the target and the three gains, and the switch last, so the
        // loop starts with its saved settings. Static pressure control saved as enabled takes
        // seven steps, another type saved as off five.
        std::vector<std::function<void()>> steps{
            onGen3(_registry, port, [&](Gen3Board& b) { b.setControlType(key, s.type); }),
            onGen3(_registry, port, [&](Gen3Board& b) { b.setControlTarget(key, s.target); }),
            onGen3(_registry, port,
                   [&](Gen3Board& b) { b.setControlGain(key, GainTerm::proportional, s.kp); }),
            onGen3(_registry, port,
                   [&](Gen3Board& b) { b.setControlGain(key, GainTerm::integral, s.ki); }),
            onGen3(_registry, port,
                   [&](Gen3Board& b) { b.setControlGain(key, GainTerm::derivative, s.kd); })};
        // Only static pressure control uses a hysteresis.
        if (s.type == ControlType::staticPressure) {
            steps.push_back(onGen3(
                _registry, port, [&](Gen3Board& b) { b.setControlHysteresis(key, s.hysteresis); }));
        }
        // A saved "off" leaves a running loop alone: the restore only ever switches on.
        if (s.enabled) {
            steps.push_back(
                onGen3(_registry, port, [&](Gen3Board& b) { b.switchControl(key, true); }));
        }
        // As with the pumps, the functions refer to this pass's key and s, and the first false
        // leaves the remaining steps and entries unsent.
        for (auto& one : steps) {
            if (!co_await step(one)) {
                co_return false;
            }
        }
    }
    co_return true;
}

}  // namespace pravik
