#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSize>

#include <memory>

#include <qcoro/qcorotask.h>

#include "dialog_prompter.h"
#include "pages/page_registry.h"
#include "platform/clock.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QShortcut;
class QVBoxLayout;

namespace pravik {
class DeviceModel;
}

namespace pravik::ui {

class AlarmPanel;
class BusyOverlay;
class DeviceStrip;
class MessageBarHost;
class NavigationPane;
class ProtocolWorkspace;
class RecordingService;
class RefreshScheduler;

inline constexpr QSize kDefaultWindowSize{1294, 740};
inline constexpr QSize kMinimumWindowSize{1060, 650};
inline constexpr char kWindowTitle[] = "Corvane Pravik - Corvane Ostrel GmbH";
inline constexpr Millis kWindowSizeSaveDelay{500};
// Before the title while an alarm waits to be acknowledged.
inline constexpr char kAlarmTitlePrefix[] = "⚠ Alarm — ";

// The one screen: header with logo, board strip and "Connect"; navigation pane; page area. It owns
// no device state: everything it shows comes from the model, refreshed at most once a frame.
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // services: the shell's, which outlive a window; the window hands them to its pages. Without
    // a protocol workspace or a sensors page memory the window keeps its own; without the
    // recorder, the alarms or the remote control it shows none.
    explicit MainWindow(DeviceModel& model, const PageServices& services = {},
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    [[nodiscard]] DeviceModel& model() const { return _model; }
    // cancellable: the overlay offers Cancel, which tells busyCancelled().
    void setBusy(bool busy, bool cancellable = false);
    [[nodiscard]] bool isBusy() const;
    void selectSlot(int index);

    [[nodiscard]] NavigationPane* navigation() const { return _navigation; }
    [[nodiscard]] DeviceStrip* deviceStrip() const { return _strip; }
    [[nodiscard]] QPushButton* connectButton() const { return _connect; }
    // Shown while remote control listens: how many clients are in; its menu puts them out.
    [[nodiscard]] QToolButton* remoteChip() const { return _remoteChip; }
    // Says that every reading is recorded; the field beside it writes a note into the recording.
    [[nodiscard]] QLabel* recordingChip() const { return _recordingChip; }
    [[nodiscard]] QLineEdit* noteField() const { return _noteField; }
    [[nodiscard]] MessageBarHost* messageBars() const { return _messages; }
    [[nodiscard]] AlarmPanel* alarmPanel() const { return _alarmPanel; }
    [[nodiscard]] QWidget* currentPage() const { return _page; }
    [[nodiscard]] const PageChoice& currentChoice() const { return _choice; }
    // Runs every pending refresh now; tests use it instead of waiting for the next frame.
    void refreshNow();
    // Who answers the questions of a firmware update; the window's own dialogs unless replaced.
    // The same one asks a protocol's prompts and whether to stop a run when the window closes.
    void setPrompter(Prompter* prompter);
    [[nodiscard]] ProtocolWorkspace& protocols() const { return *_services.protocols; }
    // What the window hands its pages.
    [[nodiscard]] const PageServices& services() const { return _services; }
    // The flashing tool to use instead of the one found beside the program.
    void setEsptoolPath(const QString& path) { _esptoolPath = path; }

  signals:
    void saveRequested();
    void loadRequested();
    void busyCancelled();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    // A running protocol is asked about first: closing stops it into its safe state.
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void refresh();
    void showChoice(const PageChoice& choice);
    void saveWindowSize();
    QCoro::Task<> askToClose();
    // Ctrl+S and Ctrl+O save and load the session, except on a page that has its own file.
    void updateSessionShortcuts();
    void showAlarmInTitle();
    void showRemoteState();
    // The chosen board's LED on, the one chosen before it off.
    void markSelectedBoard(const QString& previous, const QString& port);
    void showRecordingState();
    void addNote();
    void openRenameDialog(const QString& port);
    void startFirmwareUpdate(const QString& port);
    // The board's serial monitor in a window of its own, beside the pages; one per board.
    void openSerialMonitor(const QString& port);

    DeviceModel& _model;
    ClockTimer _windowSizeSave;
    NavigationPane* _navigation = nullptr;
    DeviceStrip* _strip = nullptr;
    QPushButton* _connect = nullptr;
    QToolButton* _remoteChip = nullptr;
    RecordingService* _recording = nullptr;
    QLabel* _recordingChip = nullptr;
    QLineEdit* _noteField = nullptr;
    QWidget* _pageArea = nullptr;
    QVBoxLayout* _pageLayout = nullptr;
    QPointer<QWidget> _page;
    PageChoice _choice;
    bool _hasChoice = false;
    MessageBarHost* _messages = nullptr;
    AlarmPanel* _alarmPanel = nullptr;
    BusyOverlay* _busy = nullptr;
    RefreshScheduler* _refresh = nullptr;
    DialogPrompter _dialogs;
    Prompter* _prompter = &_dialogs;
    QString _esptoolPath;
    std::unique_ptr<ProtocolWorkspace> _ownProtocols;
    std::unique_ptr<SensorsPageMemory> _ownSensorsMemory;
    PageServices _services;
    QShortcut* _sessionSave = nullptr;
    QShortcut* _sessionLoad = nullptr;
    bool _askingClose = false;
    bool _closeConfirmed = false;
};

}  // namespace pravik::ui
