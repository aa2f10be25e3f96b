/*
 * Shows the switch boards of one port as collapsible sections under a fixed note, or a lone
 * message if there are none. Model signals reach refresh() through a scheduler; it rebuilds the
 * content when the component overview differs from _shown and otherwise only syncs the cards.
 * _expanded and _firstBoard live outside the content widget, so the choice of open sections
 * carries over a rebuild. Both toggleSection() and rebuild() pass through keepOneOpen() before
 * they set the shells' state.
 */
#include "pages/gen3_valves/tessaro_v3_valve_control.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "inventory/board_terminology.h"
#include "model/device_model.h"
#include "pages/gen3_valves/socket_card.h"
#include "widgets/flow_layout.h"
#include "widgets/page_entrance.h"
#include "widgets/refresh_scheduler.h"
#include "widgets/section_shell.h"

namespace pravik::ui {

TessaroV3ValveControl::TessaroV3ValveControl(DeviceModel& model, QString port, QWidget* parent)
    : QWidget(parent), _model(model), _port(std::move(port)) {
    setObjectName(QStringLiteral("v3ValvePage"));
    playPageEntranceOnFirstShow(this);
    // Outlives each rebuild and receives the new content widget every time, so it must be set
    // before the refresh() at the end.
    _outer = new QVBoxLayout(this);
    _outer->setContentsMargins(0, 0, 0, 0);

    _refresh = new RefreshScheduler(this, [this] { refresh(); });
    connect(&_model, &DeviceModel::boardsChanged, _refresh, &RefreshScheduler::schedule);
    // A restored session or another view may change the stored sockets.
    connect(&_model, &DeviceModel::boardSettingsChanged, this, [this](const QString& port) {
        // The signal names the port it is about; changes to other boards' settings are ignored.
        if (port == _port) {
            _refresh->schedule();
        }
    });
    refresh();
}

TessaroV3ValveControl::~TessaroV3ValveControl() = default;

// Null if no board with this key has a section, which is also the case while the page shows its
// message.
SectionShell* TessaroV3ValveControl::section(const QString& boardKey) const {
    for (SectionShell* shell : _sections) {
        if (shell->identifier() == boardKey) {
            return shell;
        }
    }
    return nullptr;
}

SocketCard* TessaroV3ValveControl::card(const QString& address) const {
    // Looks through the widget tree, so a card that has not been created or is already deleted is
    // simply not found.
    for (SocketCard* card : findChildren<SocketCard*>()) {
        if (card->address() == address) {
            return card;
        }
    }
    return nullptr;
}

void TessaroV3ValveControl::toggleSection(const QString& boardKey) {
    // remove() reports whether the key was there, so a key that was missing is added and one that
    // was present is gone.
    if (!_expanded.remove(boardKey)) {
        _expanded.insert(boardKey);
    }
    keepOneOpen();
    // All shells are set, not just the one pressed, because keepOneOpen() may have changed
    // another. With sw1 first and only sw2 open, closing sw2 opens sw1; closing sw1 as the only
    // open one puts it straight back.
    for (SectionShell* shell : _sections) {
        shell->setExpanded(_expanded.contains(shell->identifier()));
    }
}

void TessaroV3ValveControl::keepOneOpen() {
    // Closing the last open board brings the first one back, so the page never shows only
    // headers.
    if (_expanded.isEmpty() && !_firstBoard.isEmpty()) {
        _expanded.insert(_firstBoard);
    }
}

void TessaroV3ValveControl::refresh() {
    const DeviceInfo* info = _model.deviceInfoFor(_port);
    if (info == nullptr || !info->componentsOverview) {
        // The board is going away; the window replaces the page.
        return;
    }
    // _shown is empty on the first successful call, which therefore always builds. Later calls
    // with an equal overview leave sections and cards in place.
    if (!_shown || *_shown != *info->componentsOverview) {
        _shown = *info->componentsOverview;
        rebuild(*_shown);
        return;
    }
    for (SocketCard* card : findChildren<SocketCard*>()) {
        card->sync();
    }
}

void TessaroV3ValveControl::rebuild(const ComponentsOverview& overview) {
    delete _content;
    // The shells were deleted with the content, so the list has to be emptied before section() or
    // toggleSection() can run again. The two label pointers are reset for the same reason.
    _sections.clear();
    _message = nullptr;
    _note = nullptr;
    _content = new QWidget(this);
    _content->setObjectName(QStringLiteral("v3ValveContent"));
    _outer->addWidget(_content);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);

    if (overview.switchBoards.empty()) {
        // Clearing the key keeps keepOneOpen() from inserting a board that is gone. The stored set
        // of open sections is left alone, so a board that returns can open again.
        _firstBoard.clear();
        _message = new QLabel(QString::fromUtf8(kNoValveBoard), _content);
        _message->setObjectName(QStringLiteral("pageMessage"));
        _message->setAlignment(Qt::AlignCenter);
        _message->setWordWrap(true);
        column->addWidget(_message);
        return;
    }
    // The first key in the map's own order. keepOneOpen() runs before the loop, as each new shell
    // takes its state from _expanded.
    _firstBoard = overview.switchBoards.begin()->first;
    keepOneOpen();

    _note = new QLabel(QString::fromUtf8(kValveNote), _content);
    _note->setObjectName(QStringLiteral("valveNote"));
    _note->setWordWrap(true);
    column->setContentsMargins(20, 20, 20, 0);
    column->setSpacing(14);
    column->addWidget(_note);

    auto* scroll = new QScrollArea(_content);
    scroll->setObjectName(QStringLiteral("v3ValveScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("v3ValveList"));
    auto* sections = new QVBoxLayout(list);
    sections->setContentsMargins(0, 0, 0, 20);
    sections->setSpacing(14);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    // The stretch factor leaves the note at its own height and gives the scroll area the rest.
    column->addWidget(scroll, 1);

    for (const auto& [key, board] : overview.switchBoards) {
        // Plain copies for the function given to the shell, which must not refer to the overview's
        // entries.
        const QString boardKey = key;
        const std::vector<bool> sockets = board.sockets;
        // Counts the true entries: three of eight sockets with a driver give "3/8 populated".
        const auto populated = std::count(sockets.begin(), sockets.end(), true);
        auto* shell = new SectionShell(
            boardKey, BoardTerminology::displayName(boardKey),
            QStringLiteral("%1/%2 populated").arg(populated).arg(sockets.size()),
            [this, boardKey, sockets](FlowLayout& flow) {
                for (std::size_t i = 0; i < sockets.size(); ++i) {
                    flow.addWidget(new SocketCard(_model, _port, boardKey, static_cast<int>(i) + 1,
                                                  sockets[i]));
                }
            },
            list);
        connect(shell, &SectionShell::headerActivated, this, &TessaroV3ValveControl::toggleSection);
        sections->addWidget(shell);
        _sections.append(shell);
        // Set after the connection and the append, so the shell is fully part of the page when it
        // opens.
        shell->setExpanded(_expanded.contains(boardKey));
    }
    // Added after the last shell, so the sections keep to the top when they do not fill the
    // height.
    sections->addStretch(1);
}

}  // namespace pravik::ui
