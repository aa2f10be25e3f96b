/*
 * Runs the two-way traffic of one serial port and keeps what the board behind it reports. Received
 * bytes pass through receive(), the line framer and applyLine(), which hands each decoded event to
 * the apply() overload for its type; those update identity, settings, readings or inventory and
 * emit signals. Commands take the other way: send() puts them in _waiting, sendWaiting() paces
 * them and write() gives them to the port's reader object. Both directions share _connection,
 * whose id lets late callbacks notice that their connection is gone. A version line must arrive
 * before gen2() or gen3() returns a facet, and an inventory block before readings from places
 * other than the base are stored.
 */
#include "board/board.h"

#include <QPointer>

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

#include "board/gen2_board.h"
#include "board/gen3_board.h"
#include "inventory/locations.h"
#include "link/commands.h"
#include "link/line_decoder.h"
#include "platform/log_categories.h"
#include "platform/preferences.h"
#include "util/text.h"

namespace pravik {

namespace {

// Each delay counts from the step before, so the four commands fall due 200, 300, 400 and 500 ms
// after the start.
constexpr IdentificationStep kIdentification[] = {
    {Millis{200}, cmd::kVersion},
    {Millis{100}, cmd::kGetId},
    {Millis{100}, cmd::kEmpty},
    {Board::kCommandPause, cmd::kInventory},
};

}  // namespace

// Both facets are built at once and merely hidden until the board identifies itself. The
// environment is held by reference, so it must outlive the board. The display name is made from
// _port, not port, because the parameter has been moved from by then; this relies on _port being
// declared first.
Board::Board(QString port, QString identity, const BoardEnvironment& environment, QObject* parent)
    : QObject(parent),
      _port(std::move(port)),
      _identity(std::move(identity)),
      _portDisplayName(pravik::portDisplayName(_port, environment.serialByIdFolder)),
      _environment(environment),
      _gen2Facet(std::make_unique<Gen2Board>(*this)),
      _gen3Facet(std::make_unique<Gen3Board>(*this)) {}

Board::~Board() {
    // Nothing scheduled runs after this, so what still waits (a safe state while the program
    // closes) goes now rather than never. Whoever listened may be half gone (the model destroys
    // its boards last), so nobody is told.
    blockSignals(true);
    sendWaitingNow();
    Clock::instance().cancel(_departure);
    // The reader stops (and is joined) before anything it posts to goes away.
    _connection.reset();
}

std::span<const IdentificationStep> Board::identification() {
    return kIdentification;
}

// isGen3() is also false while nothing is known about the board, so _info has to be tested here
// too; otherwise an unidentified board would pass for generation 2.
Gen2Board* Board::gen2() {
    return _info && !_info->isGen3() ? _gen2Facet.get() : nullptr;
}

const Gen2Board* Board::gen2() const {
    return _info && !_info->isGen3() ? _gen2Facet.get() : nullptr;
}

Gen3Board* Board::gen3() {
    return isGen3() ? _gen3Facet.get() : nullptr;
}

const Gen3Board* Board::gen3() const {
    return isGen3() ? _gen3Facet.get() : nullptr;
}

bool Board::devMode() const {
    // Without preferences the developer mode counts as off, and addToSerialLog() then records
    // nothing.
    return _environment.preferences != nullptr && _environment.preferences->devModeEnabled();
}

void Board::notifySettings(bool general) {
    emit settingsChanged();
    if (general) {
        emit changed();
    }
}

void Board::identityUpdated() {
    emit identityChanged();
    emit changed();
}

// ---- Connection ---------------------------------------------------------------------------

void Board::attach(std::unique_ptr<SerialPort> port, std::uint64_t connectionId) {
    // Replacing _connection destroys an earlier one, which stops its reader and closes its port.
    _connection = std::make_unique<Connection>();
    Connection& c = *_connection;
    c.id = connectionId;
    c.port = std::move(port);
    // Done before the reader exists, so nothing is reading from the port while its buffers are
    // flushed.
    c.port->flushBuffers();
    // Each callback brings back the id of the connection it was made for, because it may arrive
    // after that connection has been closed or replaced.
    c.reader = std::make_unique<PortReader>(
        *c.port, c.id, this,
        [this](std::uint64_t id, const QByteArray& chunk) { onChunk(id, chunk); },
        [this](std::uint64_t id, const PortError& error) {
            // A failure left over from an earlier connection must not make listeners close the
            // present one.
            if (_connection && _connection->id == id) {
                emit portFailed(error);
            }
        },
        [this](std::uint64_t id, const PortError& error, const QStringList& dropped) {
            onWriteFailure(id, error, dropped);
        });
    // Started last: the id and the port are in place before the first chunk is compared with them.
    c.reader->start();
}

void Board::shutdown() {
    // Has to come while the port is still open, since commands of a safe state are kept only then.
    // It sends those at the normal pace, so with three of them waiting at most the first leaves
    // here and the next call sends the rest.
    dropWaitingCommands(QStringLiteral("the port closed"));
    // A safe state still waiting goes out now, unpaced, rather than never.
    sendWaitingNow();
    // From here on isOpen() is false: send() refuses commands and onChunk() ignores chunks that
    // were still under way.
    _connection.reset();
}

void Board::onChunk(std::uint64_t connectionId, const QByteArray& chunk) {
    // Bytes read before a close (or from an earlier connection) are dropped.
    if (_connection && _connection->id == connectionId) {
        receive(chunk);
    }
}

// Writing happens on the port's own thread, so this arrives after write() has returned true and
// commandLeft was emitted for these commands. They are no longer in _waiting; what remains is to
// log them and tell the user.
void Board::onWriteFailure(std::uint64_t connectionId, const PortError& error,
                           const QStringList& dropped) {
    if (!_connection || _connection->id != connectionId) {
        return;
    }
    debugLine(lcLink(),
              QStringLiteral("Failed to send command to %1: %2").arg(_port, error.message));
    debugLine(
        lcLink(),
        QStringLiteral("[%1] Dropped commands: %2").arg(_port, dropped.join(QStringLiteral(", "))));
    emit message(QStringLiteral("Failed to communicate with %1").arg(_port));
}

void Board::identifyAgain() {
    if (!_connection) {
        return;
    }
    Millis at{0};
    const std::uint64_t id = _connection->id;
    for (const IdentificationStep& step : kIdentification) {
        // callAfter() counts from now rather than from the previous step, so the delays are summed
        // up: 200, 300, 400, 500 ms.
        at += step.delay;
        // The steps spread over half a second, in which the port may close or be opened again; the
        // captured id keeps leftover steps from reaching a later connection.
        Clock::instance().callAfter(at, this, [this, id, command = step.command] {
            if (_connection && _connection->id == id) {
                // The scope must be open inside the callback, as send() reads the current source
                // at the moment it queues the command.
                const CommandSourceScope source(CommandSource::identification);
                send(QLatin1String(command));
            }
        });
    }
}

void Board::showSelected(bool selected) {
    send(QLatin1String(selected ? cmd::kLedOn : cmd::kLedOff));
}

// A command refused by one of the three checks runs undo before false is returned. Once queued,
// the command owns its undo, which dropWaitingCommands() can still call. True for a command that
// has to wait says only that it was queued; for one that leaves at once the result is that of the
// write.
bool Board::send(const QString& command, std::function<void()> undo) {
    if (!isOpen() || !_connection->port->isOpen()) {
        debugLine(lcLink(),
                  QStringLiteral("Cannot send command. Port %1 is not connected.").arg(_port));
        emit message(QStringLiteral("Device not connected: %1").arg(_port));
        if (undo) {
            undo();
        }
        return false;
    }
    // Text from a session file or a field must never put extra commands on the wire.
    if (cmd::firstUnsendable(command)) {
        debugLine(lcLink(), QStringLiteral("[%1] Refusing to send a command holding a control or "
                                           "non-Latin-1 character: %2")
                                .arg(_port, command.toHtmlEscaped()));
        if (undo) {
            undo();
        }
        return false;
    }
    // With 600 commands waiting the next one is refused and the queue stays as it is.
    if (_waiting.size() >= kMaxWaitingCommands) {
        debugLine(lcLink(), QStringLiteral("[%1] Refusing %2: %3 commands wait already")
                                .arg(_port, command)
                                .arg(_waiting.size()));
        // The user is told once per backlog: the flag stays set until sendWaiting() has emptied
        // the queue. commandDropped is still emitted for each refused command.
        if (!std::exchange(_overflowReported, true)) {
            emit message(
                QStringLiteral("Commands are sent faster than %1 takes them; some were not sent")
                    .arg(_port));
        }
        emit commandDropped(command, CommandSourceScope::current(),
                            QStringLiteral("too many commands wait"));
        if (undo) {
            undo();
        }
        return false;
    }
    // Source and safe-state mark are taken now, because the caller's scopes may have ended by the
    // time the command leaves.
    _waiting.push_back(
        {command, CommandSourceScope::current(), SafeStateScope::active(), std::move(undo)});
    ++_commandsQueued;
    // A departure is already planned and will take this command in its turn. Only a pending
    // _nextAtOnce overrides that plan.
    if (_departure != 0 && !_nextAtOnce) {
        return true;
    }
    // Worked out before sendWaiting() changes the queue and _lastLeft. If the last command left 40
    // ms ago, this one waits and the result is true; if it left 150 ms ago and nothing else waits,
    // this one is written now and _lastWriteOk decides.
    const bool leavesNow = _waiting.size() == 1 && (_nextAtOnce || !pauseRunning());
    sendWaiting();
    return !leavesNow || _lastWriteOk;
}

// False before the first command, when _lastLeft is empty, and again from exactly 100 ms on.
bool Board::pauseRunning() const {
    return _lastLeft && Clock::instance().steadyNow() - *_lastLeft < kCommandPause;
}

// Sends the front command when the pause allows it, then plans a timer for the next one, which
// calls this method again. After the last command no timer is planned; the next send() looks at
// _lastLeft instead. Slots of commandLeft may call send() and so enter this method while the loop
// is running, which is why its state is brought up to date before each write.
void Board::sendWaiting() {
    Clock& clock = Clock::instance();
    clock.cancel(std::exchange(_departure, 0));
    while (!_waiting.empty()) {
        if (!_nextAtOnce && pauseRunning()) {
            // If the last command left 30 ms ago, 70 ms remain. Fractions are rounded up below, as
            // a timer firing a little early would find the pause still running.
            const auto left = kCommandPause - (clock.steadyNow() - *_lastLeft);
            // A slot of a command that left may have sent (and planned) another meanwhile.
            clock.cancel(_departure);
            _departure = clock.callAfter(std::chrono::ceil<Millis>(left), this, [this] {
                _departure = 0;
                sendWaiting();
            });
            return;
        }
        // Cleared before the write, so that a command sent from a slot of commandLeft does not
        // skip the pause as well.
        _nextAtOnce = false;
        // Taken out of the queue before write(), whose slots may add to the queue or drop what is
        // in it.
        const QueuedCommand next = std::move(_waiting.front());
        _waiting.pop_front();
        // Stamped before the write: a command sent from one of its slots already has to wait, and
        // a failed write starts a pause too.
        _lastLeft = clock.steadyNow();
        _lastWriteOk = write(next);
    }
    // Reached only with an empty queue, so the next backlog may be reported to the user again.
    _overflowReported = false;
    emit outgoingEmpty();
}

void Board::dropWaitingCommands(const QString& why) {
    Clock::instance().cancel(std::exchange(_departure, 0));
    // Lets the next command skip its pause while there is a port to take it; taken back below if
    // commands of a safe state stay in the queue.
    _nextAtOnce = isOpen();
    // A generation-2 type waiting for its sensor is a command queued too, only not yet here.
    if (_gen2Facet) {
        if (auto withdrawn = _gen2Facet->withdrawChosenType()) {
            reportDropped(withdrawn->first, withdrawn->second, why);
        }
    }
    if (_waiting.empty()) {
        return;
    }
    // The queue is emptied before any undo or slot runs, so a command they send joins the new
    // queue and is not mistaken for one of those being dropped.
    std::deque<QueuedCommand> dropped = std::exchange(_waiting, {});
    if (isOpen()) {
        // The stable form keeps the order within both groups: from ramp 1, off A, ramp 2, off B it
        // makes off A, off B to keep and ramp 1, ramp 2 to drop.
        const auto keptEnd = std::stable_partition(
            dropped.begin(), dropped.end(), [](const QueuedCommand& c) { return c.safeState; });
        _waiting.assign(std::make_move_iterator(dropped.begin()), std::make_move_iterator(keptEnd));
        // Removes the moved-from entries, so the loops below see only commands that are really
        // dropped.
        dropped.erase(dropped.begin(), keptEnd);
    }
    if (!_waiting.empty()) {
        // They go on at the board's pace; whatever comes next queues behind them.
        _nextAtOnce = false;
        sendWaiting();
    }
    // Newest first, so two waiting switches of one setting leave it as it was before both.
    for (auto command = dropped.rbegin(); command != dropped.rend(); ++command) {
        // For a setting taken from 10 to 20 and then to 30, the second command's undo puts back 20
        // and the first one's then 10. The other order would end at 20.
        if (command->undo) {
            command->undo();
        }
    }
    // Reported after all undos have run, so listeners find the settings already restored.
    for (const QueuedCommand& command : dropped) {
        reportDropped(command.text, command.source, why);
    }
    // Kept commands, or ones queued by an undo or a slot meanwhile, mean the queue has not run
    // empty yet.
    if (_waiting.empty()) {
        emit outgoingEmpty();
    }
}

void Board::reportDropped(const QString& text, CommandSource source, const QString& why) {
    addToSerialLog(QStringLiteral("> (dropped, %1) %2").arg(why, text));
    debugLine(lcLink(), QStringLiteral("[%1] Dropped command %2: %3").arg(_port, text, why));
    emit commandDropped(text, source, why);
}

void Board::sendWaitingNow() {
    Clock::instance().cancel(std::exchange(_departure, 0));
    // The port is checked before each command, as a slot reached from write() may close it in
    // between.
    while (!_waiting.empty() && isOpen()) {
        const QueuedCommand next = std::move(_waiting.front());
        _waiting.pop_front();
        write(next);
    }
    _waiting.clear();
}

bool Board::write(const QueuedCommand& command) {
    // Loses nothing, because send() has refused text with characters outside Latin-1.
    QByteArray bytes = command.text.toLatin1();
    bytes.append("\r\n", 2);
    // Queued for the port's own thread: the window never waits on a board. A queue that is
    // already full belongs to a board that stopped reading; its stall is reported by the reader.
    if (!_connection || !_connection->reader || !_connection->reader->enqueueLine(bytes)) {
        debugLine(lcLink(), QStringLiteral("Failed to send command to %1: %2")
                                .arg(_port, QStringLiteral("the port is not taking data")));
        emit message(QStringLiteral("Failed to communicate with %1").arg(_port));
        emit commandDropped(command.text, command.source,
                            QStringLiteral("the port is not taking data"));
        return false;
    }
    addToSerialLog(QStringLiteral("> ") + command.text);
    debugLine(lcLink(), QStringLiteral("Sent command: %1 to %2").arg(command.text, _port));
    // Says that the port's queue accepted the line, not that the board received it; a later
    // failure comes through onWriteFailure().
    emit commandLeft(command.text, command.source, Clock::instance().now());
    return true;
}

void Board::receive(const QByteArray& chunk) {
    if (!_connection) {
        return;
    }
    // A line may end this connection (a page reacting to a line closes the port, which destroys
    // this board): the guard stops the walk over the rest of the chunk.
    QPointer<Board> self(this);
    // Remembered because a slot may also attach a new connection while the chunk is walked; the
    // remaining lines of the old one must not be applied to it.
    const std::uint64_t id = _connection->id;
    // Views redraw per announcement, so a chunk of a hundred value lines is one announcement per
    // series rather than a hundred.
    std::vector<Arrivals> arrivals;
    arrivals.reserve(8);
    // Points storeReading() at this call's own list. The previous pointer is kept for the case
    // that a slot calls receive() again from within a chunk.
    std::vector<Arrivals>* outer = std::exchange(_arrivals, &arrivals);
    _connection->framer.feed(
        chunk.constData(), chunk.size(),
        [this, &self, id](std::string_view line) {
            if (self && _connection && _connection->id == id) {
                applyLine(line);
            }
        },
        [this] {
            debugLine(lcLink(), QStringLiteral("[%1] Discarded a line longer than %2 bytes.")
                                    .arg(_port)
                                    .arg(LineFramer::kMaxLineBytes));
        });
    // If the board was destroyed during the walk, none of its members may be touched any more.
    if (self) {
        // Put back before announcing, as a reading stored by a slot must not grow the list that
        // announce() is walking, and the list itself ends with this call.
        _arrivals = outer;
        announce(arrivals);
    }
}

// ---- Serial log ---------------------------------------------------------------------------

void Board::addToSerialLog(const QString& text) {
    if (!devMode()) {
        return;
    }
    _serialLog.push_back(SerialLogEntry{Clock::instance().now(), text});
    // Each call adds one entry, so removing one is enough to hold the log at kSerialLogLimit.
    if (_serialLog.size() > static_cast<std::size_t>(kSerialLogLimit)) {
        _serialLog.pop_front();
    }
    emit logLineAdded();
    emit changed();
}

void Board::clearSerialLog() {
    _serialLog.clear();
    emit logLineAdded();
    emit changed();
}

void Board::rename(const QString& name) {
    if (!_info) {
        debugLine(lcLink(), QStringLiteral("Port %1 not found in device info map.").arg(_port));
        return;
    }
    // The name is stored with the identity and not sent to the board. A later version line keeps
    // it only if the device type is the same.
    _info->customName = name;
    debugLine(lcLink(), QStringLiteral("Renamed %1 to %2.").arg(_port, name));
    identityUpdated();
}

// ---- What the board sends -----------------------------------------------------------------

void Board::storeReading(const SeriesKey& series, TimeSeriesReading reading) {
    const int window = _environment.preferences != nullptr
                           ? _environment.preferences->chartTimeWindowSeconds()
                           : prefs::kDefaultChartTimeWindowSeconds;
    // With a window of 600 s the cutoff lies ten minutes before now, and it moves on with each
    // stored reading.
    const TimePoint cutoff = Clock::instance().now() - std::chrono::seconds(window);
    // A true result is taken to mean that the series reached its limit; _cappedSeries turns that
    // into one log line per series instead of one per reading.
    if (_readings.add(series, reading, cutoff, _environment.maxReadingsPerSeries) &&
        !_cappedSeries.contains(series)) {
        _cappedSeries.insert(series);
        qCDebug(lcModel).noquote()
            << QStringLiteral(
                   "[%1] %2 streams faster than any board can; keeping its newest %3 "
                   "readings only.")
                   .arg(_port,
                        series.location.text() + QLatin1Char('|') + sensorName(series.sensor))
                   .arg(_environment.maxReadingsPerSeries);
    }
    // No chunk is being applied, so nobody would announce this reading later.
    if (_arrivals == nullptr) {
        announce({{series, 1}});
        return;
    }
    // A chunk touches a handful of series; a linear look is cheaper than hashing.
    for (Arrivals& arrival : *_arrivals) {
        if (arrival.series == series) {
            ++arrival.count;
            return;
        }
    }
    _arrivals->push_back({series, 1});
}

void Board::announce(const std::vector<Arrivals>& arrivals) {
    if (arrivals.empty()) {
        return;
    }
    // A slot may close the port and so destroy this board; the guard is checked after each signal
    // before going on.
    QPointer<Board> self(this);
    for (const Arrivals& arrival : arrivals) {
        emit readingsAdded(arrival.series, arrival.count);
        if (!self) {
            return;
        }
    }
    // Comes once, after all series: a chunk with 60 readings of one sensor and 40 of another gives
    // two readingsAdded signals here and then a single changed().
    emit changed();
}

// The order matters: logging and the boot banner see each non-empty line first, an open inventory
// block may then claim it, and only what is left reaches an apply() handler.
void Board::applyLine(std::string_view raw) {
    const std::string_view text = trimLine(raw);
    if (text.empty()) {
        return;
    }
    // Whatever the line says: the serial monitor, the debug output and the boot banner.
    if (devMode()) {
        addToSerialLog(latin1(text));
    }
    if (startsWith(text, "OK:") || startsWith(text, "ERR:")) {
        debugLine(lcLink(), QStringLiteral("[%1] <- %2").arg(_port, latin1(text)));
    }
    if (line::isBootBanner(text) && _connection) {
        _connection->bootBanner.fire();
    }

    // Until a version line has arrived isGen3() is false, so lines are decoded as those of
    // generation 2.
    const line::Event event = line::decode(text, isGen3() ? Generation::gen3 : Generation::gen2);
    // An open inventory block takes the lines that may belong to it, whatever else they say.
    if (line::mayContinueInventory(event) && continueInventory(text)) {
        return;
    }
    // The overload is chosen by the event's type, so a new event type needs its own apply() or
    // this does not compile. text is only a view; a handler that keeps it has to make a copy.
    std::visit([this, text](const auto& decoded) { apply(decoded, text); }, event);
}

bool Board::continueInventory(std::string_view text) {
    if (!_connection || !_connection->inventoryCapture) {
        return false;
    }
    // Checked before the line is added: with 64 lines held, the next one ends the capture, and
    // returning false lets it be handled as an ordinary line.
    if (inventoryBlockOverrun()) {
        _connection->inventoryCapture.reset();
        return false;
    }
    auto& capture = _connection->inventoryCapture;
    const QString whole = latin1(text);
    capture->append(whole);
    if (whole == QLatin1String("OK: END")) {
        // Moved out and the capture closed first, because finishInventory() emits signals whose
        // slots may end the connection that holds it.
        const QStringList lines = std::move(*capture);
        capture.reset();
        finishInventory(lines);
    }
    return true;
}

void Board::apply(const line::Gen2Reading& reading, std::string_view /*text*/) {
    // A default Location stands for the base board, as these readings carry no tag.
    storeReading({Location(), reading.sensor},
                 TimeSeriesReading(Clock::instance().now(), reading.value));
}

void Board::apply(const line::Gen3Reading& reading, std::string_view /*text*/) {
    // Before an inventory was parsed only the base is known, so readings tagged with another place
    // are dropped until then.
    if (const Location* location = knownLocation(reading.tag)) {
        storeReading({*location, reading.sensor},
                     TimeSeriesReading(Clock::instance().now(), reading.value));
    }
}

void Board::apply(const line::DoseDone& done, std::string_view text) {
    if (!acceptsLocation(done.channel)) {
        return;
    }
    applyDoseDone(done);
    debugLine(lcLink(), QStringLiteral("[%1] dose done: %2").arg(_port, latin1(text)));
}

// The first 32 such values get a log line each; after that there is one summary at 10,000, 20,000
// and so on.
void Board::apply(const line::UnreadableValue& /*value*/, std::string_view text) {
    // Counted always, logged while few: a board sending nothing else would flood the log.
    if (++_unreadableValues <= kMaxReportedStrangers) {
        debugLine(lcLink(), QStringLiteral("[%1] Dropped a value that is not a number: %2")
                                .arg(_port, latin1(text)));
    } else if (_unreadableValues % 10'000 == 0) {
        debugLine(lcLink(), QStringLiteral("[%1] %2 values that are not numbers dropped so far")
                                .arg(_port)
                                .arg(_unreadableValues));
    }
}

void Board::apply(const line::UnknownTag& unknown, std::string_view text) {
    debugLine(lcLink(), QStringLiteral("Unknown tagged sensor letter \"%1\" in: %2")
                            .arg(unknown.letter, latin1(text)));
}

void Board::apply(const line::DeviceId& id, std::string_view /*text*/) {
    // The ID is kept in the record that a version line creates; one that arrives earlier is only
    // logged.
    if (_info) {
        _info->deviceId = id.id;
        identityUpdated();
    }
    debugLine(lcLink(), QStringLiteral("[%1] Device ID: %2").arg(_port, id.id));
}

void Board::apply(const line::Drivers& drivers, std::string_view /*text*/) {
    if (_info) {
        _info->components = drivers.codes;
        identityUpdated();
    }
    debugLine(lcLink(), QStringLiteral("[%1] Components: [%2]")
                            .arg(_port, drivers.codes.join(QStringLiteral(", "))));
}

void Board::apply(const line::InventoryStart& /*start*/, std::string_view text) {
    if (_connection) {
        // The opening line is stored as well and counts towards kMaxInventoryLines.
        _connection->inventoryCapture = QStringList{latin1(text)};
        _connection->inventoryStarted = Clock::instance().now();
    }
}

void Board::apply(const line::ActivationFailed& /*failure*/, std::string_view /*text*/) {
    emit message(QStringLiteral("Component activation failed: Sensor may be missing or occupied."));
    debugLine(lcLink(),
              QStringLiteral("Sensor activation failed. Check sensor connection or status."));
}

void Board::apply(const line::BoardError& error, std::string_view /*text*/) {
    emit message(QStringLiteral("%1 on Port: %2").arg(error.text, _port));
}

void Board::apply(const line::Other& other, std::string_view /*text*/) {
    debugLine(lcLink(), QStringLiteral("Other Debug: %1").arg(other.text));
}

// Reads the connection and the open capture without checking them, so the caller must have made
// sure of both, as continueInventory() does. The time limit is noticed only when another line
// arrives; no timer watches a block whose board has gone silent.
bool Board::inventoryBlockOverrun() const {
    const auto lines = _connection->inventoryCapture->size();
    const bool tooLong = lines >= kMaxInventoryLines;
    const bool tooSlow =
        Clock::instance().now() - _connection->inventoryStarted > kInventoryTimeout;
    if (!tooLong && !tooSlow) {
        return false;
    }
    // A block that never ends would otherwise swallow every later line of the board.
    debugLine(lcLink(),
              QStringLiteral("[%1] Inventory block abandoned after %2 lines%3 without \"OK: END\".")
                  .arg(_port)
                  .arg(lines)
                  .arg(tooSlow ? QStringLiteral(" and %1 ms").arg(kInventoryTimeout.count())
                               : QString()));
    return true;
}

void Board::finishInventory(const QStringList& lines) {
    // A block that cannot be parsed leaves the previous inventory and the known locations as they
    // were.
    const auto overview = parseComponentsOverview(lines);
    if (!overview) {
        return;
    }
    if (_info) {
        _info->componentsOverview = *overview;
    }
    // Built anew each time, so places missing from the new inventory are no longer accepted.
    _knownLocations.clear();
    auto know = [this](const Location& location) {
        // Keeps the list free of duplicates should both walks below name the same place.
        if (std::find(_knownLocations.begin(), _knownLocations.end(), location) ==
            _knownLocations.end()) {
            _knownLocations.push_back(location);
        }
    };
    for (const auto& [key, scale] : overview->scaleBoards) {
        // Channels are numbered from 1, so index 0 becomes channel 1.
        for (std::size_t i = 0; i < scale.channels.size(); ++i) {
            know(location::scaleChannel(key, static_cast<int>(i) + 1));
        }
    }
    for (const location::SensorChannel& channel : location::sensorChannels(*overview)) {
        know(channel.location);
    }
    auto driverList = [](const OrderedSet<DriverType>& drivers) {
        QStringList codes;
        for (DriverType d : drivers) {
            codes << driverCode(d);
        }
        return codes.join(QStringLiteral(", "));
    };
    auto keyList = [](const auto& boards) {
        QStringList keys;
        for (const auto& [key, board] : boards) {
            keys << key;
        }
        return keys.join(QStringLiteral(", "));
    };
    debugLine(
        lcLink(),
        QStringLiteral("[%1] Parsed components: base=[%2], scale ext=[%3], switch ext=[%4], "
                       "sense ext=[%5]")
            .arg(_port, driverList(overview->mainboard.drivers), keyList(overview->scaleBoards),
                 keyList(overview->switchBoards), keyList(overview->senseBoards)));
    identityUpdated();
}

bool Board::acceptsLocation(const Location& location) {
    if (location.isBase() || std::find(_knownLocations.begin(), _knownLocations.end(), location) !=
                                 _knownLocations.end()) {
        return true;
    }
    reportStranger(location);
    return false;
}

// The result points into _knownLocations, or to the static base, and must be used before the next
// inventory rebuilds that list.
const Location* Board::knownLocation(const line::Tag& tag) {
    static const Location base;
    if (tag.isBase()) {
        return &base;
    }
    // Compares the tag's parts directly, so no text has to be built for each received value.
    for (const Location& known : _knownLocations) {
        if (known.is(tag.kind, tag.board, tag.channel)) {
            return &known;
        }
    }
    // Only made into text while there is still room in the log for it.
    if (_reportedStrangers.size() < kMaxReportedStrangers) {
        reportStranger(tag.location());
    }
    return nullptr;
}

void Board::reportStranger(const Location& location) {
    // The limit is tested here too, because acceptsLocation() calls this without looking at it.
    if (_reportedStrangers.size() < kMaxReportedStrangers &&
        !_reportedStrangers.contains(location)) {
        // Inserted before logging, so that the 32nd location finds the set at its limit and its
        // line carries the closing note.
        _reportedStrangers.insert(location);
        qCDebug(lcModel).noquote()
            << QStringLiteral(
                   "[%1] Dropping data for location \"%2\": not in the board's "
                   "inventory.%3")
                   .arg(_port, location.text().left(64),
                        _reportedStrangers.size() == kMaxReportedStrangers
                            ? QStringLiteral(" Further unknown locations are dropped silently.")
                            : QString());
    }
}

void Board::apply(const line::Version& version, std::string_view /*text*/) {
    DeviceInfo info;
    info.deviceType = version.deviceType;
    info.customName = defaultBoardName(info.deviceType);
    info.firmwareVersion = version.firmwareVersion;
    // A version line after identification comes from a board that restarted: it is still the
    // board the user named, and its ID and inventory lines follow if they changed.
    if (_info && _info->deviceType == info.deviceType) {
        info.customName = _info->customName;
        info.deviceId = _info->deviceId;
        info.components = _info->components;
        info.componentsOverview = _info->componentsOverview;
    }
    debugLine(lcLink(), QStringLiteral("[%1] Device Info: %2").arg(_port, info.describe()));
    _info = std::move(info);
    // A board that restarts sends its version again; the flag keeps the message to one per Board
    // object.
    if (!_announced) {
        _announced = true;
        emit message(QStringLiteral("%1 opened successfully!").arg(_port));
    }
    identityUpdated();
}

void Board::applyDoseDone(const line::DoseDone& done) {
    // Creates the entries for this channel if it has none yet. Only the stored state changes: the
    // finished dose marks the control as off, and no command is sent for it.
    _gen3.doseDone[done.channel] = done.volume;
    _gen3.controls[done.channel].enabled = false;
    notifySettings();
}

}  // namespace pravik
