/*
 * Turns signals from boards, alarms, the protocol runner and the CSV loggers into entries of one
 * recorder. Readings are appended under a series number; the rest goes in as timed events whose
 * text is mostly JSON. Each watched board has a Fed entry that caches its series numbers and its
 * last recorded identity, and both belong to the current file, so a start or stop of the recorder
 * clears them. The recorder's signal is connected before the preferences may start it, and boards
 * are watched after that. Events that belong to no board carry an empty board key.
 */
#include "recording_service.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iterator>

#include "alarm/alarm_log.h"
#include "alarm/alarm_service.h"
#include "board/board.h"
#include "board/command_source.h"
#include "inventory/series_info.h"
#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "platform/clock.h"
#include "platform/storage.h"
#include "protocol/protocol_runner.h"

namespace pravik::ui {

namespace {

QString json(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// An empty folder means the default one in the storage folder; any other is used as given.
record::RecorderOptions optionsFor(QString folder) {
    if (folder.isEmpty()) {
        folder = storagePath(QStringLiteral("recordings"));
    }
    return record::RecorderOptions(std::move(folder));
}

// Gigabytes are decimal here: 2 becomes 2,000,000,000 bytes, and a fraction of a byte is cut off.
record::RetentionLimits limitsOf(const Preferences& preferences) {
    const RecordingPreferences& recording = preferences.recording();
    return {recording.keepDays, static_cast<std::int64_t>(recording.keepGigabytes * 1e9)};
}

// What the board reported it has: the generation-2 driver codes, or the generation-3 base
// board's drivers and sensors and the extensions by place.
QJsonObject inventoryOf(const DeviceInfo& info) {
    // A member appears only when the board reported that part, so a missing "drivers" or "base"
    // differs from an empty list.
    QJsonObject out;
    if (info.components) {
        out.insert("drivers", QJsonArray::fromStringList(*info.components));
    }
    if (const auto& overview = info.componentsOverview) {
        QJsonArray drivers;
        for (DriverType d : overview->mainboard.drivers) {
            drivers.append(driverCode(d));
        }
        QJsonArray sensors;
        for (SensorType t : overview->mainboard.sensors) {
            sensors.append(sensorName(t));
        }
        out.insert("base", QJsonObject{{"drivers", drivers}, {"sensors", sensors}});
        // Only the map's keys, the places, are listed; what sits on each extension board is left
        // out.
        const auto keys = [](const auto& boards) {
            QJsonArray list;
            for (const auto& [key, board] : boards) {
                list.append(key);
            }
            return list;
        };
        out.insert("scale", keys(overview->scaleBoards));
        out.insert("switch", keys(overview->switchBoards));
        out.insert("sense", keys(overview->senseBoards));
    }
    return out;
}

}  // namespace

// The values are given by position, so their order must match the members of SeriesDescription. A
// board without info or without an ID gets an empty ID and is told apart by its port.
record::SeriesDescription describeSeries(const Board& board, const SeriesKey& series) {
    const DeviceInfo* info = board.info();
    const SeriesInfo meaning = seriesInfo(series);
    return {info != nullptr ? info->deviceId.value_or(QString()) : QString(),
            board.port(),
            board.displayName(),
            meaning.locationCode,
            meaning.sensorName,
            meaning.label,
            meaning.unit};
}

RecordingService::RecordingService(DeviceModel& model, QString folder)
    : _model(model), _recorder(optionsFor(std::move(folder))) {
    // Both caches must go together: onReadings looks in the board's own one first, so a number
    // left there would be used in the new file without addSeries having been called for it.
    connect(&_recorder, &record::Recorder::recordingChanged, this, [this](bool on) {
        // Series numbers belong to one file: a new one numbers them again.
        _seriesIds.clear();
        for (const auto& fed : _boards) {
            fed->series.clear();
        }
        if (on) {
            // Each file says who the boards are.
            for (const auto& fed : _boards) {
                // With the remembered text emptied, onIdentity sees a difference and writes the
                // identity again, though the board itself has not changed.
                fed->identity.clear();
                if (fed->board && fed->identified) {
                    onIdentity(*fed);
                }
            }
        }
        emit changed();
    });
    connect(&_recorder, &record::Recorder::message, &model, &DeviceModel::showSnackBar);
    connect(&_recorder, &record::Recorder::notice, &model, &DeviceModel::showNotice);
    connect(&model.preferences(), &Preferences::changed, this,
            &RecordingService::followPreferences);
    connect(&model, &DeviceModel::boardsChanged, this, &RecordingService::watchBoards);
    connect(&model.csvLogger(), &CsvLogger::changed, this, &RecordingService::csvChanged);
    connect(&model.protocolLogger(), &CsvLogger::changed, this, &RecordingService::csvChanged);
    // Comes after the connections above, because it may start the recorder at once and the
    // recordingChanged handler has to be in place by then.
    followPreferences();
    watchBoards();
}

// Boards can outlive this object, and QObject drops connections only in its own destructor, after
// _boards and _recorder are gone. Disconnecting first keeps a board's signal from reaching a Fed
// that no longer exists.
RecordingService::~RecordingService() {
    for (const auto& fed : _boards) {
        if (fed->board) {
            disconnect(fed->board, nullptr, this, nullptr);
        }
    }
    _recorder.stop();
}

// The stored connections are dropped first, so setting the same service twice does not record each
// alarm twice. Null just detaches.
void RecordingService::setAlarmService(alarm::AlarmService* alarms) {
    disconnect(_alarmRaised);
    disconnect(_alarmAcknowledged);
    _alarms = alarms;
    if (alarms == nullptr) {
        return;
    }
    _alarmRaised =
        connect(alarms, &alarm::AlarmService::alarmRaised, this, [this](const alarm::Alarm& alarm) {
            // The alarm brings its own time; the acknowledgement below is stamped with the clock's
            // present time instead.
            _recorder.addEvent({alarm.time,
                                record::event::kAlarm,
                                alarm.boardId.isEmpty() ? alarm.port : alarm.boardId,
                                {},
                                json(alarm::AlarmLog::alarmLine(alarm))});
        });
    _alarmAcknowledged = connect(
        alarms, &alarm::AlarmService::alarmAcknowledged, this, [this](const alarm::Alarm& alarm) {
            _recorder.addEvent({Clock::instance().now(),
                                record::event::kAcknowledged,
                                alarm.boardId.isEmpty() ? alarm.port : alarm.boardId,
                                {},
                                json({{"id", static_cast<qint64>(alarm.id)}})});
        });
}

// Like setAlarmService, replaces the earlier connections, and null only detaches. The runner is
// held by a QPointer, so the handler can tell when it has gone.
void RecordingService::setProtocolRunner(protocol::ProtocolRunner* runner) {
    disconnect(_stepStarted);
    disconnect(_runFinished);
    _runner = runner;
    if (runner == nullptr) {
        return;
    }
    _stepStarted = connect(runner, &protocol::ProtocolRunner::stepStarted, this, [this](int step) {
        if (!_runner) {
            return;
        }
        const protocol::Schedule& schedule = _runner->schedule();
        // Step indexes count from 0, so the first step also marks the start of the run, and its
        // entry goes in ahead of that step's own.
        if (step == 0) {
            event(record::event::kProtocolRun, nullptr, {},
                  json({{"state", "started"}, {"run log", _runner->runLogPath()}}));
        }
        // The schedule's number is used when the index lies within it. Otherwise the index counted
        // from 1 stands in: with 3 steps, index 3 gives "4".
        const QString number = step >= 0 && static_cast<std::size_t>(step) < schedule.steps.size()
                                   ? schedule.steps[static_cast<std::size_t>(step)].step->number
                                   : QString::number(step + 1);
        event(record::event::kProtocolStep, nullptr, {}, json({{"step", number}}));
    });
    _runFinished = connect(runner, &protocol::ProtocolRunner::finished, this,
                           [this](protocol::RunOutcome outcome, const QString& message) {
                               // Any outcome other than completed or aborted is recorded as
                               // "failed".
                               const char* state =
                                   outcome == protocol::RunOutcome::completed ? "completed"
                                   : outcome == protocol::RunOutcome::aborted ? "aborted"
                                                                              : "failed";
                               event(record::event::kProtocolRun, nullptr, {},
                                     json({{"state", state}, {"message", message}}));
                           });
}

// A note of nothing but spaces is refused just as one made while nothing records. The text is
// stored trimmed and plain, not as JSON.
bool RecordingService::addNote(const QString& text) {
    const QString note = text.trimmed();
    if (note.isEmpty() || !_recorder.isRecording()) {
        return false;
    }
    event(record::event::kNote, nullptr, {}, note);
    return true;
}

void RecordingService::followPreferences() {
    const Preferences& preferences = _model.preferences();
    // Set ahead of the early return below, so a changed limit reaches the recorder even when the
    // switch stays as it was.
    _recorder.setRetention(limitsOf(preferences));
    // Only the switch itself starts or stops: a recording the disk stopped stays stopped until
    // the user switches it off and on, not until some other preference changes.
    if (_wanted && *_wanted == preferences.recording().enabled) {
        return;
    }
    // Empty until the first call, which therefore always goes on to start or stop.
    _wanted = preferences.recording().enabled;
    if (*_wanted) {
        _recorder.start();
    } else {
        _recorder.stop();
    }
}

void RecordingService::watchBoards() {
    // An entry leaves only when its board has been destroyed. The lambdas below hold a plain
    // pointer to the entry, and their connections end with the board that sends the signals.
    std::erase_if(_boards, [](const auto& fed) { return !fed->board; });
    for (Board* board : _model.boards()) {
        // boardsChanged also comes for boards already watched; connecting one of them again would
        // record its readings and commands twice.
        const bool known = std::any_of(_boards.begin(), _boards.end(),
                                       [board](const auto& fed) { return fed->board == board; });
        if (known) {
            continue;
        }
        // Held by pointer so that its address stays the same when the vector grows; the lambdas
        // keep that address.
        auto fed = std::make_unique<Fed>();
        fed->board = board;
        Fed* raw = fed.get();
        _boards.push_back(std::move(fed));
        connect(
            board, &Board::readingsAdded, this,
            [this, raw](const SeriesKey& series, int count) { onReadings(*raw, series, count); });
        connect(board, &Board::identityChanged, this, [this, raw] { onIdentity(*raw); });
        // The signal brings the time the command left, which is recorded instead of the time this
        // handler runs.
        connect(board, &Board::commandLeft, this,
                [this, board](const QString& command, CommandSource source, TimePoint at) {
                    _recorder.addEvent({at, record::event::kCommand, boardKey(*board),
                                        commandSourceName(source), command});
                });
        connect(board, &Board::commandDropped, this,
                [this, board](const QString& command, CommandSource source, const QString& why) {
                    event(record::event::kCommandDropped, board, commandSourceName(source),
                          json({{"command", command}, {"why", why}}));
                });
        connect(board, &Board::portFailed, this, [this, board](const PortError& error) {
            event(record::event::kBoardLost, board, {},
                  json({{"port", board->port()},
                        {"name", board->displayName()},
                        {"why", error.message}}));
        });
        // The board may have identified before it was connected here, and that signal will not
        // come again.
        onIdentity(*raw);
    }
}

void RecordingService::onReadings(Fed& fed, const SeriesKey& series, int count) {
    if (!_recorder.isRecording() || !fed.board || count <= 0) {
        return;
    }
    const ReadingList* list = fed.board->readings(series);
    if (list == nullptr || list->empty()) {
        return;
    }
    // Two lookups: the board's own hash answers for a series already seen, and _seriesIds is asked
    // only on a miss. A board that returns as a new object starts with an empty hash but finds its
    // old number under the same key, and addSeries runs only when both miss.
    auto id = fed.series.constFind(series);
    if (id == fed.series.constEnd()) {
        const QString key = boardKey(*fed.board) + QLatin1Char('|') + series.location.text() +
                            QLatin1Char('|') + sensorName(series.sensor);
        auto known = _seriesIds.constFind(key);
        if (known == _seriesIds.constEnd()) {
            known = _seriesIds.insert(key, _recorder.addSeries(describeSeries(*fed.board, series)));
        }
        id = fed.series.insert(series, *known);
    }
    // The announced readings are the newest of the list: the store trims only older ones.
    auto reading = list->end();
    // Steps back over the new readings: count 2 in a list of 10 starts at the ninth. The minimum
    // keeps the iterator within the list, so count 5 with 3 left starts at the first.
    std::advance(reading, -static_cast<std::ptrdiff_t>(
                              std::min(static_cast<std::size_t>(count), list->size())));
    for (; reading != list->end(); ++reading) {
        const TimeSeriesReading r = *reading;
        _recorder.append(*id, r.timestamp(), r.value());
    }
}

void RecordingService::onIdentity(Fed& fed) {
    const DeviceInfo* info = fed.board ? fed.board->info() : nullptr;
    if (info == nullptr || !info->isFullyIdentified()) {
        return;
    }
    // Remembered even when nothing is written below, since the recordingChanged handler repeats
    // the identity only for boards marked so.
    fed.identified = true;
    QJsonObject identity{{"port", fed.board->port()},
                         {"name", fed.board->displayName()},
                         {"id", info->deviceId.value_or(QString())},
                         {"type", info->deviceType},
                         {"firmware", info->firmwareVersion},
                         {"inventory", inventoryOf(*info)}};
    // A rename or a repeated answer tells identityChanged again; the recording keeps changes.
    QString text = json(identity);
    // Comparing text works because QJsonObject keeps its keys sorted, so equal content gives equal
    // text.
    if (text == fed.identity) {
        return;
    }
    fed.identity = text;
    event(record::event::kIdentity, fed.board, {}, text);
}

void RecordingService::csvChanged() {
    // A run is its open file: from when it holds one until it closed it.
    const CsvLogger& logger = _model.csvLogger();
    const CsvLogger& protocolLogger = _model.protocolLogger();
    const bool logging = logger.isWriting() || protocolLogger.isWriting();
    // One run is followed at a time, and the ordinary logger goes before the protocol's when both
    // write.
    const QString path = logger.isWriting() ? logger.currentFile() : protocolLogger.currentFile();
    // The path counts only while logging. A change from a.csv to b.csv passes this test and is
    // recorded as a.csv stopped, then b.csv started.
    if (logging == _csvLogging && (!logging || path == _csvPath)) {
        return;
    }
    if (_csvLogging) {
        event(record::event::kCsvRun, nullptr, {},
              json({{"state", "stopped"}, {"path", _csvPath}}));
    }
    // Updated only now, because the "stopped" entry above still needs the old path.
    _csvLogging = logging;
    _csvPath = path;
    if (logging) {
        event(record::event::kCsvRun, nullptr, {}, json({{"state", "started"}, {"path", path}}));
    }
}

// For events that bring no time of their own: stamps them with the clock's present time. A null
// board gives an empty key.
void RecordingService::event(const char* kind, const Board* board, const QString& source,
                             const QString& text) {
    _recorder.addEvent({Clock::instance().now(), QString::fromLatin1(kind),
                        board != nullptr ? boardKey(*board) : QString(), source, text});
}

// The device ID stays with a board across ports, so it is preferred; the port serves until the ID
// is known.
QString RecordingService::boardKey(const Board& board) {
    const DeviceInfo* info = board.info();
    return info != nullptr && info->deviceId ? *info->deviceId : board.port();
}

}  // namespace pravik::ui
