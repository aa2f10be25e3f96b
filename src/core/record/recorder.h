#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "record/recording_types.h"
#include "record/retention.h"

Q_DECLARE_LOGGING_CATEGORY(lcRecord)

namespace pravik::record {

class RecorderWorker;

struct RecorderOptions {
    RecorderOptions() = default;
    explicit RecorderOptions(QString folder) : folder(std::move(folder)) {}

    // The "recordings" folder; made when missing.
    QString folder;
    RetentionLimits retention;
    // Tests only: the file's largest size in pages, so a full disk can be met without filling one.
    std::int64_t maxPageCount = 0;
};

// Every reading of every series and what happened, into one SQLite file per start. The GUI
// thread only appends to a buffer that is handed over in batches (at the latest 100 ms after its
// first entry); a worker thread writes them, in a transaction committed at least twice a second,
// so a program killed mid-stream loses at most its last second. Readings are kept in blocks per
// series (block_codec.h), written when a block fills; the block still filling is written again
// with each commit.
//
// A full disk stops the recording with notice(); everything else goes on. A recording found
// damaged (the previous run's, or this one while writing) is set aside under another name with
// message(), and a new one is begun. At start and every hour the oldest recordings beyond the
// retention limits are deleted, never the one in use.
class Recorder : public QObject {
    Q_OBJECT
  public:
    // Readings that go over at once rather than waiting for the hand-over timer.
    static constexpr std::size_t kHandOverReadings = 16384;

    explicit Recorder(RecorderOptions options, QObject* parent = nullptr);
    ~Recorder() override;

    // Begins a new file; a recorder already recording goes on in its file.
    void start();
    // Writes what waits, closes the file and ends the worker.
    void stop();
    [[nodiscard]] bool isRecording() const { return _recording; }
    // The file being written, empty while stopped.
    [[nodiscard]] const QString& path() const { return _path; }
    [[nodiscard]] const QString& folder() const { return _options.folder; }

    // Applies at the next hourly pass, and at once.
    void setRetention(RetentionLimits limits);

    // The series' number in this recording, made on first use; -1 while stopped. Numbers are
    // per file: a new start begins again.
    [[nodiscard]] int addSeries(const SeriesDescription& description);
    void append(int series, TimePoint time, double value) {
        if (!_recording || series < 0) {
            return;
        }
        _pending.readings.push_back({static_cast<std::uint32_t>(series), toMicros(time), value});
        afterAppend();
    }
    void addEvent(Event event);

    // Hands over what waits and waits (at most the timeout) until the worker committed it, so a
    // reader sees everything appended so far. False when the time ran out or nothing records.
    bool flush(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  signals:
    // Recording started or stopped.
    void recordingChanged(bool recording);
    // For the message bar.
    void message(const QString& text);
    // Stays until the user read it: the recording stopped.
    void notice(const QString& text);

  public:
    struct Reading {
        std::uint32_t series;
        std::int64_t time;
        double value;
    };
    struct SeriesEntry {
        int id;
        SeriesDescription description;
    };
    struct Batch {
        std::vector<SeriesEntry> series;
        std::vector<Event> events;
        std::vector<Reading> readings;
        [[nodiscard]] bool empty() const {
            return series.empty() && events.empty() && readings.empty();
        }
    };

  private:
    void afterAppend() {
        if (_pending.readings.size() >= kHandOverReadings) {
            handOver();
        } else if (!_handOverScheduled) {
            scheduleHandOver();
        }
    }
    void scheduleHandOver();
    void handOver();
    friend class RecorderWorker;
    void workerStopped(const QString& why);
    void workerMoved(const QString& path);

    RecorderOptions _options;
    bool _recording = false;
    QString _path;
    Batch _pending;
    bool _handOverScheduled = false;
    std::uint64_t _lastHandedOver = 0;
    std::uint64_t _dropped = 0;
    int _nextSeries = 0;
    std::unique_ptr<RecorderWorker> _worker;
};

// The path a new recording takes in folder: named for the time, and not yet taken.
[[nodiscard]] QString newRecordingPath(const QString& folder, TimePoint now);
// The name a damaged recording is set aside under, not yet taken.
[[nodiscard]] QString damagedPath(const QString& path);

}  // namespace pravik::record
