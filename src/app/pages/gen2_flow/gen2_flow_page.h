#pragma once

#include <QString>
#include <QWidget>

#include <optional>

#include "inventory/vocabulary.h"
#include "platform/clock.h"
#include "store/time_series_reading.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace pravik {
class DeviceModel;
class Gen2Board;
}  // namespace pravik

namespace pravik::ui {

class LiveChart;
class RefreshScheduler;
class ToggleSwitch;

inline constexpr char kWaitingForSensorData[] = "Waiting for sensor data...";
inline constexpr char kSelectControlType[] = "Select Control Type";

// The closed loop a generation-2 board runs by itself: the page picks the control type, the
// target and the gains, switches the control on and off, and watches the flow, pressure and gas
// flow in numbers and in a graph sampled once a second. It works on whichever board is selected
// when the user acts; choosing another board keeps its fields, switch and graph as they are.
class Gen2FlowPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr Millis kGraphPeriod{1000};
    static constexpr std::size_t kMaxGraphPoints = 60;

    explicit Gen2FlowPage(DeviceModel& model, QWidget* parent = nullptr);
    ~Gen2FlowPage() override;

    [[nodiscard]] QComboBox* typeChoice() const { return _type; }
    [[nodiscard]] QLineEdit* targetField() const { return _target; }
    [[nodiscard]] QPushButton* setTargetButton() const { return _setTarget; }
    [[nodiscard]] QLabel* targetUnit() const { return _unit; }
    [[nodiscard]] ToggleSwitch* activateSwitch() const { return _activate; }
    [[nodiscard]] QLineEdit* kpField() const { return _kp; }
    [[nodiscard]] QLineEdit* kiField() const { return _ki; }
    [[nodiscard]] QLineEdit* kdField() const { return _kd; }
    [[nodiscard]] QPushButton* setPidButton() const { return _setPid; }
    [[nodiscard]] QString flowText() const;
    [[nodiscard]] QString pressureText() const;
    [[nodiscard]] QString gasText() const;
    // The graph's samples, oldest first, as the chart reads them; at most kMaxGraphPoints each.
    [[nodiscard]] const ReadingList& flowReadings() const { return _flowReadings; }
    [[nodiscard]] const ReadingList& pressureReadings() const { return _pressureReadings; }
    [[nodiscard]] const ReadingList& gasReadings() const { return _gasReadings; }
    // The graph is on show, rather than the waiting text.
    [[nodiscard]] bool showsGraph() const;
    [[nodiscard]] QString graphMessage() const;
    [[nodiscard]] LiveChart* chart() const { return _chart; }
    // The chart's keys of the three series.
    static constexpr const char* kFlowKey = "flow";
    static constexpr const char* kPressureKey = "pressure";
    static constexpr const char* kGasKey = "gas";

    // What the controls do; public so tests can drive them.
    void onFlowControlTypeChanged(ControlType type);
    void onTargetFlowRateChanged(const QString& text);
    void onDosingToggle(bool on);
    void sendPidParameters();
    void updateGraphData();

  private:
    // The selected board's generation-2 operations, or null.
    [[nodiscard]] Gen2Board* selectedBoard() const;
    // The selected board's newest reading of a sensor with two decimals, or "N/A".
    [[nodiscard]] QString latest(Gen2Sensor sensor) const;
    QFrame* card(const QString& title, QVBoxLayout*& column);
    QFrame* buildTypeCard();
    QFrame* buildTargetCard();
    QFrame* buildGainsCard();
    QFrame* buildMonitoringCard();
    QFrame* buildGraphCard();
    void connectControls();
    // Refreshes for the selected board's three series and any change of settings or boards.
    void followBoards();
    QLineEdit* gainField(QVBoxLayout* column, const QString& label);
    void initializeState();
    // What the board was last told, whoever told it; a field being typed in is left alone.
    void showStoredState();
    void refresh();
    void showUnit();
    void redrawGraph();

    DeviceModel& _model;
    std::optional<ControlType> _selectedType;
    long long _targetValue = 0;
    bool _controlActive = false;
    QComboBox* _type = nullptr;
    QLineEdit* _target = nullptr;
    QLabel* _unit = nullptr;
    QPushButton* _setTarget = nullptr;
    ToggleSwitch* _activate = nullptr;
    QLineEdit* _kp = nullptr;
    QLineEdit* _ki = nullptr;
    QLineEdit* _kd = nullptr;
    QPushButton* _setPid = nullptr;
    QLabel* _flow = nullptr;
    QLabel* _pressure = nullptr;
    QLabel* _gas = nullptr;
    QStackedWidget* _graphStack = nullptr;
    QLabel* _waiting = nullptr;
    LiveChart* _chart = nullptr;
    // The chart draws straight from these, so they are the graph's only copy of its samples.
    ReadingList _flowReadings;
    ReadingList _pressureReadings;
    ReadingList _gasReadings;
    ClockTimer _graphTimer;
    RefreshScheduler* _refresh = nullptr;
};

}  // namespace pravik::ui
