/*
 * Fills a page with one section per switch board and one card per socket, or with a single message
 * when there is no such board. The base class holds the section handling; this class supplies the
 * content through rebuild(), the card update through syncCards() and the rule for open sections
 * through keepOneOpen(). A rebuild discards the whole content widget and starts again inside
 * _outer, which lasts as long as the page.
 */
#include "pages/gen3_valves/gen3_valve_page.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "inventory/board_terminology.h"
#include "model/device_model.h"
#include "pages/gen3_valves/socket_card.h"
#include "widgets/flow_layout.h"
#include "widgets/section_shell.h"

namespace pravik::ui {

Gen3ValvePage::Gen3ValvePage(DeviceModel& model, QString port, QWidget* parent)
    : BoardSectionsPage(model, std::move(port), Follows::inventoryAndSettings, parent) {
    setObjectName(QStringLiteral("v3ValvePage"));
    _outer = new QVBoxLayout(this);
    _outer->setContentsMargins(0, 0, 0, 0);
    // Called here and not left to the base constructor, because virtual calls reach this class's
    // overrides only once the base part is built. _outer has to be set by then, as rebuild() adds
    // to it.
    refresh();
}

Gen3ValvePage::~Gen3ValvePage() = default;

SocketCard* Gen3ValvePage::card(const QString& address) const {
    // Compares the text form of each card's address with the one asked for.
    return findCard<SocketCard>(address, [](const SocketCard& c) { return c.address().text(); });
}

void Gen3ValvePage::syncCards() {
    for (SocketCard* card : findChildren<SocketCard*>()) {
        card->sync();
    }
}

void Gen3ValvePage::keepOneOpen() {
    // Closing the last open board brings the first one back, so the page never shows only
    // headers.
    if (_expanded.isEmpty() && !_firstBoard.isEmpty()) {
        _expanded.insert(_firstBoard);
    }
}

void Gen3ValvePage::rebuild(const ComponentsOverview& overview) {
    delete _content;  // the sections with it
    forgetSections();
    // Both labels were children of the deleted content, so the accessors must not return them any
    // more.
    _message = nullptr;
    _note = nullptr;
    _content = new QWidget(this);
    _content->setObjectName(QStringLiteral("v3ValveContent"));
    _outer->addWidget(_content);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);

    if (overview.switchBoards.empty()) {
        // With no first board, keepOneOpen() has nothing to insert.
        _firstBoard.clear();
        _message = new QLabel(QString::fromUtf8(kNoValveBoard), _content);
        _message->setObjectName(QStringLiteral("pageMessage"));
        _message->setAlignment(Qt::AlignCenter);
        _message->setWordWrap(true);
        column->addWidget(_message);
        return;
    }
    _firstBoard = overview.switchBoards.begin()->first;
    // Runs before the sections are added, so the set of open boards is already settled when they
    // are created.
    keepOneOpen();

    _note = new QLabel(QString::fromUtf8(kValveNote), _content);
    _note->setObjectName(QStringLiteral("valveNote"));
    _note->setWordWrap(true);
    column->setContentsMargins(20, 20, 20, 0);
    column->setSpacing(14);
    column->addWidget(_note);

    QVBoxLayout* list = nullptr;
    // The stretch factor gives the list all the height left under the note, which stays in place
    // while the list scrolls.
    column->addWidget(sectionList(_content, QMargins(0, 0, 0, 20), &list), 1);

    for (const auto& [key, board] : overview.switchBoards) {
        // Key and sockets are copied for the function below, which must not depend on the
        // overview's entries.
        const QString boardKey = key;
        const std::vector<bool> sockets = board.sockets;
        const auto populated = std::count(sockets.begin(), sockets.end(), true);
        addSection(*list, boardKey, BoardTerminology::displayName(boardKey),
                   QStringLiteral("%1/%2 populated").arg(populated).arg(sockets.size()),
                   [this, boardKey, sockets](FlowLayout& flow) {
                       for (std::size_t i = 0; i < sockets.size(); ++i) {
                           // The vector counts from 0, socket numbers from 1: entry 0 becomes
                           // socket 1.
                           flow.addWidget(new SocketCard(_board, boardKey, static_cast<int>(i) + 1,
                                                         sockets[i]));
                       }
                   });
    }
}

}  // namespace pravik::ui
