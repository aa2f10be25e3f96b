/*
 * Lets the user say which kind of valve hangs on a generation-2 board and switch the valves, with
 * a small painted icon for each state. The drop-down passes the type to the board; refresh() reads
 * type and flags back, once at construction and again when the model reports changed settings for
 * this port, and lets rebuildRows() fit the rows to them. A click on a row's switch goes through
 * onValveToggled(), which chooses the command by the kind of rows on show. The card and its rows
 * are replaced together, so pointers handed out by the accessors hold only until the next rebuild.
 */
#include "pages/gen2_valves/gen2_valve_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "model/device_model.h"
#include "theme.h"
#include "widgets/page_entrance.h"
#include "widgets/place_caption.h"
#include "widgets/refresh_scheduler.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {

namespace {
constexpr int kCardMaxWidth = 500;  // boxes stay left, however wide the window
}  // namespace

// ---- ValveStateIcon -----------------------------------------------------------------------

ValveStateIcon::ValveStateIcon(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("valveStateIcon"));
    setFixedSize(sizeHint());
}

void ValveStateIcon::setOpen(bool open) {
    // refresh() calls this for each row every time, so a repaint is asked for only when the state
    // differs.
    if (_open != open) {
        _open = open;
        update();
    }
}

void ValveStateIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 22 by 22 widget leaves a box from x 3 to 19 and y 2 to 20, so 16 wide and 18 high.
    const QRectF box = QRectF(rect()).adjusted(3, 2, -3, -2);
    if (_open) {
        // A drop: a point at the top widening into a round bottom.
        QPainterPath drop;
        // The bottom is a half circle as wide as the box: r is 8 and the centre lies at (11, 12),
        // which leaves the stretch from y 2 to 12 for the tapering sides.
        const qreal r = box.width() / 2;
        const QPointF centre(box.center().x(), box.bottom() - r);
        drop.moveTo(box.center().x(), box.top());
        drop.quadTo(box.right(), centre.y() - r * 0.2, box.right(), centre.y());
        // Angle 0 is the right-hand end and a negative sweep runs clockwise, so the arc passes
        // through the bottom and ends on the left, where the second curve climbs back to the tip.
        drop.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 0, -180);
        drop.quadTo(box.left(), centre.y() - r * 0.2, box.center().x(), box.top());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(tokens::kAccent));
        painter.drawPath(drop);
        return;
    }
    // The smaller side keeps the sign round: 16 in a box of 16 by 18, centred, so the circle spans
    // 3 to 19 both ways.
    const qreal side = std::min(box.width(), box.height());
    const QRectF circle(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.setPen(QPen(QColor::fromRgba(tokens::kInkIdle), 2.0));
    painter.setBrush(Qt::NoBrush);
    // Pulled in by half the 2-pixel pen, so the stroke stays within the box.
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    // For a side of 16 the inset is 3.2, and the stroke runs from (7.2, 7.2) to (14.8, 14.8),
    // ending short of the ring.
    const qreal inset = side * 0.2;
    painter.drawLine(circle.topLeft() + QPointF(inset + 1, inset + 1),
                     circle.bottomRight() - QPointF(inset + 1, inset + 1));
}

// ---- Gen2ValvePage -----------------------------------------------------------------------

Gen2ValvePage::Gen2ValvePage(DeviceModel& model, QString port, QWidget* parent)
    : QWidget(parent), _model(model), _board(model, std::move(port)) {
    setObjectName(QStringLiteral("valvePage"));
    playPageEntranceOnFirstShow(this);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(20, 20, 20, 20);
    _column->setSpacing(16);

    auto* typeCard = new QFrame(this);
    typeCard->setObjectName(QStringLiteral("valveCard"));
    typeCard->setAttribute(Qt::WA_StyledBackground);
    typeCard->setFixedWidth(kCardMaxWidth);
    auto* typeColumn = new QVBoxLayout(typeCard);
    typeColumn->setContentsMargins(16, 14, 16, 16);
    typeColumn->setSpacing(10);
    auto* heading = new QLabel(QString::fromLatin1(kSelectValveType), typeCard);
    heading->setObjectName(QStringLiteral("valveCardTitle"));
    typeColumn->addWidget(heading);
    _type = new QComboBox(typeCard);
    _type->setObjectName(QStringLiteral("valveType"));
    _type->setPlaceholderText(QString::fromLatin1(kSelectValveType));
    // This order fixes the rows 0 and 1 that the tooltips below address by index, so a change here
    // must move them too. The enum value travels as item data, which lets refresh() find a type
    // without knowing its row.
    for (ValveDriverType type : {ValveDriverType::bistable, ValveDriverType::monostable}) {
        _type->addItem(gen2ValveTypeName(type), static_cast<int>(type));
    }
    // What each kind is, for a user who has not met the words.
    _type->setItemData(0,
                       QStringLiteral("One valve that keeps its position without power: one switch "
                                      "opens and closes it (VBON, VBOFF)"),
                       Qt::ToolTipRole);
    _type->setItemData(1,
                       QStringLiteral("Valves that are open only while powered: one switch per "
                                      "valve (V1ON, V1OFF, V2ON, …)"),
                       Qt::ToolTipRole);
    // Index -1 means no selection, so the placeholder shows until refresh() finds a stored type.
    _type->setCurrentIndex(-1);
    typeColumn->addWidget(_type);
    // The board cannot tell which valves are wired to it: the choice tells the program, and
    // decides the switches below and the commands they send.
    _typeMeaning = new QLabel(typeCard);
    _typeMeaning->setObjectName(QStringLiteral("valveTypeMeaning"));
    _typeMeaning->setWordWrap(true);
    typeColumn->addWidget(_typeMeaning);
    _column->addWidget(typeCard, 0, Qt::AlignLeft);
    _column->addStretch(1);

    // activated is emitted for a user's choice and not for setCurrentIndex(), so showing the
    // stored type in refresh() does not send it back to the board.
    connect(_type, &QComboBox::activated, this, [this](int index) {
        const auto type = static_cast<ValveDriverType>(_type->itemData(index).toInt());
        _board.withGen2([&](Gen2Board& gen2) { gen2.setValveType(type); });
    });

    _refresh = new RefreshScheduler(this, [this] { refresh(); });
    // The signal names the port whose settings changed; changes on other boards must not touch
    // this page.
    connect(&_model, &DeviceModel::boardSettingsChanged, this, [this](const QString& changed) {
        if (changed == _board.port()) {
            _refresh->schedule();
        }
    });
    // The signal brings later changes only, so the state stored so far is read here, once the
    // widgets refresh() writes to exist.
    refresh();
}

Gen2ValvePage::~Gen2ValvePage() = default;

QString Gen2ValvePage::typeMeaning() const {
    return _typeMeaning->text();
}

QStringList Gen2ValvePage::rowLabels() const {
    QStringList labels;
    for (const Row& row : _rows) {
        labels << row.label->text();
    }
    return labels;
}

ToggleSwitch* Gen2ValvePage::valveSwitch(int n) const {
    // Callers count from 1 as the labels do, the list from 0: n = 1 gives _rows[0], while 0 or a
    // number past the last row gives null.
    return n >= 1 && n <= _rows.size() ? _rows[n - 1].toggle : nullptr;
}

ValveStateIcon* Gen2ValvePage::valveIcon(int n) const {
    return n >= 1 && n <= _rows.size() ? _rows[n - 1].icon : nullptr;
}

QLabel* Gen2ValvePage::valveCaption(int n) const {
    return n >= 1 && n <= _rows.size() ? _rows[n - 1].caption : nullptr;
}

QString valveTypeMeaning(ValveDriverType type) {
    switch (type) {
        case ValveDriverType::bistable:
            return QStringLiteral(
                "Bistable: one valve that keeps its position without power; one switch opens and "
                "closes it.");
        case ValveDriverType::monostable:
            return QStringLiteral(
                "Monostable: valves that are open only while powered; one switch per valve.");
        case ValveDriverType::none:
            // Leaves the switch for the prompt below, which a value outside the enumerators would
            // reach as well.
            break;
    }
    return QStringLiteral(
        "Tell the program which kind of valve is wired to this board: the board cannot report "
        "it, and the switches follow the choice.");
}

void Gen2ValvePage::refresh() {
    const Gen2Board* gen2 = _board.gen2();
    if (gen2 == nullptr) {
        // The board is going away; the window replaces the page.
        return;
    }
    const ValveDriverType type = gen2->valveType();
    const std::vector<bool> flags = gen2->valveStates();
    // findData() gives -1 for a type that is not in the list, such as none, and that clears the
    // choice.
    _type->setCurrentIndex(_type->findData(static_cast<int>(type)));
    if (const QString meaning = valveTypeMeaning(type); _typeMeaning->text() != meaning) {
        _typeMeaning->setText(meaning);
        // The card is as wide as it is told and aligned left, so its layout asks the label for
        // its height at the card's inner width itself.
        const QMargins margins = _typeMeaning->parentWidget()->layout()->contentsMargins();
        // With side margins of 16 the text wraps at 500 - 16 - 16 = 468 pixels.
        _typeMeaning->setMinimumHeight(
            _typeMeaning->heightForWidth(kCardMaxWidth - margins.left() - margins.right()));
    }

    // A count of 0 takes the valve card away.
    if (type == ValveDriverType::none) {
        rebuildRows(false, 0);
        return;
    }
    const bool bistable = type == ValveDriverType::bistable;
    // With two flags, monostable gives Valve 1 and Valve 2, while bistable gives Valve 1 alone,
    // showing the first flag.
    const int count = bistable ? 1 : static_cast<int>(flags.size());
    rebuildRows(bistable, count);
    for (int i = 0; i < _rows.size(); ++i) {
        // A bistable row exists even when the board holds no flags; the bounds test then shows it
        // closed instead of reading past the end.
        const bool on = static_cast<std::size_t>(i) < flags.size() && flags[i];
        // setChecked() does not emit clicked, so showing a state sends no command.
        _rows[i].toggle->setChecked(on);
        _rows[i].icon->setOpen(on);
    }
}

void Gen2ValvePage::rebuildRows(bool bistable, int count) {
    const std::pair<bool, int> shape{bistable, count};
    // Equal shape means only states can have changed, and the existing widgets are kept. _shown
    // starts empty, which equals no shape, so the first call always gets past this test.
    if (_shown == shape) {
        return;
    }
    _shown = shape;
    // Deleting the card also deletes the labels, icons and switches inside it, so _rows must be
    // cleared before anything reads it again. The deletion is immediate: running this from inside
    // a switch's own clicked signal would destroy the sender.
    delete _valveCard;
    _valveCard = nullptr;
    _rows.clear();
    if (count == 0) {
        return;
    }
    _valveCard = new QFrame(this);
    _valveCard->setObjectName(QStringLiteral("valveCard"));
    _valveCard->setAttribute(Qt::WA_StyledBackground);
    _valveCard->setFixedWidth(kCardMaxWidth);
    auto* rows = new QVBoxLayout(_valveCard);
    rows->setContentsMargins(16, 10, 16, 10);
    rows->setSpacing(6);
    for (int i = 0; i < count; ++i) {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        auto* label = new QLabel(QStringLiteral("Valve %1").arg(i + 1), _valveCard);
        label->setObjectName(QStringLiteral("valveLabel"));
        line->addWidget(label);
        // switchValve names a monostable valve by its number; the bistable one has no address.
        QLabel* caption = nullptr;
        if (!bistable) {
            caption = makePlaceCaption(memberCaption(QStringLiteral("valve"), i + 1), _valveCard);
            line->addWidget(caption);
        }
        line->addStretch(1);
        auto* icon = new ValveStateIcon(_valveCard);
        line->addWidget(icon);
        auto* toggle = new ToggleSwitch(_valveCard);
        toggle->setAccessibleName(label->text());
        line->addWidget(toggle);
        rows->addLayout(line);
        _rows.append({label, icon, toggle, caption});
        // The index is captured by value and counts from 0. The connection ends with the switch,
        // so a rebuild leaves no old handlers behind.
        connect(toggle, &QAbstractButton::clicked, this,
                [this, i](bool on) { onValveToggled(i, on); });
    }
    // Position 1 lies between the type card and the stretch, which keeps both cards at the top.
    _column->insertWidget(1, _valveCard, 0, Qt::AlignLeft);
    _valveCard->show();
}

void Gen2ValvePage::onValveToggled(int index, bool on) {
    if (index < _rows.size()) {
        // The icon follows the click at once instead of waiting for a refresh; a row number that
        // no longer exists is skipped.
        _rows[index].icon->setOpen(on);
    }
    // Taken from what the rows were built for, not from the drop-down, so the command fits the
    // switch that was clicked. A bistable valve has one row, and its index is not sent.
    const bool bistable = _shown && _shown->first;
    _board.withGen2([&](Gen2Board& gen2) {
        if (bistable) {
            gen2.switchBistableValve(on);
        } else {
            gen2.switchValve(index, on);
        }
    });
}

}  // namespace pravik::ui
