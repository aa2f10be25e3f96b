#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "inventory/components_overview.h"

class QVBoxLayout;

namespace pravik {
class DeviceModel;
}

namespace pravik::ui {

class FlowLayout;
class RefreshScheduler;
class RegulanePlusCard;
class SectionShell;

inline constexpr char kNoPumpDriver[] = "No pump driver found";

// The closed-loop page of a generation-3 board: a control card for the base board and for every
// scale extension channel with a driver, in collapsible sections as on the pump page. Sections
// are rebuilt when the inventory changes; a change of the stored control states only updates the
// cards' running state and dosing result.
class TessaroV3Regulane : public QWidget {
    Q_OBJECT
  public:
    TessaroV3Regulane(DeviceModel& model, QString port, QWidget* parent = nullptr);
    ~TessaroV3Regulane() override;

    [[nodiscard]] const QString& port() const { return _port; }
    [[nodiscard]] const QSet<QString>& expandedSections() const { return _expanded; }
    [[nodiscard]] const QList<SectionShell*>& sections() const { return _sections; }
    [[nodiscard]] SectionShell* section(const QString& identifier) const;
    // The card of the channel with this control prefix ("" for the base board), while its
    // section is open.
    [[nodiscard]] RegulanePlusCard* card(const QString& prefix) const;
    void toggleSection(const QString& identifier);

  private:
    void refresh();
    void rebuild(const ComponentsOverview& overview);
    void addSection(const QString& identifier, const QString& title, const QString& subtitle,
                    std::function<void(FlowLayout&)> buildBody);

    DeviceModel& _model;
    QString _port;
    QSet<QString> _expanded;
    std::optional<ComponentsOverview> _shown;
    QList<SectionShell*> _sections;
    RefreshScheduler* _refresh = nullptr;
    QVBoxLayout* _sectionLayout = nullptr;
};

}  // namespace pravik::ui
