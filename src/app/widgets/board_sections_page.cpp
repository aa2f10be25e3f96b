/*
 * Keeps a page of collapsible sections in step with one board's inventory. Model signals reach
 * refresh() through the scheduler; it compares the inventory with the copy in _shown and calls
 * either the subclass's rebuild() or syncCards(). Which sections are open is held in _expanded by
 * identifier, apart from the shells, so it survives their replacement.
 */
#include "widgets/board_sections_page.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/device_model.h"
#include "widgets/page_entrance.h"
#include "widgets/refresh_scheduler.h"
#include "widgets/section_shell.h"

namespace pravik::ui {

BoardSectionsPage::BoardSectionsPage(DeviceModel& model, QString port, Follows follows,
                                     QWidget* parent)
    : QWidget(parent), _model(model), _board(model, std::move(port)) {
    playPageEntranceOnFirstShow(this);
    _refresh = new RefreshScheduler(this, [this] { refresh(); });
    connect(&_model, &DeviceModel::boardsChanged, _refresh, &RefreshScheduler::schedule);
    if (follows == Follows::inventoryAndSettings) {
        // A restored session, a finished dose or another view may change what the cards show.
        connect(&_model, &DeviceModel::boardSettingsChanged, this, [this](const QString& port) {
            if (port == _board.port()) {
                _refresh->schedule();
            }
        });
    }
}

BoardSectionsPage::~BoardSectionsPage() = default;

SectionShell* BoardSectionsPage::section(const QString& identifier) const {
    for (SectionShell* shell : _sections) {
        if (shell->identifier() == identifier) {
            return shell;
        }
    }
    return nullptr;
}

void BoardSectionsPage::toggleSection(const QString& identifier) {
    // QSet::remove() returns false when the identifier was not there, so one call closes an open
    // section and detects a closed one, which is then opened.
    if (!_expanded.remove(identifier)) {
        _expanded.insert(identifier);
    }
    // The hook may alter the set for sections other than the clicked one, so the loop below
    // updates every shell.
    adjustExpanded();
    for (SectionShell* shell : _sections) {
        shell->setExpanded(_expanded.contains(shell->identifier()));
    }
}

void BoardSectionsPage::refresh() {
    const DeviceInfo* info = _board.info();
    if (info == nullptr || !info->componentsOverview) {
        // The board is going away; the window replaces the page, the cards stay meanwhile.
        return;
    }
    // _shown is empty until the first inventory arrives, so that refresh rebuilds even if the
    // overview lists nothing.
    if (!_shown || *_shown != *info->componentsOverview) {
        // Stored before the call so that rebuild() receives a reference to the page's own copy,
        // not to the model's data.
        _shown = *info->componentsOverview;
        rebuild(*_shown);
        return;
    }
    syncCards();
}

QScrollArea* BoardSectionsPage::sectionList(QWidget* parent, const QMargins& margins,
                                            QVBoxLayout** list) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("sectionScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("sectionList"));
    *list = new QVBoxLayout(content);
    (*list)->setContentsMargins(margins);
    (*list)->setSpacing(14);
    (*list)->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QVBoxLayout* BoardSectionsPage::fillWithSectionList() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* list = nullptr;
    outer->addWidget(sectionList(this, QMargins(20, 20, 20, 20), &list));
    return list;
}

void BoardSectionsPage::addSection(QVBoxLayout& list, const QString& identifier,
                                   const QString& title, const QString& subtitle,
                                   std::function<void(FlowLayout&)> buildBody) {
    auto* shell = new SectionShell(identifier, title, subtitle, std::move(buildBody));
    connect(shell, &SectionShell::headerActivated, this, &BoardSectionsPage::toggleSection);
    // The last item is the stretch from sectionList(), so inserting at count - 1 keeps sections in
    // call order above it: with two sections present the count is 3 and the new one goes to index
    // 2. The shell was made without a parent and gets one from the layout here.
    list.insertWidget(list.count() - 1, shell);
    _sections.append(shell);
    // Reopens a section that was open before a rebuild, provided its identifier stayed the same.
    shell->setExpanded(_expanded.contains(identifier));
}

QString BoardSectionsPage::driverCountSubtitle(std::size_t drivers, const QString& whenNone) {
    if (drivers == 0) {
        return whenNone;
    }
    return drivers == 1 ? QStringLiteral("1 driver present")
                        : QStringLiteral("%1 drivers present").arg(drivers);
}

}  // namespace pravik::ui
