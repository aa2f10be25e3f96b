#pragma once

#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

#include "pages/gen2_pumps/slider_control.h"
#include "widgets/board_handle.h"

class QLabel;
class QVBoxLayout;

namespace pravik {
class DeviceModel;
}

namespace pravik::ui {

class RefreshScheduler;

inline constexpr char kMaxdriver4Unavailable[] = "zx-Maxdriver4 not available";
inline constexpr char kChannel5InUse[] = "zx-Max- or zx-Minidriver in use";
inline constexpr char kChannel5Unavailable[] = "zx-Max- or zx-Minidriver not available";
inline constexpr char kZxDriverInUse[] = "zx-Driver in use";
inline constexpr char kZxDriverUnavailable[] = "zx-Driver not available";

// The pump page of a generation-2 board: its three driver modules as panels of sliders. A panel
// whose module the board did not report, or whose slot the flow control has taken, is veiled.
// The sliders keep their own values; a refresh only re-reads the driver list and the reserved
// slots, and rebuilds the channel-5 sliders only when their driver's ranges change.
class Gen2PumpPage : public QWidget {
    Q_OBJECT
  public:
    enum class Panel { maxdriver4, channel5, zxDriver };

    Gen2PumpPage(DeviceModel& model, QString port, QWidget* parent = nullptr);
    ~Gen2PumpPage() override;

    [[nodiscard]] const QString& port() const { return _board.port(); }
    [[nodiscard]] QFrame* panel(Panel which) const;
    [[nodiscard]] QString panelTitle(Panel which) const;
    // The veil's message, or empty when the panel can be used.
    [[nodiscard]] QString veilMessage(Panel which) const;
    // The slider with that label, or null.
    [[nodiscard]] SliderControl* control(const QString& label) const;

    void refresh();

  private:
    QFrame* makePanel(QLabel*& title);
    void buildChannel5(bool minidriver);

    DeviceModel& _model;
    BoardHandle _board;
    QFrame* _maxdriver4 = nullptr;
    QFrame* _channel5 = nullptr;
    QFrame* _zxDriver = nullptr;
    QLabel* _maxdriver4Title = nullptr;
    QLabel* _channel5Title = nullptr;
    QLabel* _zxDriverTitle = nullptr;
    QList<SliderControl*> _channel5Controls;
    std::optional<bool> _channel5Minidriver;
    RefreshScheduler* _refresh = nullptr;
};

}  // namespace pravik::ui
