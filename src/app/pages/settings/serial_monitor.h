#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace pravik {
class DeviceModel;
}

namespace pravik::ui {

class RefreshScheduler;
class SerialLogModel;

// The developer's window on one board's line traffic: its serial log, newest at the bottom, and a
// field that sends a raw command line to it. It follows the log through serialLogAdded alone,
// appending rows to a list view rather than rebuilding anything, so a chatty board costs only
// the lines that come into view.
class SerialMonitor : public QWidget {
    Q_OBJECT
  public:
    // Within this distance of the end the user counts as reading the newest lines.
    static constexpr int kFollowTailSlackPx = 24;
    static constexpr int kLogHeight = 280;

    explicit SerialMonitor(DeviceModel& model, QWidget* parent = nullptr);
    ~SerialMonitor() override;

    // The board whose log is shown and to which commands go; absent with no board connected.
    [[nodiscard]] const std::optional<QString>& monitorPort() const { return _monitorPort; }
    [[nodiscard]] bool followTail() const { return _followTail; }
    // Sends the typed command, trimmed, to the shown board; a blank field sends nothing. A
    // command the board may not be sent, or that it did not take, stays in the field, and the
    // line under the field says why.
    void sendMonitorCommand();
    // Shows this board's log (the monitor opened from a board card's menu).
    void showPort(const QString& port);
    // Paused, the view holds still however many lines arrive, at the end or not; the lines are
    // still logged and show from where the view stands once it goes on.
    void setPaused(bool paused);
    [[nodiscard]] bool isPaused() const { return _paused; }
    [[nodiscard]] QPushButton* pauseButton() const { return _pause; }

    [[nodiscard]] SerialLogModel* logModel() const { return _logModel; }
    [[nodiscard]] QListView* logView() const { return _logView; }
    [[nodiscard]] QComboBox* portBox() const { return _portBox; }
    [[nodiscard]] QLineEdit* input() const { return _input; }
    [[nodiscard]] QPushButton* sendButton() const { return _send; }
    [[nodiscard]] QPushButton* clearButton() const { return _clear; }
    [[nodiscard]] QToolButton* resumeButton() const { return _resume; }
    // Why the last command was not sent; hidden when there is nothing to say.
    [[nodiscard]] QLabel* refusalLabel() const { return _refusal; }
    [[nodiscard]] bool showsNoDevices() const;
    [[nodiscard]] bool showsNoTraffic() const;
    [[nodiscard]] RefreshScheduler* refreshScheduler() const { return _refresh; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The port choice, the no-devices text, "Pause" and "Clear".
    QHBoxLayout* buildTopRow();
    QFrame* buildLogBox();
    QFrame* buildInputBox();
    void connectControls();
    void refresh();
    void refreshPorts(const QStringList& ports);
    void onScrolled(int value);
    void onFrontRowsRemoved(int first, int last);
    void setFollowTail(bool follow);
    void showRefusal(const QString& reason);

    DeviceModel& _model;
    std::optional<QString> _monitorPort;
    bool _followTail = true;
    bool _paused = false;
    QStringList _portLabels;

    RefreshScheduler* _refresh = nullptr;
    SerialLogModel* _logModel = nullptr;
    QComboBox* _portBox = nullptr;
    QLabel* _noDevices = nullptr;
    QPushButton* _clear = nullptr;
    QPushButton* _pause = nullptr;
    QToolButton* _resume = nullptr;
    QStackedLayout* _logStack = nullptr;
    QLabel* _noTraffic = nullptr;
    QListView* _logView = nullptr;
    QLineEdit* _input = nullptr;
    QPushButton* _send = nullptr;
    QLabel* _refusal = nullptr;
};

}  // namespace pravik::ui
