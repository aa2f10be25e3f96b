/*
 * Saves the set-up of the identified boards to one JSON session file and puts it back later.
 * Saving asks before replacing a file, gathers the state of each board and writes the result in
 * one go. Loading opens the boards named in the file one after another, waits until each has
 * identified, and then replays its settings as commands with a pause after each. The generation
 * the board reports now selects the gen2 or gen3 path. These are coroutines and the model may be
 * destroyed during a wait, so a guarded pointer, or the result of _restoreStep, is checked before
 * members are used again.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include <cmath>

#include "model/device_model.h"

#include "logging/csv_logger.h"
#include "platform/log_categories.h"
#include "platform/prompter.h"
#include "platform/storage.h"
#include "session/session_format.h"

namespace pravik {

using session::Json;

namespace {

// The boards take a moment per command; a restore that sends faster loses commands.
constexpr Millis kRestorePause{100};
// Checked every 150 ms for at most 10 s. The message for a board that did not identify spells out
// "10 s" itself, so a new deadline must be changed there too.
constexpr Millis kHandshakePoll{150};
constexpr Millis kHandshakeDeadline{10000};

void debugLine(const QString& text) {
    qCDebug(lcSession).noquote() << text;
}

// What the boards accept. Values from the file beyond these are skipped rather than sent: the
// file is outside input, and a board must never receive a value no page could set.
constexpr double kMaxVolts = 250.0;
constexpr double kMaxHertz = 800.0;
// Highest allowed shape; with 0 as the lowest this gives the digits 0 to 3, for the gen2 numbers
// as well as the gen3 text.
constexpr int kMaxSignalShape = 3;
constexpr int kMaxControlType = 6;
constexpr int kMaxHysteresis = 100;

// Both bounds are included: with 0 to 250, a voltage of 250.0 passes and 250.1 does not. NaN and
// the infinities fail.
bool within(double value, double low, double high) {
    return std::isfinite(value) && value >= low && value <= high;
}

bool validShapeText(const QString& shape) {
    // The length is tested first, as at(0) needs at least one character. "2" passes; "", "4" and
    // "02" do not.
    return shape.size() == 1 && shape.at(0) >= QLatin1Char('0') &&
           shape.at(0) <= QLatin1Char('0' + kMaxSignalShape);
}

// Only logs; the caller decides how much to leave out, which is a single value for gen2 and a
// whole pump or control loop for gen3.
void skippedValue(const QString& port, const QString& what) {
    debugLine(
        QStringLiteral("[%1] Skipping saved %2: not a value the board accepts.").arg(port, what));
}

QString sessionFilePath() {
    return storagePath(QLatin1String(session::kSessionFileName));
}

Json decimalList(const std::optional<std::vector<double>>* list) {
    Json json = Json::array();
    // A null pointer (no board) and an empty optional (nothing set yet) both become [], so the key
    // is written in either case.
    if (list != nullptr && list->has_value()) {
        for (double value : **list) {
            json.push_back(value);
        }
    }
    return json;
}

}  // namespace

// ---- Saving -------------------------------------------------------------------------------------

QCoro::Task<void> DeviceModel::saveSession() {
    const QString path = sessionFilePath();
    const QString shownPath = QDir::toNativeSeparators(path);
    // Uses the model, so after a wait it may be called only once the guarded pointer has been
    // checked.
    auto fail = [this](const QString& why) {
        const QString text = QStringLiteral("Error saving session: %1").arg(why);
        debugLine(text);
        showSnackBar(text);
    };

    // Failing silently here would let the user believe the set-up was kept.
    if (const QString error = ensureStorageDirectory(); !error.isEmpty()) {
        fail(error);
        co_return;
    }
    if (QFileInfo::exists(path)) {
        // Without a prompter there is no consent, and the existing session wins.
        if (_prompter == nullptr) {
            debugLine(
                QStringLiteral("Nobody to confirm replacing %1; the file is kept.").arg(shownPath));
            co_return;
        }
        QPointer<DeviceModel> self(this);
        auto question = _prompter->confirm(PromptRequest{
            QStringLiteral("Overwrite File"),
            QStringLiteral(
                "A file already exists at this location. Do you want to overwrite it?")});
        const bool confirmed = co_await question;
        // The model may go away while the question is on screen. A refusal ends the save without a
        // message.
        if (!self || !confirmed) {
            co_return;
        }
    }

    // The state is gathered after the question was answered, so the file holds the settings as
    // they are then, not as they were when the save began.
    Json root = Json::object();
    root["filePath"] = session::utf8(_csvLogger->filePath());
    root["sampleRate"] = _csvLogger->sampleRate();
    Json devices = Json::object();
    for (const QString& port : identifiedPorts()) {
        // The dereference relies on identifiedPorts naming only ports that have a device info.
        // Boards that have not identified are left out of the file.
        devices[session::utf8(port)] = _serializeDevice(port, *deviceInfoFor(port));
    }
    root["devices"] = std::move(devices);

    const session::Encoded encoded = session::encodeCompact(root);
    // Encoding is finished before the file is opened, so a text that cannot be encoded never
    // touches the existing session.
    if (!encoded.error.isEmpty()) {
        fail(encoded.error);
        co_return;
    }
    // A crash or a full disk mid-write leaves the previous session intact.
    QSaveFile file(path);
    // The order matters: open, write every byte, then commit, which puts the new file in place of
    // the old. A short write counts as a failure, and the error text is fetched before the write
    // is cancelled.
    if (!file.open(QIODevice::WriteOnly) || file.write(encoded.text) != encoded.text.size() ||
        !file.commit()) {
        const QString why = file.errorString();
        file.cancelWriting();
        fail(why);
        co_return;
    }
    debugLine(QStringLiteral("Session saved to %1").arg(shownPath));
    showSnackBar(QStringLiteral("Session saved successfully!"));
}

// Builds the entry of one board. The gen2 keys are written for every board, with empty lists where
// nothing is set; a gen3 board with a known inventory gets its own keys in addition.
Json DeviceModel::_serializeDevice(const QString& port, const DeviceInfo& info) {
    Json device = Json::object();
    device["deviceType"] = session::textOrNull(info.deviceType);
    device["customName"] = session::textOrNull(info.customName);
    device["firmware"] = session::utf8(info.firmwareVersion);
    device["deviceId"] = info.deviceId ? Json(session::utf8(*info.deviceId)) : Json(nullptr);

    Json sensors = Json::object();
    for (const auto& [name, selected] : getCheckboxStatesForPort(port)) {
        sensors[session::utf8(name)] = selected;
    }
    device["sensors"] = std::move(sensors);

    const Board* board = find(port);
    // Points into the board's state and is used only within this call, which does not wait in
    // between.
    const DeviceParameters* params = board != nullptr ? &board->gen2State().parameters : nullptr;
    const bool hasParams = params != nullptr;
    device["frequencies"] = decimalList(hasParams ? &params->frequencies : nullptr);
    Json shapes = Json::array();
    if (hasParams && params->signalShapes) {
        for (const QString& shape : *params->signalShapes) {
            shapes.push_back(session::utf8(shape));
        }
    }
    device["signalShapes"] = std::move(shapes);
    device["voltages"] = decimalList(hasParams ? &params->voltages : nullptr);
    Json states = Json::array();
    if (hasParams && params->states) {
        for (bool on : *params->states) {
            states.push_back(on);
        }
    }
    device["states"] = std::move(states);

    Json valves = Json::object();
    const std::optional<QString> valveType = getSelectedValveType(port);
    // A valve type that was never chosen is stored as null, so a reader can tell it from a chosen
    // one.
    valves["valveType"] = valveType ? Json(session::utf8(*valveType)) : Json(nullptr);
    Json valveStates = Json::array();
    for (bool open : getValveStates(port)) {
        valveStates.push_back(open);
    }
    valves["valveStates"] = std::move(valveStates);
    device["valveSettings"] = std::move(valves);

    // Without the inventory there is nothing to walk, and a gen3 board is then saved with the
    // common keys alone.
    if (info.isGen3() && info.componentsOverview) {
        const ComponentsOverview overview = *info.componentsOverview;
        Json gen3 = _serializeGen3Device(port, overview);
        // The gen3 groups are moved up beside the common keys rather than nested, so a new group
        // must not reuse one of those names or it would replace it.
        for (auto& [key, value] : gen3.items()) {
            device[key] = std::move(value);
        }
    }
    return device;
}

Json DeviceModel::_serializeGen3Device(const QString& port, const ComponentsOverview& overview) {
    Json gen3 = Json::object();
    // Created before the walk so that a group without entries still appears in the file, as an
    // empty object.
    gen3["v3Channels"] = Json::object();
    gen3["v3RegulanePlus"] = Json::object();
    gen3["v3Valves"] = Json::object();
    gen3["v3Sensors"] = Json::object();
    // The inventory drives the save: the walk reports pumps with their controls, sensors by
    // prefix, and valve sockets, and each callback adds to gen3. State stored for hardware outside
    // the inventory is not written.
    session::walkInventory(
        overview, session::InventoryVisitor{
                      [&](const QString& pump, const QString& control) {
                          _saveChannel(gen3, port, pump, control);
                      },
                      [&](const QString& prefix, const OrderedSet<SensorType>& sensors) {
                          _saveSensors(gen3, port, prefix, sensors);
                      },
                      [&](const QString& socket) {
                          const Gen3ValveSocketState& state = getGen3ValveSocketState(port, socket);
                          // Sockets that were never configured are left out; the restore passes
                          // over that type as well.
                          if (state.configuredAs != ValveDriverType::none) {
                              gen3["v3Valves"][session::utf8(socket)] =
                                  session::valveSocketJson(state);
                          }
                      },
                  });
    return gen3;
}

void DeviceModel::_saveChannel(Json& gen3, const QString& port, const QString& pumpPrefix,
                               const QString& controlPrefix) {
    // Pump and control loop of one channel have different prefixes and go into separate groups.
    // The 0.0 is the fallback voltage handed down for a pump without stored state.
    gen3["v3Channels"][session::utf8(pumpPrefix)] =
        session::channelJson(getGen3ChannelState(port, pumpPrefix, 0.0));
    gen3["v3RegulanePlus"][session::utf8(controlPrefix)] =
        session::regulanePlusJson(getGen3RegulanePlusState(port, controlPrefix));
}

void DeviceModel::_saveSensors(Json& gen3, const QString& port, const QString& prefix,
                               const OrderedSet<SensorType>& sensors) {
    for (SensorType type : sensors) {
        const QString name = gen3SensorName(type);
        const bool selected = getGen3SensorSelected(port, prefix, name);
        const bool charted = getGen3SensorCharted(port, prefix, name);
        // A sensor with both flags off gets no entry, which keeps the file to what was in use.
        if (!selected && !charted) {
            continue;
        }
        Json flags = Json::object();
        flags["selected"] = selected;
        flags["charted"] = charted;
        // Prefix and sensor name are joined by '|' into one key, so the group stays flat.
        gen3["v3Sensors"][session::utf8(prefix + QLatin1Char('|') + name)] = std::move(flags);
    }
}

// ---- Loading ------------------------------------------------------------------------------------

QCoro::Task<bool> DeviceModel::loadSessionAndApplySettings() {
    const QString path = sessionFilePath();
    const QString shownPath = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path)) {
        debugLine(QStringLiteral("Config file not found: %1").arg(shownPath));
        showSnackBar(QStringLiteral("File not found at %1").arg(shownPath));
        co_return false;
    }
    auto fail = [this](const QString& why) {
        const QString text = QStringLiteral("Error loading session: %1").arg(why);
        debugLine(text);
        showSnackBar(text);
    };

    const session::Decoded<QByteArray> text = session::readSessionFileText(path);
    if (!text.value) {
        fail(text.error);
        co_return false;
    }
    session::Decoded<session::SessionFile> parsed = session::parseSessionFile(*text.value);
    if (!parsed.value) {
        fail(parsed.error);
        co_return false;
    }
    // The logger's path and sample rate take effect before any board is opened and stay even if
    // the boards fail afterwards.
    _csvLogger->setFilePath(parsed.value->filePath);
    _csvLogger->setSampleRate(parsed.value->sampleRate);

    QPointer<DeviceModel> self(this);
    QStringList notRestored;  // "{port} ({why})"
    // The boards take their turns one by one. The parsed file lives in this coroutine's frame, so
    // the references stay valid over the waits.
    for (const auto& [named, device] : parsed.value->devices) {
        auto opening = initPort(named);
        const bool opened = co_await opening;
        // Tested before the result, because initPort also gives false when the model is gone, and
        // the failure branch below uses the model.
        if (!self) {
            co_return false;
        }
        // The file may name the board by another name than the one it is open under.
        const QString port = openNameOf(named);
        if (!opened) {
            debugLine(QStringLiteral("Failed to connect to %1. Skipping...").arg(port));
            logPortEvent(
                QStringLiteral("Failed to connect to %1 while loading config file. Skipping...")
                    .arg(port),
                port);
            notRestored << QStringLiteral("%1 (could not be opened)").arg(port);
            continue;
        }

        // A successful initPort only means the port is open and the questions were sent or it was
        // open already; the answers may still be on their way.
        auto handshake = _waitForHandshakeComplete(port);
        const bool identified = co_await handshake;
        if (!self) {
            co_return false;
        }
        if (!identified) {
            debugLine(QStringLiteral("[%1] Handshake did not complete in time — skipping config "
                                     "restore for this device.")
                          .arg(port));
            logPortEvent(QStringLiteral(
                             "Handshake timeout while loading session — skipping config restore."),
                         port);
            notRestored << QStringLiteral("%1 (did not identify within 10 s)").arg(port);
            continue;
        }

        // The board as it answered now decides, not the type the file remembers.
        const DeviceInfo* live = deviceInfoFor(port);
        QString error;
        if (live == nullptr || !live->isGen3()) {
            auto restore = _applyV2DeviceConfig(port, device);
            const QString restoreError = co_await restore;
            error = restoreError;
        } else {
            // The gen3 path decodes the name here because _applyGen3DeviceConfig does not handle
            // it, while _applyV2DeviceConfig does so itself.
            const session::Decoded<QString> name = session::restoredName(device);
            if (!name.value) {
                error = name.error;
            } else {
                renameDevice(port, *name.value);
                auto restore = _applyGen3DeviceConfig(port, device);
                const QString restoreError = co_await restore;
                error = restoreError;
            }
        }
        // The apply functions also return an empty error when the model vanished, so an empty text
        // alone does not prove success; this check must come first.
        if (!self) {
            co_return false;
        }
        if (!error.isEmpty()) {
            fail(QStringLiteral("%1: %2").arg(port, error));
            co_return false;
        }
    }

    notifyListeners();
    if (!notRestored.isEmpty()) {
        // Claiming success here would let the user run an experiment on boards left unset.
        const QString text = QStringLiteral("Session loaded, but not restored: %1")
                                 .arg(notRestored.join(QStringLiteral(", ")));
        debugLine(text);
        showSnackBar(text);
        // True means the file was worked through; which boards were left out is told only by the
        // message.
        co_return true;
    }
    showSnackBar(QStringLiteral("Session loaded and settings applied successfully!"));
    co_return true;
}

// The port is taken by value because the coroutine needs its own copy over the waits.
QCoro::Task<bool> DeviceModel::_waitForHandshakeComplete(QString port) {
    QPointer<DeviceModel> self(this);
    const auto deadline = Clock::instance().steadyNow() + kHandshakeDeadline;
    // A steady clock keeps a change of the system time from stretching or cutting the wait. A
    // board already identified returns at once. If each pause took exactly 150 ms, the last look
    // would fall at 9900 ms and the loop would end at 10050 ms.
    while (Clock::instance().steadyNow() < deadline) {
        // The line handler identifies the board meanwhile; this only watches for the result.
        const DeviceInfo* info = deviceInfoFor(port);
        if (info != nullptr && info->isFullyIdentified()) {
            co_return true;
        }
        auto poll = Clock::instance().sleep(kHandshakePoll);
        co_await poll;
        if (!self) {
            co_return false;
        }
    }
    co_return false;
}

// Runs one step and then pauses for the board. The result says whether the model still exists, not
// whether the command worked; on false the caller must leave without using any member.
QCoro::Task<bool> DeviceModel::_restoreStep(std::function<void()> step) {
    QPointer<DeviceModel> self(this);
    // Runs before the first wait, and callers await the task before going on, so steps that
    // capture the caller's locals by reference find them alive.
    step();
    auto pause = Clock::instance().sleep(kRestorePause);
    co_await pause;
    co_return static_cast<bool>(self);
}

// Port and JSON are taken by value since both must last over the waits. An empty result means done
// or model gone; a text means the saved data could not be decoded.
QCoro::Task<QString> DeviceModel::_applyV2DeviceConfig(QString port, Json device) {
    // The whole board is checked before its first command: a file that fails half way must not
    // leave a board half set.
    const session::Decoded<QString> name = session::restoredName(device);
    if (!name.value) {
        co_return name.error;
    }
    const session::Decoded<session::Gen2Config> decoded = session::decodeGen2Config(device);
    if (!decoded.value) {
        co_return decoded.error;
    }
    const session::Gen2Config& config = *decoded.value;

    renameDevice(port, *name.value);

    // The position in the list is the group number, so a skipped value does not shift the others:
    // with 100, 900 and 50, groups 0 and 2 are set and 900 is passed over as above 800.
    for (std::size_t i = 0; i < config.frequencies.size(); ++i) {
        const int group = static_cast<int>(i);
        const double hertz = config.frequencies[i];
        if (!within(hertz, 0.0, kMaxHertz)) {
            skippedValue(port, QStringLiteral("frequency %1").arg(group));
            continue;
        }
        auto sent = _restoreStep([&] { setPumpFrequency(port, group, hertz); });
        if (!co_await sent) {
            co_return QString();
        }
    }

    for (std::size_t i = 0; i < config.signalShapes.size(); ++i) {
        // The board has three driver groups; a longer list addresses nothing and, sent element
        // by element with its pause, would hold the restore for as long as the list is long.
        if (i >= static_cast<std::size_t>(session::kGen2FrequencyGroups)) {
            debugLine(QStringLiteral("[%1] Ignoring %2 saved signal shapes beyond group %3.")
                          .arg(port)
                          .arg(config.signalShapes.size() - i)
                          .arg(session::kGen2FrequencyGroups));
            break;
        }
        const int group = static_cast<int>(i);
        const int shape = config.signalShapes[i];
        if (shape < 0 || shape > kMaxSignalShape) {
            skippedValue(port, QStringLiteral("signal shape %1").arg(group));
            continue;
        }
        auto sent = _restoreStep([&] { setPumpSignalShape(port, group, shape); });
        if (!co_await sent) {
            co_return QString();
        }
    }

    // Channels saved as off get nothing: the board starts with every channel off.
    for (const auto& [channel, voltage] : config.voltagesOn) {
        if (!within(voltage, 0.0, kMaxVolts)) {
            // Channels count from 0 in the code and from 1 in the log, so channel 0 is reported as
            // 1.
            skippedValue(port, QStringLiteral("amplitude of channel %1").arg(channel + 1));
            continue;
        }
        // The amplitude comes before the switch, so the pump does not start on another value. Both
        // share one pause.
        setVoltage(port, channel, voltage);
        auto sent = _restoreStep([&, channel = channel] { switchPump(port, channel, true); });
        if (!co_await sent) {
            co_return QString();
        }
    }

    if (config.hasValveSettings) {
        // The type is set before the valves are switched, so the switches act on the saved type.
        // Unlike pumps, closed valves are sent too.
        if (config.valveType) {
            setSelectedValveType(port, *config.valveType);
        }
        for (std::size_t i = 0; i < config.valveStates.size(); ++i) {
            const int valve = static_cast<int>(i);
            const bool open = config.valveStates[i];
            auto sent = _restoreStep([&] { switchValve(port, valve, open); });
            if (!co_await sent) {
                co_return QString();
            }
        }
    }

    for (const auto& [sensor, selected] : config.sensors) {
        // A selected sensor is switched on as a paced step; for one saved as off only the checkbox
        // state is cleared, without a pause.
        if (selected) {
            auto sent = _restoreStep([&, &sensor = sensor] { switchSensor(port, sensor, true); });
            if (!co_await sent) {
                co_return QString();
            }
        } else {
            setCheckboxState(port, sensor, false);
        }
    }
    co_return QString();
}

QCoro::Task<QString> DeviceModel::_applyGen3DeviceConfig(QString port, Json device) {
    const DeviceInfo* info = deviceInfoFor(port);
    // A missing inventory is not treated as an error: nothing of the gen3 set-up is applied and
    // the load goes on with the next board.
    if (info == nullptr || !info->componentsOverview) {
        debugLine(QStringLiteral(
                      "[%1] No componentsOverview available — skipping v3 config restore entirely.")
                      .arg(port));
        co_return QString();
    }
    // The keys are worked out before the first wait and info is not used after decoding, as the
    // board it belongs to may close during a pause.
    const session::HardwareKeys keys = session::hardwareKeys(*info->componentsOverview);
    const session::Decoded<session::Gen3Config> decoded = session::decodeGen3Config(device, keys);
    if (!decoded.value) {
        co_return decoded.error;
    }
    const session::Gen3Config& config = *decoded.value;
    // The session may come from a board with other modules fitted; such entries are logged and
    // passed over, and the rest is still applied.
    auto skipped = [&port](const char* what, const QString& key) {
        debugLine(QStringLiteral("[%1] Skipping saved %2 config for \"%3\" — not present on this "
                                 "hardware.")
                      .arg(port, QLatin1String(what), key));
    };

    for (const session::Gen3ChannelEntry& entry : config.channels) {
        if (!entry.present) {
            skipped("pump", entry.key);
            continue;
        }
        const Gen3ChannelState s = entry.state;
        const QString key = entry.key;
        // One bad value drops the whole pump: with 120 V and 900 Hz neither is stored or sent, so
        // the pump is never left with half of its saved settings.
        if (!within(s.voltage, 0.0, kMaxVolts) || !within(s.frequency, 0.0, kMaxHertz) ||
            !validShapeText(s.signalShape)) {
            skippedValue(port, QStringLiteral("pump config for \"%1\"").arg(key));
            continue;
        }
        // Stored whole first, so a channel saved as off reads as off.
        updateGen3ChannelState(port, key,
                               {.voltage = s.voltage,
                                .frequency = s.frequency,
                                .signalShape = s.signalShape,
                                .on = s.on});
        // The steps refer to s and key, which live until this pump is finished. Switching on comes
        // last, so a pump saved as on takes four steps and about 400 ms, and one saved as off
        // takes three.
        std::vector<std::function<void()>> steps{
            [&] { setGen3PumpVoltage(port, key, s.voltage); },
            [&] { setGen3PumpFrequency(port, key, s.frequency); },
            [&] { setGen3PumpSignalShape(port, key, s.signalShape); }};
        if (s.on) {
            steps.emplace_back([&] { switchGen3Pump(port, key, true); });
        }
        for (auto& step : steps) {
            auto sent = _restoreStep(step);
            if (!co_await sent) {
                co_return QString();
            }
        }
    }

    for (const session::Gen3ValveEntry& entry : config.valves) {
        if (!entry.present) {
            skipped("valve", entry.key);
            continue;
        }
        const Gen3ValveSocketState s = entry.state;
        const QString key = entry.key;
        if (s.configuredAs == ValveDriverType::none) {
            continue;
        }
        // The driver type must be set before the valves are moved. A bistable socket then needs
        // one switch, two steps in all; the other types switch A and B separately, three in all.
        // Closed states are sent as well.
        std::vector<std::function<void()>> steps{
            [&] { configureGen3Socket(port, key, s.configuredAs); }};
        if (s.configuredAs == ValveDriverType::bistable) {
            steps.emplace_back([&] { switchGen3BistableValve(port, key, s.biOpen); });
        } else {
            steps.emplace_back([&] { switchGen3SocketValve(port, key, 'A', s.monoA); });
            steps.emplace_back([&] { switchGen3SocketValve(port, key, 'B', s.monoB); });
        }
        for (auto& step : steps) {
            auto sent = _restoreStep(step);
            if (!co_await sent) {
                co_return QString();
            }
        }
    }

    for (const session::Gen3SensorEntry& entry : config.sensors) {
        if (!entry.present) {
            skipped("sensor", entry.key);
            continue;
        }
        const QString prefix = entry.prefix;
        const QString name = entry.name;
        // A sensor saved as off only has its flag stored; a selected one is resumed as a paced
        // step.
        if (!entry.selected) {
            setGen3SensorSelected(port, prefix, name, false);
        } else {
            auto sent = _restoreStep([&] { resumeGen3Sensor(port, prefix, name); });
            if (!co_await sent) {
                co_return QString();
            }
        }
        // A chart of a sensor that does not stream would stay empty.
        setGen3SensorCharted(port, entry.prefix, entry.name, entry.charted && entry.selected);
    }

    for (const session::Gen3RegulanePlusEntry& entry : config.regulanePlus) {
        if (!entry.present) {
            skipped("RegulanePlus", entry.key);
            continue;
        }
        const Gen3RegulanePlusState s = entry.state;
        const QString key = entry.key;
        // Type and hysteresis have fixed ranges, 0 to 6 and 0 to 100; target and gains need only
        // be finite. One value outside drops the whole control loop.
        if (s.type < 0 || s.type > kMaxControlType || !std::isfinite(s.target) ||
            !std::isfinite(s.kp) || !std::isfinite(s.ki) || !std::isfinite(s.kd) ||
            s.hysteresis < 0 || s.hysteresis > kMaxHysteresis) {
            skippedValue(port, QStringLiteral("RegulanePlus config for \"%1\"").arg(key));
            continue;
        }
        // Stored whole first (the hysteresis too, though only type 6 sends it).
        updateGen3RegulanePlusState(port, key,
                                    {.type = s.type,
                                     .target = s.target,
                                     .kp = s.kp,
                                     .ki = s.ki,
                                     .kd = s.kd,
                                     .hysteresis = s.hysteresis});
        // Type, target and gains go first and switching on goes last, so the loop starts with its
        // saved tuning. That makes five steps, or seven for an enabled loop of type 6, about 700
        // ms.
        std::vector<std::function<void()>> steps{[&] { setGen3ControlType(port, key, s.type); },
                                                 [&] { setGen3ControlTarget(port, key, s.target); },
                                                 [&] { setGen3ControlGain(port, key, 'P', s.kp); },
                                                 [&] { setGen3ControlGain(port, key, 'I', s.ki); },
                                                 [&] { setGen3ControlGain(port, key, 'D', s.kd); }};
        // Only static pressure control uses a hysteresis.
        if (s.type == 6) {
            steps.emplace_back([&] { setGen3ControlHysteresis(port, key, s.hysteresis); });
        }
        // A saved "off" leaves a running loop alone: the restore only ever switches on.
        if (s.enabled) {
            steps.emplace_back([&] { switchGen3Control(port, key, true); });
        }
        for (auto& step : steps) {
            auto sent = _restoreStep(step);
            if (!co_await sent) {
                co_return QString();
            }
        }
    }
    co_return QString();
}

}  // namespace pravik
