#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "inventory/components_overview.h"
#include "pages/gen3_pumps/channel_controls.h"

class QScrollArea;
class QVBoxLayout;

namespace pravik {
class DeviceModel;
}

namespace pravik::ui {

class FlowLayout;
class RefreshScheduler;
class SectionShell;

inline constexpr char kMainboardSection[] = "mainboard";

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
