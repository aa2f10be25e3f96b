/*
 * Shows one valve socket as a card with a fixed header and a body that is swapped to fit what the
 * socket holds: nothing, a driver of unconfirmed type, two monostable valves or one bistable
 * valve. Every button follows the same path: it changes the board's state through the board
 * handle, then calls sync(), which reads the stored state back and displays it. sync() calls
 * build() only when a different kind of body is needed; otherwise it updates badges, switches and
 * buttons in place. The widget pointers of bodies not on display are null.
 */
#include "pages/gen3_valves/socket_card.h"

#include "widgets/named_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "inventory/locations.h"
#include "theme.h"
#include "widgets/badge.h"
#include "widgets/place_caption.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {

namespace {

// The object name is the hook for style sheets and lookups; wrapping is needed because the card's
// width is fixed.
QLabel* messageLabel(const QString& text, QWidget* parent) {
    auto* label = namedLabel(text, QStringLiteral("socketMessage"), parent);
    label->setWordWrap(true);
    return label;
}

QPushButton* button(const QString& text, const char* objectName, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The button of the valve's current position is filled, the other outlined.
void setFilled(QPushButton* b, bool filled) {
    // A property never set reads as false, so a new button that should be outlined is left alone.
    // Qt does not re-evaluate style sheet rules when a dynamic property changes, hence the
    // repolish, done only on a real change because sync() comes here each time it shows a bistable
    // valve.
    if (b->property("filled").toBool() != filled) {
        b->setProperty("filled", filled);
        repolish(b);
    }
}

}  // namespace

// _address is built from the member _boardKey, since the parameter of that name has already been
// moved from. This relies on _boardKey being declared before _address in the class, as members are
// initialised in declaration order.
SocketCard::SocketCard(BoardHandle board, QString boardKey, int socket, bool present,
                       QWidget* parent)
    : QFrame(parent),
      _board(std::move(board)),
      _boardKey(std::move(boardKey)),
      _socket(socket),
      _present(present),
      _address(location::valveSocket(_boardKey, socket)) {
    setObjectName(QStringLiteral("socketCard"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(kSocketCardWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);
    // Title, badge and "change" side by side need more than a card's width once the badge names
    // the valves, so the badge goes under the title and the card keeps its width.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    _title = new QLabel(QStringLiteral("Valve Driver %1").arg(socket), this);
    _title->setObjectName(QStringLiteral("cardLabel"));
    header->addWidget(_title);
    _placeCaption = makePlaceCaption(placeCaption(_address), this);
    header->addWidget(_placeCaption);
    header->addStretch(1);
    _change = button(QStringLiteral("⟳ change"), "reconfigureLink", this);
    _change->setToolTip(QStringLiteral("Choose what is plugged into this socket again"));
    header->addWidget(_change);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addLayout(header);
    _badge = makeBadge(this);
    heading->addWidget(_badge, 0, Qt::AlignLeft);
    column->addLayout(heading);
    // Only the stored type is dropped here; sync() then picks the body from whatever type the
    // board reports.
    connect(_change, &QPushButton::clicked, this, [this] {
        _board.withGen3([this](Gen3Board& gen3) { gen3.forgetSocketType(_address); });
        sync();
    });
    // Needs the finished header: sync() writes to _badge and _change, and build() appends the body
    // to the column layout.
    sync();
}

QString SocketCard::title() const {
    return _title->text();
}

QString SocketCard::badgeText() const {
    return _badge->text();
}

QPushButton* SocketCard::changeButton() const {
    // isHidden() tells whether the button itself was hidden. isVisible() would also be false while
    // the card or its page is not on screen, although the button is on offer.
    return _change->isHidden() ? nullptr : _change;
}

QString SocketCard::message() const {
    // The label exists only in the empty and setup bodies; for a confirmed type the text is empty.
    return _message != nullptr ? _message->text() : QString();
}

// An absent driver gives the empty body without asking the board. With a driver present, the
// stored type decides, and if the handle yields no generation-3 board the card stays as it is,
// because nothing is known that could replace what it shows.
void SocketCard::sync() {
    Shows shows = Shows::empty;
    std::optional<Gen3ValveSocketState> state;
    if (const Gen3Board* gen3 = _board.gen3(); _present && gen3 != nullptr) {
        state = gen3->socket(_address);
        switch (state->configuredAs) {
            case ValveDriverType::none:
                shows = Shows::setup;
                break;
            case ValveDriverType::monostable:
                shows = Shows::monostable;
                break;
            case ValveDriverType::bistable:
                shows = Shows::bistable;
                break;
        }
    } else if (_present) {
        return;
    }
    // _shows starts as empty, the same value an empty socket asks for, so without _built the first
    // body of such a socket would never be created.
    if (!_built || shows != _shows) {
        build(shows);
    }
    // From here _shows equals shows. The setup, monostable and bistable values arise only where
    // state was filled in, so the dereferences below hold a value; the empty case does not touch
    // state.
    switch (_shows) {
        case Shows::empty:
            setBadge(_badge, QStringLiteral("Empty"), BadgeTone::idle);
            break;
        case Shows::setup:
            setBadge(_badge, QStringLiteral("Needs setup"), BadgeTone::warning);
            break;
        case Shows::monostable:
            setBadge(_badge, QStringLiteral("2× Monostable"), BadgeTone::accent);
            for (int i = 0; i < 2; ++i) {
                const bool on = i == 0 ? state->monoA : state->monoB;
                // setChecked() does not emit clicked(), so showing the stored state never sends a
                // switch command back to the board.
                _rows[i].toggle->setChecked(on);
                setBadge(_rows[i].badge, on ? QStringLiteral("ON") : QStringLiteral("OFF"),
                         on ? BadgeTone::accent : BadgeTone::idle);
            }
            break;
        case Shows::bistable:
            setBadge(_badge, QStringLiteral("1× Bistable"), BadgeTone::accent);
            if (!state->biKnown) {
                // Never switched since the board came: the valve holds a position nobody knows.
                setBadge(_stateBadge, QStringLiteral("UNKNOWN"), BadgeTone::idle);
                _stateBadge->setToolTip(QStringLiteral(
                    "Not switched since the board connected: the valve keeps whatever position "
                    "it had. Open or Close sets it."));
            } else {
                setBadge(_stateBadge,
                         state->biOpen ? QStringLiteral("OPEN") : QStringLiteral("CLOSED"),
                         state->biOpen ? BadgeTone::accent : BadgeTone::idle);
                // The badge outlives the change from unknown to known, so the earlier explanation
                // has to be cleared.
                _stateBadge->setToolTip(QString());
            }
            // With an unknown position both conditions are false and neither button is filled.
            setFilled(_open, state->biKnown && state->biOpen);
            setFilled(_close, state->biKnown && !state->biOpen);
            break;
    }
    _change->setVisible(_shows == Shows::monostable || _shows == Shows::bistable);
}

// Replaces the body below the header. Each builder sets only the pointers of its own widgets, so
// all of them are cleared first; the accessors then return null for anything the current body
// lacks.
void SocketCard::build(Shows shows) {
    if (_body != nullptr) {
        // The press that changed the socket's type may come from a button of this body, still
        // inside its own event handler; the body goes away once that has returned.
        _body->hide();
        // Detaching at once keeps the old widgets from being found as children of the card while
        // they wait for deletion.
        _body->setParent(nullptr);
        _body->deleteLater();
    }
    // These point into the old body and would dangle once it is deleted.
    _message = nullptr;
    _chooseMono = nullptr;
    _chooseBi = nullptr;
    _rows = {};
    _stateBadge = nullptr;
    _open = nullptr;
    _close = nullptr;

    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("socketBody"));
    auto* body = new QVBoxLayout(_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(8);
    switch (shows) {
        case Shows::empty:
            buildEmpty(*body);
            break;
        case Shows::setup:
            buildSetup(*body);
            break;
        case Shows::monostable:
            buildMonostable(*body);
            break;
        case Shows::bistable:
            buildBistable(*body);
            break;
    }
    layout()->addWidget(_body);
    // Qt does not by itself show a child added to a parent that is already visible, as happens
    // when the type changes on screen.
    _body->show();
    _shows = shows;
    _built = true;
}

void SocketCard::buildEmpty(QVBoxLayout& body) {
    _message = messageLabel(QStringLiteral("No driver detected in this socket."), _body);
    _message->setAlignment(Qt::AlignCenter);
    body.addWidget(_message);
}

// Either button stores a type and calls sync(), which then finds a confirmed type and replaces
// this body, including the button just pressed.
void SocketCard::buildSetup(QVBoxLayout& body) {
    _message = messageLabel(QStringLiteral("Driver detected — but its type can't be confirmed "
                                           "automatically. What's plugged into this socket?"),
                            _body);
    body.addWidget(_message);
    _chooseMono = button(QStringLiteral("2× Monostable valves"), "setupButton", _body);
    _chooseBi = button(QStringLiteral("1× Bistable valve"), "setupButton", _body);
    body.addWidget(_chooseMono);
    body.addWidget(_chooseBi);
    // Choosing a type keeps the stored valve flags and sends no switch command: the board
    // learns only what hangs on the socket.
    connect(_chooseMono, &QPushButton::clicked, this, [this] {
        _board.withGen3([this](Gen3Board& gen3) {
            gen3.configureSocket(_address, ValveDriverType::monostable);
        });
        sync();
    });
    connect(_chooseBi, &QPushButton::clicked, this, [this] {
        _board.withGen3(
            [this](Gen3Board& gen3) { gen3.configureSocket(_address, ValveDriverType::bistable); });
        sync();
    });
}

// One row per valve, numbered across the board's sockets: socket 1 has CH1 and CH2, socket 2 has
// CH3 (2 * 2 - 1 + 0) and CH4.
void SocketCard::buildMonostable(QVBoxLayout& body) {
    for (int i = 0; i < 2; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // A reference, so the widgets land in _rows, where sync() and the accessors look for them.
        ValveRow& valve = _rows[i];
        valve.label = new QLabel(QStringLiteral("CH%1").arg(channel(i)), _body);
        valve.label->setObjectName(QStringLiteral("valveChannel"));
        row->addWidget(valve.label);
        // switchSocketValve names the valve by letter beside the socket's location.
        valve.caption =
            makePlaceCaption(memberCaption(QStringLiteral("valve"),
                                           i == 0 ? QStringLiteral("A") : QStringLiteral("B")),
                             _body);
        row->addWidget(valve.caption);
        row->addStretch(1);
        valve.toggle = new ToggleSwitch(_body);
        valve.toggle->setObjectName(QStringLiteral("valveSwitch"));
        valve.toggle->setAccessibleName(valve.label->text() + QStringLiteral(" on"));
        row->addWidget(valve.toggle);
        valve.badge = makeBadge(_body);
        valve.badge->setMinimumWidth(40);
        row->addWidget(valve.badge);
        body.addLayout(row);
        // Captured by value below, as the click handler outlives this pass of the loop.
        const SocketValve which = i == 0 ? SocketValve::a : SocketValve::b;
        // clicked() carries the state the switch has already flipped to. The sync() afterwards
        // sets it to what the board has stored, so the switch does not stay on a value that was
        // not taken over.
        connect(valve.toggle, &QAbstractButton::clicked, this, [this, which](bool on) {
            _board.withGen3(
                [&](Gen3Board& gen3) { gen3.switchValveChannel(_boardKey, _socket, which, on); });
            sync();
        });
    }
}

// The single valve occupies both channels of the socket, so socket 2 reads CH3/CH4, and it is
// switched by the socket's address alone, without a valve letter.
void SocketCard::buildBistable(QVBoxLayout& body) {
    auto* line = new QHBoxLayout;
    auto* channels = new QLabel(QStringLiteral("CH%1/CH%2").arg(channel(0)).arg(channel(1)), _body);
    channels->setObjectName(QStringLiteral("valveChannel"));
    line->addWidget(channels);
    line->addStretch(1);
    _stateBadge = makeBadge(_body);
    line->addWidget(_stateBadge);
    body.addLayout(line);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    _open = button(QStringLiteral("Open"), "valveButton", _body);
    _close = button(QStringLiteral("Close"), "valveButton", _body);
    buttons->addWidget(_open);
    buttons->addWidget(_close);
    body.addLayout(buttons);
    // Both stay enabled: pressing the current position again re-sends it, which is how a user
    // makes a latching valve follow after it was moved by hand.
    connect(_open, &QPushButton::clicked, this, [this] {
        _board.withGen3([this](Gen3Board& gen3) { gen3.switchBistableValve(_address, true); });
        sync();
    });
    connect(_close, &QPushButton::clicked, this, [this] {
        _board.withGen3([this](Gen3Board& gen3) { gen3.switchBistableValve(_address, false); });
        sync();
    });

    // Kept out of _message, so message() stays empty for a bistable valve; the separate object
    // name lets the note be styled apart from the other messages.
    auto* note = messageLabel(
        QStringLiteral("Bistable valves latch — they hold position without power once switched."),
        _body);
    note->setObjectName(QStringLiteral("socketNote"));
    body.addWidget(note);
}

}  // namespace pravik::ui
