/*
 * Turns the connected boards and their settings into one JSON document on disk, and replays such a
 * document onto the boards. The public save and load calls are thin wrappers around the coroutines
 * saveFile and loadFile. A load takes the boards one at a time through loadBoard, which opens the
 * port, waits for identification and hands over to the generation-2 or generation-3 restore. A
 * running load shares _loading and _cancelRequested with cancel(), which merely sets a flag that
 * the load looks at between its waits. The service may be destroyed while a coroutine is
 * suspended, so a QPointer to it is tested after a wait before members are touched.
 */
#include "session/session_service.h"
#include "util/text.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSaveFile>

#include <cmath>

#include "alarm/alarm_service.h"
#include "board/board.h"
#include "link/serial_backend.h"
#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "platform/clock.h"
#include "platform/log_categories.h"
#include "platform/prompter.h"
#include "platform/storage.h"

namespace pravik {

using session::Json;

namespace {

constexpr Millis kRestorePause = Board::kCommandPause;
constexpr Millis kHandshakePoll{150};
// The timeout text in loadBoard spells this out as "10 s", so the two have to change together.
constexpr Millis kHandshakeDeadline{10000};

// Several names for one board (a by-id link, a symbolic link) would restore it once per name.
// The last entry for a board wins, in the place of its first.
std::vector<std::pair<QString, Json>> onePerBoard(std::vector<std::pair<QString, Json>> devices) {
    std::vector<std::pair<QString, Json>> kept;
    // Holds indices rather than pointers, because kept may reallocate as it grows. Entries for
    // boards X, Y and X again give places X=0 and Y=1; the third entry then overwrites slot 0, and
    // the result is the later X followed by Y.
    QHash<QString, std::size_t> placeOf;
    for (auto& [name, device] : devices) {
        QString board = portIdentity(name);
        if (board.isEmpty()) {
            // Without an identity the name stands for the board. Otherwise all such entries would
            // share the empty key and collapse into one.
            board = name;
        }
        if (auto it = placeOf.constFind(board); it != placeOf.constEnd()) {
            // Logged before the assignment below, which moves name away and overwrites the earlier
            // name.
            debugLine(lcSession(),
                      QStringLiteral("%1 names the board of %2 again; the later entry is used.")
                          .arg(name, kept[*it].first));
            kept[*it] = {std::move(name), std::move(device)};
            continue;
        }
        placeOf.insert(board, kept.size());
        kept.emplace_back(std::move(name), std::move(device));
    }
    return kept;
}

QString sessionFilePath() {
    return storagePath(QLatin1String(session::kSessionFileName));
}

// A null pointer and an unset optional both come out as an empty array, not as JSON null, so the
// member has the same type whether or not the board has values.
Json decimalList(const std::optional<std::vector<double>>* list) {
    Json json = Json::array();
    if (list != nullptr && list->has_value()) {
        for (double value : **list) {
            json.push_back(value);
        }
    }
    return json;
}

}  // namespace

SessionService::SessionService(DeviceModel& registry, QObject* parent)
    : QObject(parent), _registry(registry) {}

void SessionService::report(const QString& text) {
    _registry.showSnackBar(text);
}

void SessionService::cancel() {
    // Outside a load the request is dropped. During one it takes effect when the flag is next
    // read: before the next board, while waiting for a handshake, or after the pause that follows
    // a restore command.
    if (_loading) {
        _cancelRequested = true;
    }
}

// ---- Saving -------------------------------------------------------------------------------------

QCoro::Task<void> SessionService::save() {
    // The result can be dropped because saveFile has already shown success or an error. A file
    // that was kept gets no message.
    co_await saveFile(sessionFilePath(), true);
}

QCoro::Task<SessionService::Result> SessionService::saveTo(QString path) {
    co_return co_await saveFile(std::move(path), false);
}

// The order matters: the storage folder and the question come first, then the settings are
// gathered, encoded and written. What is saved is therefore the state after the user answered, not
// when the question appeared. The path is taken by value because the coroutine may outlive the
// caller's string.
QCoro::Task<SessionService::Result> SessionService::saveFile(QString path,
                                                             bool askBeforeReplacing) {
    const QString shownPath = QDir::toNativeSeparators(path);
    auto fail = [this](const QString& why) {
        const QString text = QStringLiteral("Error saving session: %1").arg(why);
        debugLine(lcSession(), text);
        report(text);
        return Result{false, false, text};
    };

    // Failing silently here would let the user believe the set-up was kept.
    if (const QString error = ensureStorageDirectory(); !error.isEmpty()) {
        co_return fail(error);
    }
    if (askBeforeReplacing && QFileInfo::exists(path)) {
        const QString kept = QStringLiteral("%1 exists and was kept").arg(shownPath);
        if (_prompter == nullptr) {
            debugLine(
                lcSession(),
                QStringLiteral("Nobody to confirm replacing %1; the file is kept.").arg(shownPath));
            co_return Result{false, false, kept};
        }
        // The question can stay open for any length of time, and the service may be destroyed
        // meanwhile. The pointer then reads null, and the return below uses nothing but locals.
        QPointer<SessionService> self(this);
        auto question = _prompter->confirm(PromptRequest{
            QStringLiteral("Overwrite File"),
            QStringLiteral(
                "A file already exists at this location. Do you want to overwrite it?")});
        const bool confirmed = co_await question;
        if (!self || !confirmed) {
            co_return Result{false, false, kept};
        }
    }

    Json root = Json::object();
    root["filePath"] = utf8(_registry.csvLogger().filePath());
    root["sampleRate"] = _registry.csvLogger().sampleRate();
    Json devices = Json::object();
    for (const Board* board : _registry.boards()) {
        // A board that has no device info is left out of the file. serializeDevice relies on this
        // check, as it dereferences info() without one of its own.
        if (board->info() != nullptr) {
            devices[utf8(board->port())] = serializeDevice(*board);
        }
    }
    root["devices"] = std::move(devices);
    // Also null once the alarm service has been destroyed. The member is then absent rather than
    // empty, and a load that finds no limits leaves those in force alone.
    if (_alarms != nullptr) {
        root["limits"] = session::limitsJson(_alarms->limits());
    }

    // Encoded before the file is opened, so an encoding error leaves the disk untouched.
    const session::Encoded encoded = session::encodeCompact(root);
    if (!encoded.error.isEmpty()) {
        co_return fail(encoded.error);
    }
    // A crash or a full disk mid-write leaves the previous session intact.
    QSaveFile file(path);
    // The old file is replaced by commit() alone, which is reached once the open and a write of
    // the full length have succeeded. A short write counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(encoded.text) != encoded.text.size() ||
        !file.commit()) {
        // Read before cancelWriting(), which sets an error of its own and would hide the real
        // cause.
        const QString why = file.errorString();
        file.cancelWriting();
        co_return fail(why);
    }
    debugLine(lcSession(), QStringLiteral("Session saved to %1").arg(shownPath));
    const QString text = QStringLiteral("Session saved successfully!");
    report(text);
    co_return Result{true, false, text};
}

Json SessionService::serializeDevice(const Board& board) {
    const DeviceInfo& info = *board.info();
    Json device = Json::object();
    device["deviceType"] = session::textOrNull(info.deviceType);
    device["customName"] = session::textOrNull(info.customName);
    device["firmware"] = utf8(info.firmwareVersion);
    // A missing ID is written as null, which keeps it distinct from an ID that is an empty string.
    device["deviceId"] = info.deviceId ? Json(utf8(*info.deviceId)) : Json(nullptr);

    // A generation-3 board keeps these generation-2 members too, as stored (so, mostly empty).
    const Gen2State& gen2 = board.gen2State();
    Json sensors = Json::object();
    for (const auto& [sensor, selected] : gen2.sensorSelected) {
        sensors[utf8(sensorName(sensor))] = selected;
    }
    device["sensors"] = std::move(sensors);

    const DeviceParameters& params = gen2.parameters;
    device["frequencies"] = decimalList(&params.frequencies);
    Json shapes = Json::array();
    if (params.signalShapes) {
        for (SignalShape shape : *params.signalShapes) {
            shapes.push_back(utf8(text(shape)));
        }
    }
    device["signalShapes"] = std::move(shapes);
    device["voltages"] = decimalList(&params.voltages);
    Json states = Json::array();
    if (params.states) {
        for (bool on : *params.states) {
            states.push_back(on);
        }
    }
    device["states"] = std::move(states);

    Json valves = Json::object();
    // With no valve settings stored, the defaults are written, so the valveSettings member is
    // present for every board.
    const ValveSettings valveSettings = gen2.valves.value_or(ValveSettings{});
    valves["valveType"] = session::textOrNull(gen2ValveTypeName(valveSettings.selectedValveType));
    Json valveStates = Json::array();
    for (bool open : valveSettings.valveStates) {
        valveStates.push_back(open);
    }
    valves["valveStates"] = std::move(valveStates);
    device["valveSettings"] = std::move(valves);

    // Both conditions are preconditions of serializeGen3Device, which dereferences the facet and
    // the overview. A board lacking either is saved with the members above alone.
    if (board.gen3() != nullptr && info.componentsOverview) {
        Json gen3 = serializeGen3Device(board);
        // The members are merged in beside the generation-2 ones, not nested. Their v3 prefix
        // keeps them from overwriting any of those.
        for (auto& [key, value] : gen3.items()) {
            device[key] = std::move(value);
        }
    }
    return device;
}

Json SessionService::serializeGen3Device(const Board& board) {
    const Gen3Board& facet = *board.gen3();
    Json gen3 = Json::object();
    // Created up front so that a board without, say, valves still gets an empty object instead of
    // a missing member.
    gen3["v3Channels"] = Json::object();
    gen3["v3RegulanePlus"] = Json::object();
    gen3["v3Valves"] = Json::object();
    gen3["v3Sensors"] = Json::object();
    // The hardware inventory decides which locations are asked about; the facet supplies the state
    // at each of them.
    session::walkInventory(
        *board.info()->componentsOverview,
        session::InventoryVisitor{
            [&](const Location& pump, const Location& control) {
                gen3["v3Channels"][utf8(pump.text())] =
                    session::channelJson(facet.channelOr(pump, 0.0));
                gen3["v3RegulanePlus"][utf8(control.text())] =
                    session::closedLoopJson(facet.control(control));
            },
            [&](const Location& channel, const OrderedSet<SensorType>& sensors) {
                for (SensorType type : sensors) {
                    const bool selected = facet.sensorSelected(channel, type);
                    const bool charted = facet.sensorCharted(channel, type);
                    // A sensor that is neither selected nor charted is left out. One that is
                    // charted but not selected is kept, with selected=false and charted=true.
                    if (!selected && !charted) {
                        continue;
                    }
                    Json flags = Json::object();
                    flags["selected"] = selected;
                    flags["charted"] = charted;
                    // The key joins location and sensor name with a bar, since one channel can
                    // carry several sensors.
                    gen3["v3Sensors"][utf8(channel.text() + QLatin1Char('|') + sensorName(type))] =
                        std::move(flags);
                }
            },
            [&](const Location& socket) {
                const Gen3ValveSocketState state = facet.socket(socket);
                // An unconfigured socket gets no entry, so its absence from the file is what
                // stands for "none".
                if (state.configuredAs != ValveDriverType::none) {
                    gen3["v3Valves"][utf8(socket.text())] = session::valveSocketJson(state);
                }
            },
        });
    return gen3;
}

// ---- Loading ------------------------------------------------------------------------------------

QCoro::Task<bool> SessionService::load() {
    const Result result = co_await loadFile(sessionFilePath());
    co_return result.ok;
}

QCoro::Task<SessionService::Result> SessionService::loadFrom(QString path) {
    co_return co_await loadFile(std::move(path));
}

// The whole file is read and parsed before anything is applied, so an unreadable or malformed file
// leaves the current set-up as it was. After that come the logger settings, the limits and then
// the boards in turn.
QCoro::Task<SessionService::Result> SessionService::loadFile(QString path) {
    const QString shownPath = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path)) {
        debugLine(lcSession(), QStringLiteral("Config file not found: %1").arg(shownPath));
        const QString text = QStringLiteral("File not found at %1").arg(shownPath);
        report(text);
        co_return Result{false, false, text};
    }
    bool changed = false;
    // Captures changed by reference, so the result carries its value at the moment of failure:
    // false for a parse error, true for a board that fails later.
    auto fail = [this, &changed](const QString& why) {
        const QString text = QStringLiteral("Error loading session: %1").arg(why);
        debugLine(lcSession(), text);
        report(text);
        return Result{false, changed, text};
    };
    // The service went away during the load; nobody is left to tell.
    const Result gone{false, true, QStringLiteral("the session load was interrupted")};

    const session::Decoded<QByteArray> text = session::readSessionFileText(path);
    if (!text.value) {
        co_return fail(text.error);
    }
    session::Decoded<session::SessionFile> parsed = session::parseSessionFile(*text.value);
    if (!parsed.value) {
        co_return fail(parsed.error);
    }
    changed = true;
    _registry.csvLogger().setFilePath(parsed.value->filePath);
    _registry.csvLogger().setSampleRate(parsed.value->sampleRate);
    // Limits are keyed by board ID or port, not by a connected board: they are in force before
    // the first board is back.
    if (parsed.value->limits && _alarms != nullptr) {
        _alarms->setLimits(*parsed.value->limits);
    }

    _loading = true;
    // Cleared for this run, since a request left over from before would end the loop ahead of its
    // first board.
    _cancelRequested = false;
    QPointer<SessionService> self(this);
    const auto devices = onePerBoard(std::move(parsed.value->devices));
    QStringList restored;
    QStringList notRestored;  // "{port} ({why})"
    // Declared outside the loop because the entries from here on are listed as cancelled
    // afterwards. With boards A, B and C, a cancel while B identifies leaves next at 1, so B and C
    // are listed. A cancel during B's restore lists B as part way and moves next to 2, leaving
    // just C.
    std::size_t next = 0;
    for (; next < devices.size() && !_cancelRequested; ++next) {
        auto loading = loadBoard(devices[next].first, devices[next].second);
        const BoardLoad board = co_await loading;
        // Tested before anything else in the pass, as the lines below write to members. The result
        // returned here is a local of the coroutine and stays valid without the service.
        if (!self || board.kind == BoardLoad::Kind::gone) {
            co_return gone;
        }
        // An error during a restore ends the whole load, and later boards are not tried. A board
        // that cannot be opened or does not identify is merely noted, and the loop goes on.
        if (board.kind == BoardLoad::Kind::failed) {
            _loading = false;
            co_return fail(QStringLiteral("%1: %2").arg(board.port, board.why));
        }
        if (board.kind == BoardLoad::Kind::cancelled) {
            break;  // listed with those not begun
        }
        if (board.kind == BoardLoad::Kind::cancelledPartWay) {
            notRestored << QStringLiteral("%1 (cancelled part way)").arg(board.port);
            ++next;
            break;
        }
        if (board.kind == BoardLoad::Kind::restored) {
            restored << board.port;
        } else {
            notRestored << QStringLiteral("%1 (%2)").arg(board.port, board.why);
        }
    }
    // Reset before the signal, so listeners see isLoading() as false and a cancel() from one of
    // them has no effect.
    _loading = false;

    emit _registry.changed();
    const bool cancelled = _cancelRequested;
    if (cancelled) {
        for (; next < devices.size(); ++next) {
            notRestored << QStringLiteral("%1 (cancelled)").arg(devices[next].first);
        }
        _cancelRequested = false;
    }
    co_return endLoad(restored, notRestored, cancelled);
}

// Folds what happened to one board into a single Kind, by which loadFile decides whether to go on,
// stop or report an error. Both parameters are copies owned by the coroutine, so they survive its
// waits.
QCoro::Task<SessionService::BoardLoad> SessionService::loadBoard(QString named,
                                                                 session::Json device) {
    using Kind = BoardLoad::Kind;
    QPointer<SessionService> self(this);
    auto opening = _registry.initPort(named);
    const bool opened = co_await opening;
    if (!self) {
        co_return BoardLoad{Kind::gone, {}, {}};
    }
    // The file may name the board by another name than the one it is open under.
    const QString port = _registry.openNameOf(named);
    if (!opened) {
        debugLine(lcSession(), QStringLiteral("Failed to connect to %1. Skipping...").arg(port));
        _registry.logPortEvent(
            QStringLiteral("Failed to connect to %1 while loading config file. Skipping...")
                .arg(port),
            port);
        co_return BoardLoad{Kind::notRestored, port, QStringLiteral("could not be opened")};
    }

    auto handshake = waitForHandshake(port);
    const bool identified = co_await handshake;
    if (!self) {
        co_return BoardLoad{Kind::gone, {}, {}};
    }
    // Has to come before the timeout check: waitForHandshake also returns false on a cancel, which
    // would otherwise be reported as a timeout. No setting has been replayed yet, so this is a
    // plain cancel, not one part way.
    if (_cancelRequested) {
        co_return BoardLoad{Kind::cancelled, port, {}};
    }
    if (!identified) {
        debugLine(lcSession(),
                  QStringLiteral("[%1] Handshake did not complete in time — skipping config "
                                 "restore for this device.")
                      .arg(port));
        _registry.logPortEvent(
            QStringLiteral("Handshake timeout while loading session — skipping config restore."),
            port);
        co_return BoardLoad{Kind::notRestored, port,
                            QStringLiteral("did not identify within 10 s")};
    }

    // The board as it answered now decides, not the type the file remembers.
    const DeviceInfo* live = _registry.deviceInfoFor(port);
    Restore result;
    // A board whose info is no longer available takes the generation-2 path as well.
    if (live == nullptr || !live->isGen3()) {
        auto restore = restoreGen2(port, std::move(device));
        result = co_await restore;
    } else {
        auto restore = restoreGen3(port, std::move(device));
        result = co_await restore;
    }
    if (!self || result.outcome == Outcome::gone) {
        co_return BoardLoad{Kind::gone, {}, {}};
    }
    if (result.outcome == Outcome::failed) {
        co_return BoardLoad{Kind::failed, port, result.error};
    }
    if (result.outcome == Outcome::cancelled) {
        co_return BoardLoad{Kind::cancelledPartWay, port, {}};
    }
    co_return BoardLoad{Kind::restored, port, {}};
}

SessionService::Result SessionService::endLoad(const QStringList& restored,
                                               const QStringList& notRestored, bool cancelled) {
    // Checked first, because a cancelled load usually has unrestored boards too and would
    // otherwise be reported as loaded.
    if (cancelled) {
        const QString text =
            QStringLiteral("Session load cancelled. Restored: %1. Not restored: %2.")
                .arg(restored.isEmpty() ? QStringLiteral("none")
                                        : restored.join(QStringLiteral(", ")),
                     notRestored.join(QStringLiteral(", ")));
        debugLine(lcSession(), text);
        report(text);
        return Result{false, true, text};
    }
    if (!notRestored.isEmpty()) {
        // Claiming success here would let the user run an experiment on boards left unset.
        const QString text = QStringLiteral("Session loaded, but not restored: %1")
                                 .arg(notRestored.join(QStringLiteral(", ")));
        debugLine(lcSession(), text);
        report(text);
        return Result{true, true, text};
    }
    const QString done = QStringLiteral("Session loaded and settings applied successfully!");
    report(done);
    return Result{true, true, done};
}

// Looks at once, then after each poll, so a board that is already identified costs no wait. The
// deadline is tested before each look: with exact 150 ms sleeps the last one falls at 9.9 s, as
// the next would come at 10.05 s. False can mean a timeout, a cancel or a destroyed service, and
// the caller has to tell them apart.
QCoro::Task<bool> SessionService::waitForHandshake(QString port) {
    QPointer<SessionService> self(this);
    const auto deadline = Clock::instance().steadyNow() + kHandshakeDeadline;
    while (Clock::instance().steadyNow() < deadline && !_cancelRequested) {
        // The board identifies itself meanwhile; this only watches for the result.
        const DeviceInfo* info = _registry.deviceInfoFor(port);
        if (info != nullptr && info->isFullyIdentified()) {
            co_return true;
        }
        auto poll = Clock::instance().sleep(kHandshakePoll);
        co_await poll;
        // The loop condition reads a member, so this check must come before the next pass.
        if (!self) {
            co_return false;
        }
    }
    co_return false;
}

QCoro::Task<bool> SessionService::step(std::function<void()> command) {
    QPointer<SessionService> self(this);
    {
        // The inner block ends the scope before the pause, so whatever else runs during the wait
        // is not marked as coming from the session.
        const CommandSourceScope source(CommandSource::session);
        command();
    }
    auto pause = Clock::instance().sleep(kRestorePause);
    co_await pause;
    // The order of the operands matters, as the flag may be read only while the service exists.
    // False says nothing about whether the command succeeded.
    co_return self && !_cancelRequested;
}

// Meant for use after a step returned false: if the service still exists and the flag is set, the
// user cancelled. It is static because there may be no object left to call it on.
SessionService::Restore SessionService::stopped(const QPointer<SessionService>& self) {
    return {self && self->_cancelRequested ? Outcome::cancelled : Outcome::gone, QString()};
}

}  // namespace pravik
