#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "alarm/alarm.h"
#include "alarm/alarm_log.h"
#include "alarm/evaluator.h"
#include "alarm/limit.h"

namespace pravik {
class Board;
class DeviceModel;
namespace protocol {
class ProtocolRunner;
}
}  // namespace pravik

namespace pravik::alarm {

// Watches every series that has a limit and acts the moment one fires, before anyone looks: it
// evaluates each reading as the registry announces it and performs the limit's action through the
// boards' facets at once, then records the alarm (alarms(), the signals, the alarm log). It also
// raises an alarm when a board's port fails while its pumps or control loops run. Lives on the
// GUI thread.
class AlarmService : public QObject {
    Q_OBJECT
  public:
    // At most this many alarms are kept for the window; the oldest acknowledged go first. The
    // alarm log keeps them all.
    static constexpr std::size_t kMaxAlarms = 1000;
    // The alarm log has every further crossing of a waiting alarm up to this many; after that at
    // most one a second, each with the count so far, so a signal flapping at a port's full rate
    // cannot fill the disk with it.
    static constexpr int kRepeatsLoggedInFull = 100;
    static constexpr Millis kRepeatLogInterval{1000};

    explicit AlarmService(DeviceModel& model, QObject* parent = nullptr);
    ~AlarmService() override;

    // What pauseProtocol pauses; null (the default) makes that action notify only.
    void setProtocolRunner(protocol::ProtocolRunner* runner);
    // Where the alarm log goes; empty (the default) for the storage folder.
    void setLogFolder(const QString& folder);
    [[nodiscard]] QString logPath() const { return _log->filePath(); }

    // ---- Limits -----------------------------------------------------------------------------
    // The key a board's limits go by: its ID when it has one, else its port.
    [[nodiscard]] static QString boardKeyOf(const Board& board);
    [[nodiscard]] static LimitKey keyOf(const Board& board, const SeriesKey& series) {
        return {boardKeyOf(board), series};
    }
    // Sets or replaces a series' limit; the series starts afresh, armed.
    void setLimit(const LimitKey& key, const Limit& limit);
    void removeLimit(const LimitKey& key);
    [[nodiscard]] std::optional<Limit> limit(const LimitKey& key) const;
    // Every limit, in the order they were first set.
    [[nodiscard]] std::vector<std::pair<LimitKey, Limit>> limits() const;
    // Replaces every limit (a restored session).
    void setLimits(const std::vector<std::pair<LimitKey, Limit>>& limits);

    // ---- Alarms -----------------------------------------------------------------------------
    // The alarms of this run, oldest first.
    [[nodiscard]] const std::vector<Alarm>& alarms() const { return _alarms; }
    // Those not acknowledged yet, oldest first.
    [[nodiscard]] std::vector<Alarm> activeAlarms() const;
    // An alarm waits on the port, or on the board open there by its ID wherever it was raised.
    [[nodiscard]] bool hasActive(const QString& port) const;
    void acknowledge(std::uint64_t id);
    void acknowledgeAll();

  signals:
    void alarmRaised(const pravik::alarm::Alarm& alarm);
    // A waiting alarm took a further crossing of its bound (its count and latest value changed).
    void alarmRepeated(const pravik::alarm::Alarm& alarm);
    void alarmAcknowledged(const pravik::alarm::Alarm& alarm);
    // An alarm was raised, repeated or acknowledged.
    void alarmsChanged();
    void limitsChanged();

  private:
    struct Watch {
        Limit limit;
        LimitEvaluator evaluator;
        std::uint64_t order = 0;
    };

    void readingsAdded(const QString& port, const SeriesKey& series, int count);
    void watchBoards();
    void portFailed(const QPointer<Board>& board);
    // Performs the limit's action and says what was done; why names the crossing for a protocol
    // run the action ends.
    QString act(Board& board, Action action, const QString& why);
    void raise(Alarm alarm);
    // The alarm of this series and bound that waits to be acknowledged, if any.
    [[nodiscard]] Alarm* waitingAlarm(const QString& port, const SeriesKey& series, Bound bound);
    void repeat(Alarm& alarm, double value, QString taken);
    [[nodiscard]] static Alarm aboutBoard(const Board& board);

    DeviceModel& _model;
    QPointer<protocol::ProtocolRunner> _runner;
    QHash<LimitKey, Watch> _watches;
    std::uint64_t _nextOrder = 0;
    std::vector<QPointer<Board>> _watchedBoards;
    std::vector<Alarm> _alarms;
    std::uint64_t _nextId = 1;
    struct RepeatsLogged {
        int lines = 0;
        SteadyTime last{};
    };
    QHash<std::uint64_t, RepeatsLogged> _repeatsLogged;
    std::unique_ptr<AlarmLog> _log;
};

}  // namespace pravik::alarm
