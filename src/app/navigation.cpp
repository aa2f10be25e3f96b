/*
 * Builds the left pane: a toggle, the page buttons and a session block with Save and Load. The
 * slot index into navigationItems() is the common key for buttons, shortcuts, selection and
 * pageChosen(), and the separator takes up a slot too. Two flags drive the look: toggle() flips
 * _expanded at once, which sets the width and the item style, while on opening _labels follows by
 * timer and decides the form of the session block. restyleItems() and applyLabels() turn these
 * flags into widget state, so a changed flag needs the matching call.
 */
#include "navigation.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStyle>
#include <QTransform>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "theme.h"
#include "widgets/glyph_icon.h"

namespace pravik::ui {

namespace {

// Turns the glyph clockwise about its centre by the given degrees. 0 is the left-pointing chevron
// of the open pane, 180 the right-pointing one of the closed pane; values between are animation
// frames.
QIcon chevronIcon(qreal angle) {
    QPixmap base =
        glyphIcon(QStringLiteral("‹"), QColor::fromRgba(tokens::kInkOnDark), 48).pixmap(48, 48);
    if (angle == 0) {
        return QIcon(base);
    }
    QPixmap turned(base.size());
    turned.fill(Qt::transparent);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Transforms reach the drawing in reverse order of the calls: the centre (24, 24) moves to the
    // origin, the glyph is turned, then moved back. 24 is half the pixmap size and must change
    // with it.
    painter.translate(24, 24);
    painter.rotate(angle);
    painter.translate(-24, -24);
    painter.drawPixmap(0, 0, base);
    return QIcon(turned);
}

}  // namespace

// Order matters, because the position is the slot number: the separator at 4 puts Regulane Plus at
// slot 5 and Settings at 7. Moving an entry changes both its index and its shortcut.
const QList<NavbarItem>& navigationItems() {
    static const QList<NavbarItem> kItems{
        {QStringLiteral("⌂"), QStringLiteral("Home"), QStringLiteral("Go to Home dashboard")},
        {QStringLiteral("↻"), QStringLiteral("Pumps"), QStringLiteral("Manually control pumps")},
        {QStringLiteral("⊗"), QStringLiteral("Valves"), QStringLiteral("Open and close valves")},
        {QStringLiteral("∿"), QStringLiteral("Sensors"),
         QStringLiteral("Monitor sensor & log data")},
        {QString(), QString(), QString(), true},
        {QStringLiteral("⇄"), QStringLiteral("Regulane Plus"),
         QStringLiteral("Closed-loop automation")},
        {QStringLiteral("☰"), QStringLiteral("Protocols"),
         QStringLiteral("Edit, check and run protocols")},
        {QStringLiteral("⚙"), QStringLiteral("Settings"), QStringLiteral("Preferences")},
    };
    return kItems;
}

QKeySequence pageShortcut(int slot) {
    const auto& items = navigationItems();
    if (slot < 0 || slot >= items.size() || items[slot].separator) {
        return {};
    }
    int number = 0;
    for (int i = 0; i <= slot; ++i) {
        // For Settings, slot 7, eight entries less one separator give 7, hence Ctrl+7. Key_0 plus
        // the number is a digit key only up to 9.
        number += items[i].separator ? 0 : 1;
    }
    return QKeySequence(Qt::CTRL | (Qt::Key_0 + number));
}

ElevatedIconButton::ElevatedIconButton(const QString& label, const QIcon& icon,
                                       const QString& tooltip, QWidget* parent)
    : QPushButton(icon, label, parent), _label(label), _tooltip(tooltip) {
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(20, 20));
    setToolTipDuration(kTooltipDurationMs);
    setCompact(false);
}

void ElevatedIconButton::setCompact(bool compact) {
    _compact = compact;
    setText(compact ? QString() : _label);
    // A compact button without a tooltip of its own falls back to its label, which would otherwise
    // be shown nowhere.
    setToolTip(compact && _tooltip.isEmpty() ? _label : _tooltip);
}

// _labels starts equal to _expanded, so a pane created open has its labels at once, without
// waiting for the timer.
NavigationPane::NavigationPane(bool expanded, QWidget* parent)
    : QWidget(parent),
      _expanded(expanded),
      _labels(expanded),
      _toggle(new QToolButton(this)),
      _sessionTitle(new QLabel(QStringLiteral("Session Management"), this)),
      _save(new ElevatedIconButton(QStringLiteral("Save"),
                                   glyphIcon(QStringLiteral("⤓"), QColor::fromRgba(kAccent)),
                                   QStringLiteral("Save current session settings"), this)),
      _load(new ElevatedIconButton(QStringLiteral("Load"),
                                   glyphIcon(QStringLiteral("⤒"), QColor::fromRgba(kAccent)),
                                   QStringLiteral("Load session settings"), this)),
      _sessionButtons(new QWidget(this)),
      _toggleRow(new QHBoxLayout),
      _widthAnimation(new QPropertyAnimation(this, "maximumWidth", this)),
      _chevronAnimation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("navigationPane"));
    setAttribute(Qt::WA_StyledBackground);
    const int width = expanded ? kNavExpandedWidth : kNavCollapsedWidth;
    setMinimumWidth(width);
    setMaximumWidth(width);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(4);

    _toggle->setAutoRaise(true);
    _toggle->setIconSize(QSize(24, 24));
    _toggle->setCursor(Qt::PointingHandCursor);
    _toggle->setToolTipDuration(kTooltipDurationMs);
    _chevronAngle = expanded ? 0 : 180;
    _toggle->setIcon(chevronIcon(_chevronAngle));
    _toggleRow->addWidget(_toggle);
    column->addLayout(_toggleRow);
    connect(_toggle, &QToolButton::clicked, this, &NavigationPane::toggle);

    _chevronAnimation->setDuration(static_cast<int>(kNavAnimation.count()));
    connect(_chevronAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _chevronAngle = v.toReal();
        _toggle->setIcon(chevronIcon(_chevronAngle));
    });
    _widthAnimation->setDuration(static_cast<int>(kNavAnimation.count()));
    _widthAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    // The animation drives maximumWidth; copying each value into the minimum keeps the two equal,
    // so the layout cannot pick a width between them.
    connect(_widthAnimation, &QPropertyAnimation::valueChanged, this,
            [this](const QVariant& v) { setMinimumWidth(v.toInt()); });

    const auto& items = navigationItems();
    for (int i = 0; i < items.size(); ++i) {
        const NavbarItem& item = items[i];
        if (item.separator) {
            auto* line = new QFrame(this);
            line->setObjectName(QStringLiteral("navSeparator"));
            line->setFrameShape(QFrame::HLine);
            line->setFixedHeight(1);
            column->addSpacing(6);
            column->addWidget(line);
            column->addSpacing(6);
            // The null entry keeps this list in step with the slots.
            _itemButtons.append(nullptr);
            continue;
        }
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("navItem"));
        button->setText(item.label);
        // The key on a second line, so the page can be found again without the mouse.
        button->setToolTip(
            QStringLiteral("%1\n%2").arg(item.description.isEmpty() ? item.label : item.description,
                                         pageShortcut(i).toString(QKeySequence::NativeText)));
        button->setToolTipDuration(kTooltipDurationMs);
        button->setIconSize(QSize(24, 24));
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(44);
        // Selecting comes before the signal, so receivers of pageChosen() already read the new
        // selectedIndex().
        connect(button, &QToolButton::clicked, this, [this, i] {
            setSelectedIndex(i);
            emit pageChosen(i);
        });
        column->addWidget(button);
        _itemButtons.append(button);
    }
    column->addStretch();

    _sessionTitle->setObjectName(QStringLiteral("sessionTitle"));
    column->addWidget(_sessionTitle);
    column->addWidget(_sessionButtons);
    connect(_save, &QPushButton::clicked, this, &NavigationPane::saveRequested);
    connect(_load, &QPushButton::clicked, this, &NavigationPane::loadRequested);

    connect(&_labelTimer, &ClockTimer::timeout, this, [this] {
        _labels = true;
        applyLabels();
    });
    restyleItems();
    applyLabels();
}

// Marks a page as current without emitting pageChosen(). An index out of range, or that of the
// separator, keeps the previous selection.
void NavigationPane::setSelectedIndex(int index) {
    if (index < 0 || index >= navigationItems().size() || navigationItems()[index].separator) {
        return;
    }
    _selected = index;
    restyleItems();
}

// Can be called halfway through an earlier run: both animations start from the width and angle
// reached so far, so nothing jumps.
void NavigationPane::toggle() {
    _expanded = !_expanded;
    // A pending timer from an expansion less than 220 ms ago would otherwise bring the labels back
    // into a closing pane.
    _labelTimer.stop();
    if (_expanded) {
        // Labels wait for the pane to be wide enough to hold them.
        _labelTimer.start(kNavAnimation);
    } else {
        _labels = false;
    }
    const int target = _expanded ? kNavExpandedWidth : kNavCollapsedWidth;
    _widthAnimation->stop();
    _widthAnimation->setStartValue(width());
    _widthAnimation->setEndValue(target);
    _widthAnimation->start();
    _chevronAnimation->stop();
    _chevronAnimation->setStartValue(_chevronAngle);
    _chevronAnimation->setEndValue(_expanded ? 0.0 : 180.0);
    _chevronAnimation->start();
    restyleItems();
    applyLabels();
}

void NavigationPane::restyleItems() {
    _toggle->setToolTip(_expanded ? QStringLiteral("Collapse navigation")
                                  : QStringLiteral("Expand navigation"));
    _toggleRow->setAlignment(_toggle, _expanded ? Qt::AlignRight : Qt::AlignHCenter);
    const auto& items = navigationItems();
    for (int i = 0; i < _itemButtons.size(); ++i) {
        auto* button = qobject_cast<QToolButton*>(_itemButtons[i]);
        if (button == nullptr) {
            continue;
        }
        button->setToolButtonStyle(_expanded ? Qt::ToolButtonTextBesideIcon
                                             : Qt::ToolButtonIconOnly);
        const bool selected = i == _selected;
        // The property records the state the icon was last drawn for, so unchanged buttons are
        // skipped. The validity test matters on the first pass: an unset property also reads as
        // false and would leave unselected buttons without an icon.
        if (const QVariant shown = button->property("selected");
            shown.isValid() && shown.toBool() == selected) {
            continue;
        }
        button->setIcon(glyphIcon(
            items[i].glyph, QColor::fromRgba(selected ? tokens::kAccent : tokens::kInkOnDark)));
        button->setProperty("selected", selected);
        repolish(button);
    }
}

void NavigationPane::applyLabels() {
    const bool showTitle = _expanded && _labels;
    // isHidden() reads the title's own flag, not whether the pane is on screen. The title is
    // touched only when its state has to change, so repeated calls do not restart its fade.
    if (showTitle == _sessionTitle->isHidden()) {
        _sessionTitle->setVisible(showTitle);
        if (showTitle) {
            fadeIn(_sessionTitle);
        }
    }
    // A widget holds one layout at a time, so the old one must go before the new one is made.
    // Deleting it leaves the buttons alive. Labelled buttons sit side by side; compact ones are
    // stacked, as the closed pane has only 76 - 24 = 52 pixels between its margins.
    delete _sessionButtons->layout();
    QBoxLayout* layout = _labels ? static_cast<QBoxLayout*>(new QHBoxLayout(_sessionButtons))
                                 : static_cast<QBoxLayout*>(new QVBoxLayout(_sessionButtons));
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(_save);
    layout->addWidget(_load);
    _save->setCompact(!_labels);
    _load->setCompact(!_labels);
    fadeIn(_sessionButtons);
}

// setGraphicsEffect() takes ownership and deletes an effect already installed, so a new fade
// replaces a running one. The effect is removed at the end, after which the widget paints directly
// again.
void NavigationPane::fadeIn(QWidget* widget) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", widget);
    fade->setDuration(kSessionFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::finished, widget,
            [widget] { widget->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace pravik::ui
