#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "record/recorder.h"
#include "store/reading_store.h"

namespace pravik {
class Board;
class DeviceModel;
namespace alarm {
class AlarmService;
}
namespace protocol {
class ProtocolRunner;
}
}  // namespace pravik

namespace pravik::ui {

// How the recording names a board's series: its board, place, sensor, label and unit. The one
// place that knows, so a fuller description of series can take its place.
[[nodiscard]] record::SeriesDescription describeSeries(const Board& board, const SeriesKey& series);

// The window's recorder and what feeds it: every reading of every board as its store announces
// it, each board's identity when it identifies, every command that left or was dropped with its
// source, alarms and acknowledgements, protocol runs and their steps, CSV runs, boards lost and
// the user's notes. Follows the "Recording" preferences. Made by the application shell, which
// hands it to the window and the pages.
class RecordingService : public QObject {
    Q_OBJECT
  public:
    // folder: where the recordings go ("recordings" in the storage folder by default).
    explicit RecordingService(DeviceModel& model, QString folder = {});
    ~RecordingService() override;

    void setAlarmService(alarm::AlarmService* alarms);
    void setProtocolRunner(protocol::ProtocolRunner* runner);

    [[nodiscard]] record::Recorder& recorder() { return _recorder; }
    [[nodiscard]] bool isRecording() const { return _recorder.isRecording(); }
    // A note with the time, from the header's "Note" field; false while nothing records.
    bool addNote(const QString& text);

  signals:
    // Recording started or stopped.
    void changed();

  private:
    struct Fed {
        QPointer<Board> board;
        QHash<SeriesKey, int> series;
        bool identified = false;
        QString identity;  // as last recorded
    };

    void followPreferences();
    void watchBoards();
    void onReadings(Fed& fed, const SeriesKey& series, int count);
    void onIdentity(Fed& fed);
    void csvChanged();
    void event(const char* kind, const Board* board, const QString& source, const QString& text);
    [[nodiscard]] static QString boardKey(const Board& board);

    DeviceModel& _model;
    record::Recorder _recorder;
    std::vector<std::unique_ptr<Fed>> _boards;
    // A series' number by its board (ID, else port), place and sensor: a board back on any port
    // goes on in the same series.
    QHash<QString, int> _seriesIds;
    QPointer<alarm::AlarmService> _alarms;
    QPointer<protocol::ProtocolRunner> _runner;
    QMetaObject::Connection _alarmRaised;
    QMetaObject::Connection _alarmAcknowledged;
    QMetaObject::Connection _stepStarted;
    QMetaObject::Connection _runFinished;
    std::optional<bool> _wanted;  // the switch as last followed
    bool _csvLogging = false;
    QString _csvPath;
};

}  // namespace pravik::ui
