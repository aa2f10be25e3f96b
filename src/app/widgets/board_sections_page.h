#pragma once

#include <QList>
#include <QMargins>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "inventory/components_overview.h"
#include "widgets/board_handle.h"

class QScrollArea;
class QVBoxLayout;

namespace pravik::ui {

class FlowLayout;
class RefreshScheduler;
class SectionShell;

// What the generation-3 pages made of one collapsible section per board of the inventory share:
// which sections are open, a rebuild of the sections when the board's inventory changes (and
// only then), and on any other notice a sync of the cards in place.
class BoardSectionsPage : public QWidget {
    Q_OBJECT
  public:
    ~BoardSectionsPage() override;

    [[nodiscard]] const QString& port() const { return _board.port(); }
    [[nodiscard]] const QSet<QString>& expandedSections() const { return _expanded; }
    [[nodiscard]] const QList<SectionShell*>& sections() const { return _sections; }
    [[nodiscard]] SectionShell* section(const QString& identifier) const;
    // Opens the section or closes it, as a click on its header does.
    void toggleSection(const QString& identifier);

  protected:
    // Whether a change of the board's stored settings (not only of its inventory) concerns the
    // page's cards.
    enum class Follows { inventory, inventoryAndSettings };
    BoardSectionsPage(DeviceModel& model, QString port, Follows follows, QWidget* parent);

    // A changed inventory rebuilds the sections; otherwise the cards sync. Subclass constructors
    // call it last, once their rebuild() can run.
    void refresh();
    virtual void rebuild(const ComponentsOverview& overview) = 0;
    virtual void syncCards() {}
    // After a click changed the open sections and before the shells follow them.
    virtual void adjustExpanded() {}

    // "1 driver present", "{n} drivers present"; whenNone for a board without drivers, as pages
    // word that differently.
    [[nodiscard]] static QString driverCountSubtitle(std::size_t drivers, const QString& whenNone);

    // A scrolling list for sections, with a closing stretch that addSection() keeps last.
    [[nodiscard]] QScrollArea* sectionList(QWidget* parent, const QMargins& margins,
                                           QVBoxLayout** list);
    // Makes the page one scrolling list of sections and returns the list.
    [[nodiscard]] QVBoxLayout* fillWithSectionList();
    void addSection(QVBoxLayout& list, const QString& identifier, const QString& title,
                    const QString& subtitle, std::function<void(FlowLayout&)> buildBody);
    // Drops the shells from the list of sections; the caller deletes them or their parent.
    void forgetSections() { _sections.clear(); }

    // The card whose key is this, while its section is open.
    template <typename Card, typename KeyOf>
    [[nodiscard]] Card* findCard(const QString& key, KeyOf keyOf) const {
        for (Card* card : findChildren<Card*>()) {
            if (keyOf(*card) == key) {
                return card;
            }
        }
        return nullptr;
    }

    DeviceModel& _model;
    BoardHandle _board;
    QSet<QString> _expanded;

  private:
    std::optional<ComponentsOverview> _shown;
    QList<SectionShell*> _sections;
    RefreshScheduler* _refresh = nullptr;
};

}  // namespace pravik::ui
