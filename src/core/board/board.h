#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "board/command_source.h"
#include "board/records.h"
#include "link/line_framer.h"
#include "link/port_names.h"
#include "link/port_reader.h"
#include "link/serial_backend.h"
#include "platform/one_shot.h"
#include "store/reading_store.h"
#include "store/time_series_reading.h"
#include "util/ordered_map.h"

namespace pravik {

class Preferences;
class Gen2Board;
class Gen3Board;
struct DeclaredSetup;

namespace line {
struct Nothing;
struct Gen2Reading;
struct Gen3Reading;
struct UnknownTag;
struct UnreadableValue;
struct DoseDone;
struct DeviceId;
struct Drivers;
struct InventoryStart;
struct Version;
struct UnreadableVersion;
struct ActivationFailed;
struct BoardError;
struct Other;
struct Tag;
}  // namespace line

// One open port: the handle, its reader, the bytes not yet ended by a line feed, the boot banner
// wait and an inventory block being received. A fresh one per successful open, with a fresh id,
// so a chunk read before a close can never be taken for one of a later connection on the same
// port, and nothing half-received survives into the next connection.
struct Connection {
    std::uint64_t id = 0;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<PortReader> reader;
    LineFramer framer;
    OneShot bootBanner;
    // Lines of an inventory block from "OK: EXTs" on, while the block is open, and when it began.
    std::optional<QStringList> inventoryCapture;
    TimePoint inventoryStarted{};

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        // The reader must be gone before the port it reads from.
        if (reader) {
            reader->stop();
        }
        reader.reset();
        if (port) {
            port->close();
        }
    }
};

// Generation-2 flow control settings; absent values read as the page defaults.
struct FlowControlSettings {
    std::optional<ControlType> type;
    std::optional<int> targetFlowRate;
    std::optional<bool> dosing;
    std::optional<double> kp;
    std::optional<double> ki;
    std::optional<double> kd;
    QSet<int> inUseChannels;  // driver slots the control reserves
};

struct Gen2State {
    DeviceParameters parameters;
    std::optional<ValveSettings> valves;
    OrderedMap<Gen2Sensor, bool> sensorSelected;  // in first-selection order
    FlowControlSettings flowControl;
};

struct Gen3State {
    std::map<Location, Gen3ChannelState> channels;
    std::map<Location, Gen3ValveSocketState> sockets;
    std::map<Location, Gen3ClosedLoopState> controls;
    std::map<Location, int> doseDone;
    OrderedMap<Location, OrderedMap<SensorType, bool>> selected;
    OrderedMap<Location, OrderedMap<SensorType, bool>> charted;
};

// One command of the identification a fresh connection runs, and its delay after the previous.
struct IdentificationStep {
    Millis delay;
    const char* command;
};

// What every board of one registry reads and no board owns.
struct BoardEnvironment {
    // One board at 115200 baud sends at most about 2,900 of its shortest value lines a second;
    // over the longest chart window (600 s) that is about 1.7 million readings. A device that
    // floods faster than any real port is held to this many per series.
    static constexpr std::size_t kMaxReadingsPerSeries = std::size_t{1} << 21;

    const Preferences* preferences = nullptr;
    // Tests lower it to see the limit bite without storing millions of readings.
    std::size_t maxReadingsPerSeries = kMaxReadingsPerSeries;
    // Where a port's stable name is looked for; tests point it at a folder of their own links.
    QString serialByIdFolder = QString::fromLatin1(kSerialByIdFolder);
};

// One open port and everything the program holds about the board behind it: the connection,
// identity, serial log, settings and readings. It applies what the board sends and sends what
// its operations mean. Created by the registry when a port opens and destroyed when it closes,
// so a reconnect always starts clean. Lives on the GUI thread.
//
// The operations of a generation hang off the facets gen2() and gen3(), which exist only once
// the board identified as that generation. Reads never create state.
class Board : public QObject {
    Q_OBJECT
  public:
    static constexpr int kSerialLogLimit = 300;
    // A plausible inventory block is a few dozen lines sent at once.
    static constexpr qsizetype kMaxInventoryLines = 64;
    static constexpr Millis kInventoryTimeout{2000};
    // Unknown locations logged, one line each; a board may invent new ones forever.
    static constexpr qsizetype kMaxReportedStrangers = 32;
    // Boards take a moment per command: a series of commands sent faster loses some. Every
    // command to a board waits its turn in the board's outgoing queue, so whoever sends (a page,
    // a protocol, a remote client, a session, an alarm) the board is never given less.
    static constexpr Millis kCommandPause{100};
    // A minute of commands at that pace. More waiting means something sends without end (or
    // the board stopped taking them); what comes then is refused rather than held without bound.
    static constexpr std::size_t kMaxWaitingCommands = 600;

    Board(QString port, QString identity, const BoardEnvironment& environment,
          QObject* parent = nullptr);
    ~Board() override;

    // The name the port was opened under, and the device it resolved to then.
    [[nodiscard]] const QString& port() const { return _port; }
    [[nodiscard]] const QString& identity() const { return _identity; }
    // The port as the user knows it (see portDisplayName), looked up once when the port opened.
    [[nodiscard]] const QString& portDisplayName() const { return _portDisplayName; }
    // What the board told of itself; null until its version line arrived.
    [[nodiscard]] const DeviceInfo* info() const { return _info ? &*_info : nullptr; }
    [[nodiscard]] bool isOpen() const { return _connection && _connection->port; }
    [[nodiscard]] bool isGen3() const { return _info && _info->isGen3(); }
    [[nodiscard]] QString displayName() const { return displayNameFor(info()); }

    // The generation's operations, or null until the board identified as that generation.
    [[nodiscard]] Gen2Board* gen2();
    [[nodiscard]] const Gen2Board* gen2() const;
    [[nodiscard]] Gen3Board* gen3();
    [[nodiscard]] const Gen3Board* gen3() const;

    // Takes the opened port and starts its reader; chunks arrive through receive().
    void attach(std::unique_ptr<SerialPort> port, std::uint64_t connectionId);
    [[nodiscard]] Connection* connection() { return _connection.get(); }
    [[nodiscard]] const Connection* connection() const { return _connection.get(); }

    // Queues one command line for the board, counted as CommandSourceScope::current()'s: it
    // leaves at once when the last one left kCommandPause ago or more, else when that pause is
    // over. Refuses text that would put more than one line on the wire (see
    // cmd::firstUnsendable). True when the line was queued (or left). undo, when given, puts
    // back what the caller stored for this command should the board never get it (refused, or
    // dropped while waiting), so a view never shows a setting the board was not told.
    bool send(const QString& command, std::function<void()> undo = {});
    // Lights the board's LED while it is the one the user chose, so the bench shows which board
    // the window acts on; puts it out when another is chosen.
    void showSelected(bool selected);
    // Drops every command still waiting (each told through commandDropped, with why) and lets the
    // next command leave at once, without its pause: a safe state must go first, and nothing
    // queued before it (a ramp value, a pump switched on) may follow it.
    // Commands of a safe state (SafeStateScope) are kept, in front, at the board's pace, unless
    // the port failed: a protocol ending on an alarm must not drop the alarm's pump-offs, which
    // its own safe state may not repeat.
    void dropWaitingCommands(const QString& why);
    // Sends every waiting command at once, unpaced: for when nothing scheduled will run any more
    // (the program is closing). A board may miss some, but none is silently not sent.
    void sendWaitingNow();
    [[nodiscard]] std::size_t waitingCommands() const { return _waiting.size(); }
    // Commands queued since the board was created; tells a caller whether an operation sent
    // anything at all (some only store, such as an amplitude for a channel that is off).
    [[nodiscard]] std::uint64_t commandsQueued() const { return _commandsQueued; }
    // Ends the connection (the reader is stopped and joined before the port closes); the board
    // takes no more bytes after it.
    void shutdown();
    // Bytes as if they came from the port's current connection.
    void receive(const QByteArray& chunk);
    // The commands that make a board identify itself, in order.
    [[nodiscard]] static std::span<const IdentificationStep> identification();
    // The identification commands once more, on their usual delays, to this connection.
    void identifyAgain();

    void rename(const QString& name);

    [[nodiscard]] const std::deque<SerialLogEntry>& serialLog() const { return _serialLog; }
    void clearSerialLog();

    // Settings by generation, to read. The facets are the only way to change them.
    [[nodiscard]] const Gen2State& gen2State() const { return _gen2; }
    [[nodiscard]] const Gen3State& gen3State() const { return _gen3; }

    // Value lines of known sensors whose value was no finite number, dropped since the port
    // opened.
    [[nodiscard]] std::int64_t unreadableValues() const { return _unreadableValues; }

    // Every series' readings, kept to the chart window.
    [[nodiscard]] const ReadingStore& readings() const { return _readings; }
    [[nodiscard]] const ReadingList* readings(const SeriesKey& series) const {
        return _readings.find(series);
    }

  signals:
    // Identity, name, drivers or inventory changed.
    void identityChanged();
    // A setting (pump, valve, control, sensor selection) was stored.
    void settingsChanged();
    // count readings of a series were stored: once per received chunk and series (a chunk holds
    // many lines), once per reading stored outside one.
    void readingsAdded(const SeriesKey& series, int count);
    void logLineAdded();
    // Any change of this board's state.
    void changed();
    // Something for the user's eyes (the message bar).
    void message(const QString& text);
    // The port failed; the registry closes the board.
    void portFailed(const PortError& error);
    // A queued command was handed to the port, at that time.
    void commandLeft(const QString& command, pravik::CommandSource source, pravik::TimePoint at);
    // A queued command will not be sent, and why.
    void commandDropped(const QString& command, pravik::CommandSource source, const QString& why);
    // The last waiting command left (or was dropped).
    void outgoingEmpty();
    // The port is about to be closed on purpose (not after a failure): a safe state sent now
    // still goes out.
    void aboutToClose();

  private:
    // The facets and the declared set-up change the state; everyone else reads it and learns
    // of changes from the signals.
    friend class Gen2Board;
    friend class Gen3Board;
    friend void applyDeclaredSetup(Board& board, const DeclaredSetup& setup);

    [[nodiscard]] Gen2State& mutableGen2State() { return _gen2; }
    [[nodiscard]] Gen3State& mutableGen3State() { return _gen3; }
    // Stores one reading of a series, trimmed to the chart window and the per-series limit.
    void storeReading(const SeriesKey& series, TimeSeriesReading reading);
    void clearReadings(const SeriesKey& series) { _readings.clear(series); }
    void clearReadings() { _readings.clear(); }
    // Tells the listeners of a stored setting; general also tells changed().
    void notifySettings(bool general = true);
    // Applies one received line (its line end already removed).
    void applyLine(std::string_view line);

    struct QueuedCommand {
        QString text;
        CommandSource source = CommandSource::page;
        bool safeState = false;
        std::function<void()> undo;
    };
    struct Arrivals {
        SeriesKey series;
        int count = 0;
    };

    void onChunk(std::uint64_t connectionId, const QByteArray& chunk);
    void onWriteFailure(std::uint64_t connectionId, const PortError& error,
                        const QStringList& dropped);
    // What each decoded line does, one handler per event; text is the line as received.
    void apply(const line::Nothing& /*nothing*/, std::string_view /*text*/) {}
    void apply(const line::Gen2Reading& reading, std::string_view text);
    void apply(const line::Gen3Reading& reading, std::string_view text);
    void apply(const line::UnknownTag& unknown, std::string_view text);
    void apply(const line::UnreadableValue& value, std::string_view text);
    void apply(const line::DoseDone& done, std::string_view text);
    void apply(const line::DeviceId& id, std::string_view text);
    void apply(const line::Drivers& drivers, std::string_view text);
    void apply(const line::InventoryStart& start, std::string_view text);
    void apply(const line::Version& version, std::string_view text);
    void apply(const line::UnreadableVersion& /*version*/, std::string_view /*text*/) {}
    void apply(const line::ActivationFailed& failure, std::string_view text);
    void apply(const line::BoardError& error, std::string_view text);
    void apply(const line::Other& other, std::string_view text);
    // Takes a line into an open inventory block; false when no block is open (or the open one
    // ran past its limits and was abandoned).
    bool continueInventory(std::string_view text);
    void applyDoseDone(const line::DoseDone& done);
    // Whether the board's inventory has this location; the base board ("") always exists. A
    // location it does not name is logged once (up to a bound) and its data dropped.
    [[nodiscard]] bool acceptsLocation(const Location& location);
    // The inventory's location a received tag names (the base board for none), or null when
    // the inventory has no such place (then as acceptsLocation).
    [[nodiscard]] const Location* knownLocation(const line::Tag& tag);
    void reportStranger(const Location& location);
    void finishInventory(const QStringList& lines);
    // Whether an open inventory block ran past its line or time limit (then it is logged).
    bool inventoryBlockOverrun() const;
    void addToSerialLog(const QString& text);
    // Sends what waits as far as the pause allows, and plans the next departure.
    void sendWaiting();
    void reportDropped(const QString& text, CommandSource source, const QString& why);
    // Hands one command to the port.
    bool write(const QueuedCommand& command);
    // The last command left less than kCommandPause ago.
    [[nodiscard]] bool pauseRunning() const;
    void identityUpdated();
    void announce(const std::vector<Arrivals>& arrivals);
    [[nodiscard]] bool devMode() const;

    QString _port;
    QString _identity;
    QString _portDisplayName;
    const BoardEnvironment& _environment;
    std::unique_ptr<Connection> _connection;
    std::optional<DeviceInfo> _info;
    // "{port} opened successfully!" was shown for this connection.
    bool _announced = false;
    std::deque<SerialLogEntry> _serialLog;
    ReadingStore _readings;
    // Series that reached the per-series reading limit.
    QSet<SeriesKey> _cappedSeries;
    // Every location of the inventory that carries sensors or a pump channel; a handful, so a
    // look along them beats hashing a text made from each line.
    std::vector<Location> _knownLocations;
    // Series that took readings during the chunk being applied, with how many; announced when
    // the chunk is done. Null outside a chunk.
    std::vector<Arrivals>* _arrivals = nullptr;
    std::int64_t _unreadableValues = 0;
    // Unknown locations already logged; bounded, as a board may invent new ones forever.
    QSet<Location> _reportedStrangers;
    Gen2State _gen2;
    Gen3State _gen3;
    std::deque<QueuedCommand> _waiting;
    // When the last command left this board, on the steady clock.
    std::optional<SteadyTime> _lastLeft;
    // The next command skips its pause (a safe state's first).
    bool _nextAtOnce = false;
    bool _lastWriteOk = true;
    bool _overflowReported = false;
    std::uint64_t _commandsQueued = 0;
    Clock::CallId _departure = 0;
    std::unique_ptr<Gen2Board> _gen2Facet;
    std::unique_ptr<Gen3Board> _gen3Facet;
};

}  // namespace pravik
