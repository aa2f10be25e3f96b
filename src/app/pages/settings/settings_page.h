#pragma once

#include <QWidget>

#include <functional>

#include <optional>

#include "pages/page_registry.h"
#include "platform/clock.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace pravik {
class DeviceModel;
namespace telemetry {
class TelemetryService;
}
}  // namespace pravik

namespace pravik::ui {

class RecordingCard;
class RefreshScheduler;
class RemoteControlCard;
class SerialMonitor;
class TelemetryCard;
class ToggleSwitch;
class TwoSegmentControl;

inline constexpr char kDevSectionUnlocked[] = "Developer mode section unlocked";

// The program's preferences, each row calling the model's setter, and a developer card that
// stays hidden until revealed on this page instance: by Ctrl+Shift+D or by five quick taps on
// the version line. The card holds the developer switches and, while developer mode is on, the
// serial monitor.
class SettingsPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr Qt::Key kDevModeKey = Qt::Key_D;
    static constexpr int kVersionTapsToUnlock = 5;
    // The longest pause between two taps of one burst; a pause of exactly this length counts.
    static constexpr Millis kVersionTapGap{2000};

    // services.remote: the remote control its card follows; without one the card is left out.
    explicit SettingsPage(DeviceModel& model, const PageServices& services = {},
                          QWidget* parent = nullptr);
    ~SettingsPage() override;

    void onVersionTap();
    // Shows the developer card once, with a message; later calls do nothing.
    void unlockDevModeSection();

    [[nodiscard]] bool devSectionShown() const { return _devSectionShown; }
    [[nodiscard]] int versionTapCount() const { return _versionTapCount; }
    [[nodiscard]] QLineEdit* chartWindowField() const { return _chartWindowField; }
    [[nodiscard]] QLabel* versionLabel() const { return _version; }
    [[nodiscard]] QComboBox* delimiterBox() const { return _delimiter; }
    // Shown while a CSV run is writing: the format fields apply to the next run.
    [[nodiscard]] QLabel* runNote() const { return _runNote; }
    // Null until the developer card is revealed.
    [[nodiscard]] QFrame* developerCard() const { return _devCard; }
    [[nodiscard]] SerialMonitor* serialMonitor() const { return _monitor; }
    // Null when the program runs no remote interface (a page built without the application).
    [[nodiscard]] RemoteControlCard* remoteControlCard() const { return _remoteCard; }
    [[nodiscard]] RecordingCard* recordingCard() const { return _recordingCard; }
    [[nodiscard]] TelemetryCard* telemetryCard() const { return _telemetryCard; }
    // Scrolls the "Remote control" card into view once the page is laid out.
    void revealRemoteControl();
    // Likewise the "Lab telemetry" card.
    void revealTelemetry();
    // The switch of a preference row, by its label.
    [[nodiscard]] ToggleSwitch* switchFor(const QString& label) const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void submitChartWindow();
    // A white card with a bold title; rows go into the returned card's layout.
    QFrame* section(const QString& title, QWidget* parent);
    // A row of a card: a thin line above, label and optional hint on the left, control right.
    QWidget* row(QFrame* card, QWidget* control, const QString& label, const QString& hint = {});
    ToggleSwitch* preferenceSwitch(const QString& label, std::function<void(bool)> store);
    void buildDeveloperCard();

    DeviceModel& _model;
    bool _devSectionShown = false;
    int _versionTapCount = 0;
    std::optional<SteadyTime> _lastVersionTap;
    bool _focusTaken = false;

    RefreshScheduler* _refresh = nullptr;
    QVBoxLayout* _column = nullptr;
    QLineEdit* _chartWindowField = nullptr;
    TwoSegmentControl* _timeAxis = nullptr;
    TwoSegmentControl* _decimalSeparator = nullptr;
    QComboBox* _delimiter = nullptr;
    QLabel* _runNote = nullptr;
    QFrame* _uiCard = nullptr;
    QFrame* _devCard = nullptr;
    ToggleSwitch* _devModeSwitch = nullptr;
    QWidget* _timestampsRow = nullptr;
    ToggleSwitch* _timestampsSwitch = nullptr;
    SerialMonitor* _monitor = nullptr;
    RemoteControlCard* _remoteCard = nullptr;
    QFrame* _remoteFrame = nullptr;
    TelemetryCard* _telemetryCard = nullptr;
    QFrame* _telemetryFrame = nullptr;
    QScrollArea* _scroll = nullptr;
    ToggleSwitch* _navCollapsedSwitch = nullptr;
    ToggleSwitch* _rememberSizeSwitch = nullptr;
    ToggleSwitch* _debugOutputSwitch = nullptr;
    ToggleSwitch* _reconnectSwitch = nullptr;
    RecordingCard* _recordingCard = nullptr;
    QLabel* _version = nullptr;
};

}  // namespace pravik::ui
