#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "inventory/locations.h"
#include "inventory/series_info.h"
#include "pages/page_registry.h"
#include "store/reading_store.h"
#include "theme.h"
#include "widgets/board_handle.h"

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QVBoxLayout;

namespace pravik {
class Board;
class DeviceModel;
}  // namespace pravik

namespace pravik::ui {

class ElidedLabel;
class FlowLayout;
class LimitButton;
class LimitEditor;
class LiveChart;
class ReadingListRangeReader;
class RecordingRangeReader;
class RecordingService;
class RefreshScheduler;
class SeriesCheck;
class ChartButton;
class SectionShell;

// A page is built afresh on every visit; what the user arranged on it is kept here, which the
// application shell owns for the whole run (a page given none keeps its own).
struct SensorsPageMemory {
    QSet<QString> expanded;  // "{port}:{section id}"
    QSet<QString> hidden;    // chart keys of series the legend hid
    QHash<QString, QColor> colours;
    int nextColour = 0;
};

inline constexpr char kNoDevicesConnected[] = "No devices connected.";
inline constexpr char kSelectASensor[] = "Select a sensor below to plot it here";

// Every connected board with its sensors: switch each stream on and off, read its newest value,
// choose what the live chart draws, and run the CSV logger. It is not tied to the selected board.
// It owns no device state: flags and readings live in the model, the running log in the model's
// logger, so leaving the page changes nothing; what the user arranged on it (series colours,
// hidden series, expanded sections) is kept beside the model for as long as the program runs, and
// the split between chart and list in the preferences. Widgets are built when the boards, their
// inventories or the expanded sections change; readings only update texts, colours and the chart.
class SensorsPage : public QWidget {
    Q_OBJECT
  public:
    // The series colours in the order they are handed out.
    static constexpr const std::array<QRgb, 9>& kPalette = tokens::kSeriesPalette;

    // services: the alarms its limit buttons set, the recording its export reads, its memory.
    explicit SensorsPage(DeviceModel& model, const PageServices& services = {},
                         QWidget* parent = nullptr);
    ~SensorsPage() override;

    // The colour of a series for as long as the program runs: handed out from the palette in
    // the order series first ask, then kept, also across visits to the page.
    QColor colorFor(const QString& seriesKey);

    [[nodiscard]] bool isBoardExpanded(const QString& port, const QString& sectionId) const;
    void toggleBoard(const QString& port, const QString& sectionId);

    // Runs a pending refresh now; tests use it instead of waiting for the next frame.
    void refreshNow();

    [[nodiscard]] LiveChart* chart() const { return _chart; }
    // The recording "Export range…" reads; without one the button is hidden.
    void setRecording(RecordingService* recording);
    [[nodiscard]] QPushButton* exportButton() const { return _export; }
    // Divides the page between the chart (first) and the board list (second).
    [[nodiscard]] QSplitter* splitter() const { return _splitter; }
    [[nodiscard]] QLineEdit* filePathField() const { return _filePath; }
    [[nodiscard]] QLineEdit* sampleRateField() const { return _sampleRate; }
    [[nodiscard]] QPushButton* folderButton() const { return _folder; }
    [[nodiscard]] QPushButton* startButton() const { return _start; }
    [[nodiscard]] QPushButton* stopButton() const { return _stop; }
    [[nodiscard]] QList<QPushButton*> typeChips() const;
    [[nodiscard]] QLabel* noDevicesLabel() const { return _noDevices; }
    // A board's section, or null when the board has no such section.
    [[nodiscard]] SectionShell* section(const QString& port, const QString& sectionId) const;
    // The visible sensor controls; null while their section is collapsed or absent.
    [[nodiscard]] SeriesCheck* v2Sensor(const QString& port, const QString& sensor) const;
    [[nodiscard]] SeriesCheck* gen3Sensor(const QString& port, const QString& prefix,
                                          const QString& sensor) const;
    [[nodiscard]] ChartButton* chartButton(const QString& port, const QString& prefix,
                                           const QString& sensor) const;
    // The button that opens a series' limit; null while its row is not shown.
    [[nodiscard]] LimitButton* limitButton(const QString& port, const SeriesKey& series) const;
    // Opens the limit editor of a series (what its "Limit" does); null without a board on the
    // port or without the alarm service. The editor sets the limit in the service on "Save".
    LimitEditor* openLimitEditor(const QString& port, const SeriesKey& series);
    // Texts of the board list, one per line, as the user reads it top to bottom.
    [[nodiscard]] QStringList boardListTexts() const;
    [[nodiscard]] int refreshCount() const;

  private:
    // One sensor's controls on a board's list, of either generation.
    struct SeriesRow {
        BoardHandle board;
        SeriesKey series;
        SeriesInfo info;
        SeriesCheck* check;
        ChartButton* chart;  // null where the series is drawn whenever it is on
        LimitButton* limit;
    };
    [[nodiscard]] const SeriesRow* rowOf(const QString& port, const QString& location,
                                         const QString& sensor) const;
    void buildToolbar(QVBoxLayout* column);
    void addSampleRateField(QWidget* bar, QHBoxLayout* fields);
    // The splitter's two panes.
    [[nodiscard]] QWidget* buildChartCard();
    [[nodiscard]] QWidget* buildBoardList();
    void refresh();
    [[nodiscard]] QString structureSignature() const;
    void rebuildBoards();
    void rebuildChips();
    void buildSectionBody(const QString& port, const QString& sectionId, QVBoxLayout& column);
    void addBoardCard(const QString& port);
    void addGen2Row(const BoardHandle& board, Gen2Sensor sensor, QVBoxLayout& rows);
    void addChannelRow(const BoardHandle& board, const location::SensorChannel& channel,
                       QVBoxLayout& rows);
    // A generation-3 sensor's box with its chart and limit buttons, for its channel's row.
    [[nodiscard]] QWidget* gen3Toggle(const BoardHandle& board, const Location& prefix,
                                      SensorType sensor, QWidget* parent);
    void refreshChart();
    // Takes where every series the boards hold can be read back, for the chart's readers.
    void updateChartSources();
    void refreshToolbar();
    void refreshSensors();
    void refreshChips();
    void selectPath();
    void exportRange();
    void startLogging();
    void chooseChip(int typeIndex, bool on);
    // The legend's name of a series ("Chip station · SC11 · Pressure").
    [[nodiscard]] QString seriesName(const QString& port, const SeriesKey& series) const;
    // Shows a series' limit on its button: in sight while the sensor is on or a limit is set.
    void showLimit(LimitButton* button, const Board* board, const SeriesKey& series,
                   bool sensorOn) const;

    DeviceModel& _model;
    alarm::AlarmService* _alarms = nullptr;
    std::unique_ptr<SensorsPageMemory> _ownMemory;
    SensorsPageMemory& _memory;
    RefreshScheduler* _refresh = nullptr;
    bool _structureDirty = true;
    bool _editingRate = false;
    QString _structure;

    QPushButton* _folder = nullptr;
    QLineEdit* _filePath = nullptr;
    QLineEdit* _sampleRate = nullptr;
    ElidedLabel* _protocolLog = nullptr;
    QPushButton* _start = nullptr;
    QPushButton* _stop = nullptr;
    QPushButton* _export = nullptr;
    RecordingService* _recording = nullptr;
    LiveChart* _chart = nullptr;
    QSplitter* _splitter = nullptr;
    QWidget* _chipRow = nullptr;
    FlowLayout* _chipFlow = nullptr;
    std::vector<std::pair<int, QPushButton*>> _chips;  // SensorType index and its chip
    // Every generation-3 sensor channel of every board, in walk order; taken when the structure
    // changes, so refreshes and chips need not walk the inventories again.
    std::vector<std::pair<BoardHandle, location::SensorChannel>> _gen3Channels;
    QScrollArea* _scroll = nullptr;
    QLabel* _noDevices = nullptr;
    QWidget* _boardList = nullptr;
    QVBoxLayout* _boardLayout = nullptr;
    std::vector<std::pair<QString, SectionShell*>> _sections;  // by port
    std::vector<SeriesRow> _rows;
    // Where the chart reads back what it does not hold: by chart key, the board's port and
    // series. The recorder's reader takes its place once recordings exist.
    QHash<QString, std::pair<QString, SeriesKey>> _chartSources;
    std::unique_ptr<ReadingListRangeReader> _rangeReader;
    // While the program records: the current recording, read on the chart's worker.
    std::unique_ptr<RecordingRangeReader> _recordingReader;
    void followRecording();
    void passSources();
    [[nodiscard]] QString exportChartRange(double from, double to, const QString& path);
};

}  // namespace pravik::ui
