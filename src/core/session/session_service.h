#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

#include "alarm/alarm_service.h"
#include "session/session_format.h"

namespace pravik {

class Board;
class DeviceModel;
class Prompter;

// Saves the set-up of every connected board to the session file and restores it: reconnects each
// saved board and replays its settings through the board's own operations, like any other
// caller. Reports by the registry's message bar. Lives on the GUI thread.
class SessionService : public QObject {
    Q_OBJECT
  public:
    explicit SessionService(DeviceModel& registry, QObject* parent = nullptr);

    // Asks before an existing session file is replaced. Without one nobody can confirm, so an
    // existing file is kept as if the question had been dismissed.
    void setPrompter(Prompter* prompter) { _prompter = prompter; }

    // Whose limits the session keeps; without one (the default) a save writes none and a load
    // leaves saved limits aside.
    void setAlarmService(alarm::AlarmService* alarms) { _alarms = alarms; }

    // What a save or a load ended with, as the message bar showed it.
    struct Result {
        bool ok = false;  // saved; loaded to its end (boards may still be left unrestored)
        // The restore began to change things (the logger's settings, the limits, the boards).
        bool changed = false;
        QString text;
    };

    // The session file in the storage folder.
    QCoro::Task<void> save();
    // The file at path, replaced without a question: the caller named it (the remote interface).
    QCoro::Task<Result> saveTo(QString path);
    // Reconnects and restores every board of the session file, one after another. Reports every
    // failure itself; true when the load ran to its end.
    QCoro::Task<bool> load();
    // The same from the file at path.
    QCoro::Task<Result> loadFrom(QString path);
    [[nodiscard]] bool isLoading() const { return _loading; }
    // Ends a running load once the command in flight has had its pause; the load then reports
    // which boards were restored and which were not.
    void cancel();

  private:
    enum class Outcome { restored, failed, cancelled, gone };
    struct Restore {
        Outcome outcome = Outcome::restored;
        QString error;
    };

    QCoro::Task<Result> saveFile(QString path, bool askBeforeReplacing);
    QCoro::Task<Result> loadFile(QString path);
    // What became of one board the file names.
    struct BoardLoad {
        enum class Kind { restored, notRestored, failed, cancelled, cancelledPartWay, gone };
        Kind kind = Kind::restored;
        QString port;  // the name it is open under
        QString why;   // not restored: why; failed: the error
    };
    // Opens the board a file's entry names, waits for it to identify and restores it.
    QCoro::Task<BoardLoad> loadBoard(QString named, session::Json device);
    // What the load says once its boards were gone through.
    Result endLoad(const QStringList& restored, const QStringList& notRestored, bool cancelled);
    session::Json serializeDevice(const Board& board);
    session::Json serializeGen3Device(const Board& board);
    // Runs one restore step (which sends a command) and leaves the board its pause; false when
    // the load must stop (the service is gone or the user cancelled).
    QCoro::Task<bool> step(std::function<void()> command);
    QCoro::Task<bool> waitForHandshake(QString port);
    QCoro::Task<Restore> restoreGen2(QString port, session::Json device);
    QCoro::Task<Restore> restoreGen3(QString port, session::Json device);
    // The parts of a restore, in the order the board takes them; false when one stopped early
    // (cancelled, or the service went).
    QCoro::Task<bool> restoreGen2Pumps(QString port, const session::Gen2Config& config);
    QCoro::Task<bool> restoreGen2Valves(QString port, const session::Gen2Config& config);
    QCoro::Task<bool> restoreGen2Sensors(QString port,
                                         const std::vector<std::pair<QString, bool>>& sensors);
    QCoro::Task<bool> restoreGen3Pumps(QString port,
                                       const std::vector<session::Gen3ChannelEntry>& entries);
    QCoro::Task<bool> restoreGen3Valves(QString port,
                                        const std::vector<session::Gen3ValveEntry>& entries);
    QCoro::Task<bool> restoreGen3Sensors(QString port,
                                         const std::vector<session::Gen3SensorEntry>& entries);
    QCoro::Task<bool> restoreGen3ClosedLoops(
        QString port, const std::vector<session::Gen3ClosedLoopEntry>& entries);
    // What a restore that stopped early ends as: cancelled, or gone with the service (a step's
    // pause may outlive it, so it is asked through self).
    [[nodiscard]] static Restore stopped(const QPointer<SessionService>& self);
    void report(const QString& text);

    DeviceModel& _registry;
    Prompter* _prompter = nullptr;
    QPointer<alarm::AlarmService> _alarms;
    bool _loading = false;
    bool _cancelRequested = false;
};

}  // namespace pravik
