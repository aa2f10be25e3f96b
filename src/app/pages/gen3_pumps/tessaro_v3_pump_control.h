#pragma once

#include <QFrame>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "inventory/components_overview.h"

class QComboBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace pravik {
class DeviceModel;
}

namespace pravik::ui {

class FlowLayout;
class RefreshScheduler;
class SectionShell;
class ToggleSwitch;
class V3SliderControl;

// Volts and hertz a driver module accepts, with the slider steps.
struct DriverRange {
    double voltageMin;
    double voltageMax;
    double voltageStep;
    double frequencyMin;
    double frequencyMax;
    double frequencyStep;
};

// No range for DriverType::none: an empty slot never gets a card.
[[nodiscard]] std::optional<DriverRange> driverRange(DriverType driver);

inline constexpr char kMainboardSection[] = "mainboard";
inline constexpr int kDriverCardWidth = 288;
inline constexpr int kDriverCardHeight = 186;

// The card of one pump channel: amplitude and frequency sliders, the on/off switch with its
// status and, for a zx-Maxdriver, the signal shape. It reads the stored channel state once, when
// created, and from then on writes every change into it (without notifying, so a drag never
// redraws the page) and sends it to the board.
class ChannelControls : public QFrame {
    Q_OBJECT
  public:
    using Send = std::function<void(const QString& command)>;

    ChannelControls(DeviceModel& model, QString port, const QString& label, QString prefix,
                    DriverType driver, Send send, QWidget* parent = nullptr);

    // Stays the same as long as the channel and its driver do.
    [[nodiscard]] QString key() const { return _prefix + QLatin1Char('-') + label(); }
    [[nodiscard]] QString label() const;
    [[nodiscard]] const QString& prefix() const { return _prefix; }
    [[nodiscard]] DriverType driver() const { return _driver; }
    [[nodiscard]] bool isOn() const { return _on; }
    [[nodiscard]] const QString& signalShape() const { return _signalShape; }

    [[nodiscard]] V3SliderControl* voltageControl() const { return _voltage; }
    [[nodiscard]] V3SliderControl* frequencyControl() const { return _frequency; }
    [[nodiscard]] ToggleSwitch* switchButton() const { return _switch; }
    [[nodiscard]] QLabel* statusLabel() const { return _status; }
    // Null unless the driver is a zx-Maxdriver.
    [[nodiscard]] QComboBox* shapeChoice() const { return _shape; }

    void onToggle(bool on);
    void onSignalShapeChanged(const std::optional<QString>& shape);

  private:
    void showOnState();
    void showShape();

    DeviceModel& _model;
    QString _port;
    QString _prefix;
    DriverType _driver;
    Send _send;
    bool _on = false;
    QString _signalShape;
    QLabel* _label = nullptr;
    V3SliderControl* _voltage = nullptr;
    V3SliderControl* _frequency = nullptr;
    ToggleSwitch* _switch = nullptr;
    QLabel* _status = nullptr;
    QComboBox* _shape = nullptr;
};

// The pump page of a generation-3 board: the base board's channels, then one collapsible
// section per scale extension board, each channel with a driver shown as a ChannelControls card.
// The page keeps only which sections are open; the sections are rebuilt when the board's
// inventory changes, never on other notifications.
class TessaroV3PumpControl : public QWidget {
    Q_OBJECT
  public:
    TessaroV3PumpControl(DeviceModel& model, QString port, QWidget* parent = nullptr);
    ~TessaroV3PumpControl() override;

    [[nodiscard]] const QString& port() const { return _port; }
    [[nodiscard]] const QSet<QString>& expandedSections() const { return _expanded; }
    [[nodiscard]] const QList<SectionShell*>& sections() const { return _sections; }
    [[nodiscard]] SectionShell* section(const QString& identifier) const;
    // The card of the channel with this prefix, while its section is open.
    [[nodiscard]] ChannelControls* card(const QString& prefix) const;
    // Adds the section to the open ones or removes it, as a click on its header does.
    void toggleSection(const QString& identifier);

  private:
    void refresh();
    void rebuild(const ComponentsOverview& overview);
    void send(const QString& command);
    void addSection(const QString& identifier, const QString& title, const QString& subtitle,
                    std::function<void(FlowLayout&)> buildBody);

    DeviceModel& _model;
    QString _port;
    QSet<QString> _expanded{QString::fromLatin1(kMainboardSection)};
    std::optional<ComponentsOverview> _shown;
    QList<SectionShell*> _sections;
    RefreshScheduler* _refresh = nullptr;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _sectionLayout = nullptr;
};

}  // namespace pravik::ui
