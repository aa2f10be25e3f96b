#include "pages/sensors/sensors_page.h"

#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QPushButton>

#include <chrono>
#include <cmath>
#include <vector>

#include "board/board.h"
#include "model/device_model.h"
#include "pages/sensors/export_range_dialog.h"
#include "pages/sensors/recording_range_reader.h"
#include "platform/preferences.h"
#include "record/export_csv.h"
#include "record/recording_reader.h"
#include "recording_service.h"
#include "widgets/background_work.h"
#include "widgets/live_chart.h"

namespace pravik::ui {

namespace {

// A time of the chart's axis (seconds since the readings' reference time) as a time point.
TimePoint chartTime(TimePoint origin, double seconds) {
    return origin + std::chrono::microseconds(std::llround(seconds * 1e6));
}

}  // namespace

void SensorsPage::setRecording(RecordingService* recording) {
    if (_recording != nullptr) {
        disconnect(_recording, nullptr, this, nullptr);
    }
    _recording = recording;
    _export->setVisible(recording != nullptr);
    if (recording != nullptr) {
        connect(recording, &RecordingService::changed, this, &SensorsPage::followRecording);
        _chart->setCsvExporter([this](double from, double to, const QString& path) {
            return exportChartRange(from, to, path);
        });
    } else {
        _chart->setCsvExporter({});
    }
    followRecording();
}

// The chart's "Save chart…" as CSV: the recorded readings of the series it shows, in its order,
// over the stretch in view.
QString SensorsPage::exportChartRange(double from, double to, const QString& path) {
    const auto origin = TimeSeriesReading::referenceTime();
    if (_recording == nullptr || !_recording->isRecording() || !origin) {
        return QStringLiteral("Nothing is being recorded (Settings, Recording).");
    }
    record::Recorder& recorder = _recording->recorder();
    // The last second is still on its way to the file.
    recorder.flush(std::chrono::seconds(2));
    std::vector<RecordedSource> shown;
    for (const QString& key : _chart->seriesKeys()) {
        const auto source = _chartSources.constFind(key);
        const Board* board =
            source != _chartSources.constEnd() ? _model.find(source->first) : nullptr;
        if (board == nullptr || _chart->isSeriesHidden(key)) {
            continue;
        }
        const record::SeriesDescription d = describeSeries(*board, source->second);
        shown.push_back({d.board, d.port, d.location, d.sensor});
    }
    record::ExportRange range;
    range.from = chartTime(*origin, from);
    range.to = chartTime(*origin, to);
    return runWithProgress(
        this, QStringLiteral("Exporting the chart's readings…"),
        [file = recorder.path(), shown = std::move(shown), range,
         path](const WorkProgress& progress) mutable {
            record::RecordingReader reader;
            if (!reader.open(file)) {
                return QStringLiteral("Could not read the recording: %1").arg(reader.error());
            }
            for (const RecordedSource& source : shown) {
                if (const auto id = RecordingRangeReader::find(reader, source)) {
                    range.series.push_back(*id);
                }
            }
            if (range.series.empty()) {
                return QStringLiteral("None of the series shown is in the recording yet.");
            }
            return record::exportCsv(reader, range, path, progress);
        });
}

void SensorsPage::exportRange() {
    if (_recording == nullptr) {
        return;
    }
    // The stretch the chart shows, live or looked back at.
    TimePoint to = Clock::instance().now();
    TimePoint from = to - std::chrono::seconds(_model.preferences().chartTimeWindowSeconds());
    if (const auto origin = TimeSeriesReading::referenceTime();
        origin && !_chart->isShowingMessage()) {
        const QCPRange shown = _chart->timeRange();
        from = chartTime(*origin, shown.lower);
        to = chartTime(*origin, shown.upper);
    }
    // On the heap: the window, and the page with it, may go while the dialog is open (a client
    // loading a session), taking the dialog along.
    QPointer<ExportRangeDialog> dialog = new ExportRangeDialog(*_recording, from, to, this);
    const int result = dialog->exec();
    if (!dialog) {
        return;
    }
    if (result == QDialog::Accepted) {
        _model.showSnackBar(QStringLiteral("Exported the range to %1.")
                                .arg(QDir::toNativeSeparators(dialog->exportedTo())));
    }
    delete dialog;
}

}  // namespace pravik::ui
