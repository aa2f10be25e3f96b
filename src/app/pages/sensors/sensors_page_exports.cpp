#include "pages/sensors/sensors_page.h"

#include <QDialog>
#include <QDir>
#include <QPushButton>

#include <chrono>
#include <cmath>

#include "board/board.h"
#include "model/device_model.h"
#include "pages/sensors/export_range_dialog.h"
#include "pages/sensors/recording_range_reader.h"
#include "platform/preferences.h"
#include "record/export_csv.h"
#include "record/recording_reader.h"
#include "recording_service.h"
#include "widgets/live_chart.h"

namespace pravik::ui {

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
    record::RecordingReader reader;
    if (!reader.open(recorder.path())) {
        return QStringLiteral("Could not read the recording: %1").arg(reader.error());
    }
    record::ExportRange range;
    for (const QString& key : _chart->seriesKeys()) {
        const auto source = _chartSources.constFind(key);
        const Board* board =
            source != _chartSources.constEnd() ? _model.find(source->first) : nullptr;
        if (board == nullptr || _chart->isSeriesHidden(key)) {
            continue;
        }
        const record::SeriesDescription d = describeSeries(*board, source->second);
        if (const auto id =
                RecordingRangeReader::find(reader, {d.board, d.port, d.location, d.sensor})) {
            range.series.push_back(*id);
        }
    }
    if (range.series.empty()) {
        return QStringLiteral("None of the series shown is in the recording yet.");
    }
    const auto at = [&](double seconds) {
        return *origin + std::chrono::microseconds(std::llround(seconds * 1e6));
    };
    range.from = at(from);
    range.to = at(to);
    return record::exportCsv(reader, range, path);
}

void SensorsPage::exportRange() {
    if (_recording == nullptr) {
        return;
    }
    // The chart's window, as it shows while following the newest readings.
    const TimePoint to = Clock::instance().now();
    const TimePoint from = to - std::chrono::seconds(_model.preferences().chartTimeWindowSeconds());
    ExportRangeDialog dialog(*_recording, from, to, this);
    if (dialog.exec() == QDialog::Accepted) {
        _model.showSnackBar(QStringLiteral("Exported the range to %1.")
                                .arg(QDir::toNativeSeparators(dialog.exportedTo())));
    }
}

}  // namespace pravik::ui
