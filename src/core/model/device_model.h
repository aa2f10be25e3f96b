#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "board/board.h"
#include "board/declared_setup.h"
#include "board/gen2_board.h"
#include "board/gen3_board.h"
#include "board/records.h"
#include "link/serial_backend.h"
#include "model/return_watch.h"
#include "platform/one_shot.h"
#include "platform/preferences.h"
#include "store/time_series_reading.h"
#include "util/ordered_map.h"

namespace pravik {

class CsvLogger;
class PortEventLog;

// The registry of open boards: it opens, identifies, lists and closes them and keeps the
// selection. Each open port is one Board, destroyed when its port closes; what a user does with a
// board goes to that board's facets (find(port)->gen2() / gen3()), never through here. What the
// user declared on a board with an ID outlives it here and returns when that board identifies
// again, on any port (see DeclaredSetup). Lives on the GUI thread only, so it needs no locks. Views
// learn of changes through the narrow signals (boards, one board's settings, readings by series,
// serial-log lines) or the general changed(), and refresh at their own pace.
//
// A board with an ID that goes away without being closed (its port failed: a USB reset) is looked
// for for a while on the ports that appear, and connected again when it turns up (see
// ReturnWatch); a port the user closed is never opened for it.
class DeviceModel : public QObject {
    Q_OBJECT
  public:
    // backend: the ports to list and open; the system's when none is given.
    explicit DeviceModel(std::unique_ptr<SerialBackend> backend = nullptr,
                         QObject* parent = nullptr);
    // With preferences the caller owns and that outlive the model.
    DeviceModel(std::unique_ptr<SerialBackend> backend, Preferences& preferences,
                QObject* parent = nullptr);
    ~DeviceModel() override;

    // The user's choices in Settings; the model reads the chart window and developer mode.
    [[nodiscard]] Preferences& preferences() { return *_preferences; }
    [[nodiscard]] const Preferences& preferences() const { return *_preferences; }

    // Tests lower it to see the limit bite without storing millions of readings.
    void setMaxReadingsPerSeries(std::size_t limit) { _environment.maxReadingsPerSeries = limit; }
    // Tests give boards their stable port names from a folder of their own links.
    void setSerialByIdFolder(const QString& folder) { _environment.serialByIdFolder = folder; }

    // ---- Boards ----------------------------------------------------------------------------
    // The board open under port, or null; never creates one.
    [[nodiscard]] Board* find(const QString& port);
    [[nodiscard]] const Board* find(const QString& port) const;
    // Every open board, in the order the ports were opened.
    [[nodiscard]] QList<Board*> boards() const;

    // ---- Ports and connections --------------------------------------------------------------
    [[nodiscard]] SerialBackend& backend() { return *_backend; }
    // Lists the backend's ports on a worker thread (see pravik::scanPorts): the GUI thread never
    // waits for a scan.
    [[nodiscard]] QCoro::Task<std::optional<QStringList>> scanPorts();
    // The same with what each port is, for the connect menu.
    [[nodiscard]] QCoro::Task<std::optional<std::vector<PortListing>>> describePorts();
    // The ports of a scan no board is open on, each once, in the scan's order. Says nothing
    // itself: a remote client's scan must not put a message in the window.
    [[nodiscard]] QStringList unconnectedPorts(const QStringList& rawPorts) const;
    // Opens and identifies a board; true when the port is open (or already was).
    QCoro::Task<bool> initPort(QString port);
    void closePort(const QString& port) { closePort(port, false); }
    void setSelectedPort(const QString& port);
    void renameDevice(const QString& port, const QString& newName);
    void logPortEvent(const QString& event, const QString& port);
    void showSnackBar(const QString& message);
    // A failure the user must not miss: it stays on screen until the user dismisses it.
    void showNotice(const QString& message);

    [[nodiscard]] std::optional<QString> selectedPort() const { return _selectedPort; }
    [[nodiscard]] QStringList openPorts() const;
    [[nodiscard]] bool isPortOpen(const QString& port) const;
    // The name under which the device behind port is open: port itself, another name of the same
    // device (a link), or port when it is not open at all.
    [[nodiscard]] QString openNameOf(const QString& port) const;
    // Ports whose board sent its version line, in the order the ports were opened: the order
    // boards are listed everywhere.
    [[nodiscard]] QStringList identifiedPorts() const;
    [[nodiscard]] const DeviceInfo* deviceInfoFor(const QString& port) const;
    [[nodiscard]] QString displayName(const QString& port) const {
        return displayNameFor(deviceInfoFor(port));
    }

    // ---- Commands and bytes -------------------------------------------------------------------
    // Sends a command line to the board on port; a port without one gets a message instead.
    // True when the line was queued for the board.
    bool sendCommand(const QString& port, const QString& command);
    // Feeds received bytes as if they came from the port's current connection.
    void handleReceivedBytes(const QString& port, const QByteArray& chunk);

    // The CSV run behind "Start Logging". The model owns it, so it outlives the sensors page.
    [[nodiscard]] CsvLogger& csvLogger();
    // The CSV run of a protocol's logging steps, beside the user's: a protocol never ends or
    // takes over the run the user started.
    [[nodiscard]] CsvLogger& protocolLogger();

  signals:
    // Every change of shared state. Views coalesce it; see RefreshScheduler.
    void changed();
    // A board was added or removed, identified, renamed or (de)selected, or its inventory arrived.
    void boardsChanged();
    // A setting of one board changed (pump, valve, control or sensor selection).
    void boardSettingsChanged(const QString& port);
    // count readings of one series were stored (see Board::readingsAdded).
    void readingsAdded(const QString& port, const SeriesKey& series, int count);
    void serialLogAdded(const QString& port);
    void snackBarRequested(const QString& message);
    void noticeRequested(const QString& message);
    // setSelectedPort chose port; previous is the port selected before (empty: none). A selection
    // that moves on its own (a board added or closed) does not tell it. The window marks the
    // chosen board on the bench; the registry itself sends nothing.
    void selectionChosen(const QString& previous, const QString& port);

  private:
    // failed: the port failed, so nothing can be sent to it any more.
    void closePort(const QString& port, bool failed);
    void notifyListeners() { emit changed(); }
    void notifyBoards() {
        emit boardsChanged();
        emit changed();
    }
    void notifySettings(const QString& port) {
        emit boardSettingsChanged(port);
        emit changed();
    }
    void reportOpenFailure(const QString& port, const PortError& error);
    void onReaderError(const QString& port, const PortError& error);
    // Once the board on port has identified with an ID (and, for generation 3, its inventory)
    // and the identification is over, gives it back what the user declared on it before.
    void takeUpDeclaredSetup(const QString& port);
    // Keeps what the user declared on a closing board under its ID.
    void keepDeclaredSetup(const Board& board);
    // A fresh board attached to a port just opened; not in the registry yet.
    [[nodiscard]] std::unique_ptr<Board> makeBoard(const QString& port,
                                                   std::unique_ptr<SerialPort> handle);
    // Puts the board into the registry and passes its signals on; select: it takes the selection.
    Board* admit(std::unique_ptr<Board> made, bool select);
    // Waits for the boot banner and sends the identification to the board; false when the board
    // or the registry went meanwhile.
    QCoro::Task<bool> identify(QPointer<Board> board);

    // ---- Boards coming back (device_model_return.cpp) -------------------------------------------
    // The board's port failed: it is looked for if it had identified with an ID.
    void lookForReturn(const LostBoard& board);
    // Scans for new ports while a lost board is looked for; one loop at a time.
    QCoro::Task<> watchForReturns();
    // Opens a port that appeared and keeps it only if a lost board identifies on it.
    QCoro::Task<> tryReturnedPort(QString port);
    [[nodiscard]] bool mayTryForReturn(const QString& port) const;
    void endReturnWatch();

    std::unique_ptr<Preferences> _ownPreferences;
    Preferences* _preferences;
    BoardEnvironment _environment;
    // Shared with the port scans in flight, which may outlive the registry.
    std::shared_ptr<SerialBackend> _backend;
    std::uint64_t _nextConnectionId = 1;
    // In the order the ports were opened, which decides the listing order and which board
    // takes the selection when the selected one closes.
    OrderedMap<QString, std::unique_ptr<Board>> _boards;
    // Outlives the records on purpose: when the selected board closes, the selection moves to
    // the earliest remaining board rather than vanishing. (The port event log, the other thing
    // that outlives a connection, is a file.)
    std::optional<QString> _selectedPort;
    // What the user declared on each board that was open, by board ID; only for this run of the
    // program, as the session file is the way to keep a set-up across runs.
    std::map<QString, DeclaredSetup> _declared;
    // The ID of each open board that identified with one: its declared set-up is in force.
    QHash<QString, QString> _declaredIdOf;
    // Connections whose identification commands are still going out.
    QSet<std::uint64_t> _identifying;
    // Lost boards looked for, and the loop that looks.
    ReturnWatch _returns;
    bool _watchRunning = false;
    // Names and devices of ports the user closed, until they connect them again: a board coming
    // back is never looked for on them.
    QSet<QString> _closedOnPurpose;
    // A port opened for a lost board, identifying outside the registry so that no view shows it
    // unless it is that board; and the signal that its try is over.
    std::unique_ptr<Board> _candidate;
    std::shared_ptr<OneShot> _candidateDone;
    // Opened on the first event and kept open; see PortEventLog.
    std::unique_ptr<PortEventLog> _portEvents;
    // Last, so it goes first: a run closes its file while the boards it reads are still there.
    // The open boards in listing order, for the loggers' rows.
    [[nodiscard]] QList<const Board*> boardList() const;
    std::unique_ptr<CsvLogger> _csvLogger;
    std::unique_ptr<CsvLogger> _protocolLogger;
};

}  // namespace pravik
