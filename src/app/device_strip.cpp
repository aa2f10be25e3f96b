/*
 * Shows one card per open port in a strip that scrolls sideways. The cards hold no model: they
 * report clicks, keys and menu choices as signals carrying their port, and the strip passes
 * selecting and disconnecting to the model and sends the other requests on as its own signals.
 * State flows the other way through refresh(), which matches the cards to the open ports and then
 * sets the texts, selection and alarm of each. The strip does not watch the model itself, so
 * refresh() must be called after a change.
 */
#include "device_strip.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <ranges>

#include "alarm/alarm_service.h"
#include "alarms/alarm_texts.h"
#include "board/board.h"
#include "model/device_model.h"
#include "theme.h"
#include "widgets/elided_label.h"
#include "widgets/glyph_icon.h"

namespace pravik::ui {

// The port given here is the card's identity for life: refresh() finds the card by it and the
// signals carry it. The other texts stay blank until the first setInfo().
DeviceInfoContainer::DeviceInfoContainer(const QString& port, QWidget* parent)
    : QFrame(parent),
      _port(port),
      _name(new ElidedLabel(this)),
      _firmware(new ElidedLabel(this)),
      _portLabel(new ElidedLabel(port, this)),
      _more(new QToolButton(this)),
      _alarmBadge(new QLabel(QStringLiteral("Alarm"), this)) {
    setObjectName(QStringLiteral("deviceInfoContainer"));
    setFixedWidth(kDeviceCardWidth);
    setFixedHeight(56);
    setCursor(Qt::PointingHandCursor);
    // Lets the card take focus by Tab or click, without which keyPressEvent() would not hear the
    // keys that select it.
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(port);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 2, 4);
    row->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setPixmap(glyphIcon(QStringLiteral("▦"), QColor::fromRgba(kAccent)).pixmap(28, 28));
    row->addWidget(icon);

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    QFont bold = _name->font();
    bold.setBold(true);
    _name->setFont(bold);
    _name->setObjectName(QStringLiteral("deviceName"));
    // The badge sits on the name's line, which has room to spare, so the port line keeps its width.
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(_name, 1);
    _alarmBadge->setObjectName(QStringLiteral("deviceAlarmBadge"));
    // Hidden to match an alarm state of off; setAlarm() returns early when nothing changes and
    // would not hide it later.
    _alarmBadge->hide();
    title->addWidget(_alarmBadge, 0, Qt::AlignVCenter);
    column->addLayout(title);
    auto* details = new QHBoxLayout;
    QFont small = _firmware->font();
    small.setPointSizeF(small.pointSizeF() * tokens::kScaleCaption);
    _firmware->setFont(small);
    _portLabel->setFont(small);
    _portLabel->setObjectName(QStringLiteral("devicePort"));
    _portLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The firmware line is short and keeps its width; the port takes the rest and gives up its
    // middle when that is not enough, since a device path differs at its end and a by-id name
    // at both ends.
    _portLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    details->addWidget(_firmware);
    details->addWidget(_portLabel, 1);
    column->addLayout(details);
    row->addLayout(column, 1);

    _more->setObjectName(QStringLiteral("moreButton"));
    _more->setText(QStringLiteral("⋮"));
    _more->setAutoRaise(true);
    _more->setToolTip(QStringLiteral("More"));
    _more->setPopupMode(QToolButton::InstantPopup);
    // setMenu() does not take ownership, so the button is made the menu's parent and frees it.
    auto* menu = new QMenu(_more);
    const QColor ink = QColor::fromRgba(tokens::kInkBody);
    // Each action runs after the menu has closed, as a queued call.
    menu->addAction(glyphIcon(QStringLiteral("✕"), ink), QStringLiteral("Disconnect"), this,
                    [this] { emit disconnectRequested(_port); });
    menu->addAction(glyphIcon(QStringLiteral("⟳"), ink), QStringLiteral("Update"), this,
                    [this] { emit updateRequested(_port); });
    menu->addAction(glyphIcon(QStringLiteral("✎"), ink), QStringLiteral("Rename"), this,
                    [this] { emit renameRequested(_port); });
    menu->addAction(glyphIcon(QStringLiteral("⌨"), ink), QStringLiteral("Serial monitor"), this,
                    [this] { emit serialMonitorRequested(_port); });
    _more->setMenu(menu);
    // The pointer left the button for the menu, so the button never heard it go: without this
    // it stays drawn raised, as if pressed, after the menu has closed.
    connect(menu, &QMenu::aboutToHide, _more, [more = _more] {
        more->setDown(false);
        // Qt's own hover flag is out of date at this point, so it is worked out again from where
        // the pointer is now: set if the pointer is back over the button, cleared if not.
        more->setAttribute(Qt::WA_UnderMouse,
                           more->rect().contains(more->mapFromGlobal(QCursor::pos())));
        more->update();
    });
    row->addWidget(_more);
    _firmware->setFullText(firmwareLine(QString()));
}

QString DeviceInfoContainer::firmwareLine(const QString& firmware) {
    return QStringLiteral("Firmware %1").arg(firmware);
}

void DeviceInfoContainer::setInfo(const QString& name, const QString& firmware,
                                  const QString& portName, bool selected) {
    // Called for every card on every refresh of the window: only what changed is touched, so an
    // unchanged card is neither restyled nor repainted.
    _name->setFullText(name);
    _firmware->setFullText(firmwareLine(firmware));
    _portLabel->setFullText(portName);
    // A style sheet rule that tests a property is not evaluated again when the property changes,
    // so the card has to be repolished. That is costly, hence only on a real change.
    if (selected != _selected) {
        _selected = selected;
        setProperty("selected", selected);
        repolish(this);
    }
}

// Like the selection, the alarm reaches the style sheet as a property, and a repeated call with
// the same state costs nothing.
void DeviceInfoContainer::setAlarm(bool active) {
    if (active == _alarm) {
        return;
    }
    _alarm = active;
    _alarmBadge->setVisible(active);
    setProperty("alarm", active);
    repolish(this);
}

// The whole name, even when the label shows it shortened.
QString DeviceInfoContainer::nameText() const {
    return _name->fullText();
}
QString DeviceInfoContainer::firmwareText() const {
    return _firmware->fullText();
}

// Selects on release, and only if the pointer is still over the card, so a press can be called off
// by dragging away. A click on the "More" button goes to that button and does not arrive here.
void DeviceInfoContainer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit selectRequested(_port);
    }
    // The card still exists here even if the signal led to its removal, because refresh() deletes
    // cards with deleteLater().
    QFrame::mouseReleaseEvent(event);
}

void DeviceInfoContainer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        emit selectRequested(_port);
        // The key is used up; other keys go to the base class, which lets them travel on to the
        // parent.
        return;
    }
    QFrame::keyPressEvent(event);
}

// alarms may be null, in which case no card shows a badge. The content widget is created without a
// parent and belongs to the scroll area from setWidget() on.
DeviceStrip::DeviceStrip(DeviceModel& model, const alarm::AlarmService* alarms, QWidget* parent)
    : QScrollArea(parent),
      _model(model),
      _alarms(alarms),
      _content(new QWidget),
      _row(new QHBoxLayout(_content)) {
    setObjectName(QStringLiteral("deviceStrip"));
    setFrameShape(QFrame::NoFrame);
    // The content grows to the strip's width, which gives the stretch room to push a few cards to
    // the right edge.
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(72);
    _content->setObjectName(QStringLiteral("deviceStripContent"));
    _row->setContentsMargins(4, 4, 4, 4);
    _row->setSpacing(8);
    // This stretch has to stay item 0 of the row: refresh() removes items from index 1 on and
    // appends the cards behind it.
    _row->addStretch(1);
    setWidget(_content);
    ScrollBehavior::apply(this);
}

void DeviceStrip::refresh() {
    // Every open port has a card, also one whose board never identified: that is the only place
    // the user can disconnect it.
    const QStringList ports = _model.openPorts();

    // The count is compared first, so the loop runs only with equal lengths and its index fits
    // both lists. Cards A, B against ports A, C have the same count but differ at index 1, which
    // is a change; so is the same set in another order.
    bool structureChanged = static_cast<std::size_t>(ports.size()) != _cards.size();
    for (std::size_t i = 0; !structureChanged && i < _cards.size(); ++i) {
        structureChanged = _cards[i]->port() != ports[static_cast<qsizetype>(i)];
    }
    if (structureChanged) {
        std::vector<DeviceInfoContainer*> next;
        for (const QString& port : ports) {
            // A card whose port is still open is moved over, not rebuilt, and so keeps its state
            // and focus. What remains in _cards afterwards has lost its port. With cards A, B and
            // ports B, C, card B is reused, C is created and A is left to be deleted.
            auto it = std::find_if(_cards.begin(), _cards.end(),
                                   [&](DeviceInfoContainer* c) { return c->port() == port; });
            if (it != _cards.end()) {
                next.push_back(*it);
                // The iterator is invalid after this; the next port starts a new search.
                _cards.erase(it);
                continue;
            }
            auto* card = new DeviceInfoContainer(port, _content);
            connect(card, &DeviceInfoContainer::selectRequested, this,
                    [this](const QString& p) { _model.setSelectedPort(p); });
            connect(card, &DeviceInfoContainer::disconnectRequested, this,
                    [this](const QString& p) { _model.closePort(p); });
            connect(card, &DeviceInfoContainer::renameRequested, this,
                    &DeviceStrip::renameRequested);
            connect(card, &DeviceInfoContainer::updateRequested, this,
                    &DeviceStrip::updateRequested);
            connect(card, &DeviceInfoContainer::serialMonitorRequested, this,
                    &DeviceStrip::serialMonitorRequested);
            next.push_back(card);
        }
        for (DeviceInfoContainer* gone : _cards) {
            // Not deleted at once, since the card may be the one whose "Disconnect" signal is
            // still being handled.
            gone->deleteLater();
        }
        _cards = std::move(next);
        // Rightmost is the first board: lay the cards out in reverse after the stretch.
        while (_row->count() > 1) {
            _row->takeAt(1);
        }
        // _cards keeps the order of the ports: A, B, C are laid out as stretch, C, B, A.
        for (DeviceInfoContainer* card : std::ranges::reverse_view(_cards)) {
            _row->addWidget(card);
        }
        // Done only when the cards changed, so a refresh that merely updates texts leaves the
        // user's scroll position alone.
        horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
    }

    const auto selected = _model.selectedPort();
    const alarm::AlarmService* alarms = _alarms;
    for (DeviceInfoContainer* card : _cards) {
        card->setAlarm(alarms != nullptr && alarms->hasActive(card->port()));
        // A port whose board has not identified may have no info, and an info may lack a version;
        // both show "Unknown".
        const DeviceInfo* info = _model.deviceInfoFor(card->port());
        const QString firmware = info != nullptr && !info->firmwareVersion.isEmpty()
                                     ? info->firmwareVersion
                                     : QStringLiteral("Unknown");
        const Board* board = _model.find(card->port());
        // Without a board the raw port name stands in for its display name.
        card->setInfo(_model.displayName(card->port()), firmware,
                      board != nullptr ? board->portDisplayName() : card->port(),
                      selected == card->port());
    }
}

// Left to right as on the screen, the reverse of _cards: ports A, B, C give C, B, A. The pointers
// stay owned by the strip and may be gone after the next refresh().
std::vector<DeviceInfoContainer*> DeviceStrip::cards() const {
    return {_cards.rbegin(), _cards.rend()};
}

}  // namespace pravik::ui
