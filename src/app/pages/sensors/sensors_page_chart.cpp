#include "pages/sensors/sensors_page.h"

#include <vector>

#include "alarm/alarm_service.h"
#include "board/board.h"
#include "board/board_series.h"
#include "model/device_model.h"
#include "pages/sensors/recording_range_reader.h"
#include "pages/sensors/sensors_page_names.h"
#include "platform/preferences.h"
#include "recording_service.h"
#include "widgets/live_chart.h"

namespace pravik::ui {

namespace {

// A series with a unit shares the axis of that unit; one without gets an axis of its own kind,
// as unitless readings of different sensors have nothing in common.
ChartSeries chartSeries(const QString& key, const ReadingList* list, const QString& name,
                        const SeriesInfo& info) {
    ChartSeries series;
    series.key = key;
    series.readings = list;
    series.name = name;
    series.unit = info.unit;
    series.axis = info.unit.isEmpty() ? info.label : info.unit;
    return series;
}

// What the chart draws: every charted series with readings, board by board.
std::vector<ChartSeries> chartedSeries(const DeviceModel& model) {
    std::vector<ChartSeries> drawn;
    for (const Board* board : model.boards()) {
        const QString& port = board->port();
        for (const auto& [series, list] : board->readings()) {
            if (list.empty() || !seriesCharted(*board, series)) {
                continue;
            }
            const SeriesInfo info = seriesInfo(series);
            drawn.push_back(chartSeries(sensors_page::chartKey(port, info), &list,
                                        info.shownName(sensors_page::legendBoardName(model, port)),
                                        info));
        }
    }
    return drawn;
}

// A limit set on a drawn series shows as its bounds.
void showLimits(std::vector<ChartSeries>& drawn, const DeviceModel& model,
                const alarm::AlarmService& alarms) {
    for (const Board* board : model.boards()) {
        for (const auto& [key, limit] : alarms.limits()) {
            if (key.board != alarm::AlarmService::boardKeyOf(*board)) {
                continue;
            }
            const QString chart = sensors_page::chartKey(board->port(), seriesInfo(key.series));
            for (ChartSeries& series : drawn) {
                if (series.key == chart) {
                    series.lower = limit.lower;
                    series.upper = limit.upper;
                }
            }
        }
    }
}

}  // namespace

QString sensors_page::chartKey(const QString& port, const SeriesInfo& series) {
    return port + QLatin1Char('|') + series.locationCode + QLatin1Char('|') + series.sensorName;
}

void SensorsPage::refreshChart() {
    const QStringList ports = _model.identifiedPorts();
    if (ports.isEmpty()) {
        _chart->showMessage(QString::fromUtf8(kNoDevicesConnected));
        return;
    }
    std::vector<ChartSeries> drawn = chartedSeries(_model);
    if (drawn.empty()) {
        _chart->showMessage(QString::fromUtf8(kSelectASensor));
        return;
    }
    for (ChartSeries& series : drawn) {
        series.color = colorFor(series.key);
    }
    if (const alarm::AlarmService* alarms = _alarms) {
        showLimits(drawn, _model, *alarms);
    }
    updateChartSources();
    QStringList boards;
    for (const QString& port : ports) {
        boards.append(sensors_page::legendBoardName(_model, port));
    }
    _chart->setBoardNames(boards);
    _chart->setTimeAxisMode(_model.preferences().chartClockTime() ? TimeAxisMode::clock
                                                                  : TimeAxisMode::elapsed);
    _chart->setSeries(drawn);
}

void SensorsPage::updateChartSources() {
    _chartSources.clear();
    for (const Board* board : _model.boards()) {
        for (const auto& [series, list] : board->readings()) {
            _chartSources.insert(sensors_page::chartKey(board->port(), seriesInfo(series)),
                                 {board->port(), series});
        }
    }
    if (_recordingReader) {
        passSources();
    } else {
        followRecording();  // the first reading fixes where the time axis starts
    }
}

// The chart looks back through the recording while there is one; without, through what the
// store holds. Its time axis counts from the program's first reading, so the recording is read
// from then on.
void SensorsPage::followRecording() {
    const auto origin = TimeSeriesReading::referenceTime();
    const bool recording = _recording != nullptr && _recording->isRecording() && origin;
    if (recording && _recordingReader &&
        _recordingReader->path() == _recording->recorder().path()) {
        return;
    }
    if (!recording && !_recordingReader) {
        return;
    }
    _chart->setRangeReader(_rangeReader.get());
    _recordingReader.reset();
    if (recording) {
        _recordingReader =
            std::make_unique<RecordingRangeReader>(_recording->recorder().path(), *origin);
        passSources();
        _chart->setRangeReader(_recordingReader.get());
    }
}

void SensorsPage::passSources() {
    if (!_recordingReader) {
        return;
    }
    QHash<QString, RecordedSource> sources;
    for (auto it = _chartSources.cbegin(); it != _chartSources.cend(); ++it) {
        const Board* board = _model.find(it->first);
        if (board == nullptr) {
            continue;
        }
        const record::SeriesDescription d = describeSeries(*board, it->second);
        sources.insert(it.key(), {d.board, d.port, d.location, d.sensor});
    }
    _recordingReader->setSources(std::move(sources));
}

}  // namespace pravik::ui
