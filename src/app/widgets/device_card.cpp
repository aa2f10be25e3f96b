/*
 * Builds a board's card once in the constructor, all optional parts hidden, and afterwards only
 * changes texts and visibility. Record data enters through setRecord(), which sets the title,
 * badge and hardware section and then calls updateDetails(). The expanded flag is kept apart from
 * the record, and updateDetails() combines the two to decide whether the detail lines show. Detail
 * labels are built lazily: setRecord() clears _detailBuilt when the lines differ, and the next
 * time they are shown they are rebuilt. The text getters read the widgets back, so they report
 * what the card displays.
 */
#include "widgets/device_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme.h"
#include "widgets/elided_label.h"

namespace pravik::ui {

namespace {

using hardware::HardwareDetail;
using hardware::HardwareDetailLine;

constexpr int kIconSize = 28;
constexpr int kChevronSize = 16;

// A board seen from above: a rounded outline with pins on both long sides.
QPixmap boardIcon(const QColor& colour, qreal ratio) {
    // The pixmap has physical pixels while the drawing below stays in a 28 by 28 logical grid: at
    // ratio 2 it is 56 by 56 pixels, and setDevicePixelRatio() maps the painter's coordinates onto
    // them.
    QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(7, 5, 14, 18), 2.5, 2.5);
    // Pins at y = 9, 14 and 19 reach 4 units out from the outline's edges at x = 7 and x = 21, so
    // they are centred on the board's middle at (14, 14).
    for (int i = 0; i < 3; ++i) {
        const qreal y = 9 + i * 5;
        p.drawLine(QPointF(3, y), QPointF(7, y));
        p.drawLine(QPointF(21, y), QPointF(25, y));
    }
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(14, 14), 2.6, 2.6);
    return pixmap;
}

// The value the style sheet picks a detail line's look by.
QString lineStyleName(HardwareDetailLine::Style style) {
    switch (style) {
        case HardwareDetailLine::Style::bold:
            return QStringLiteral("bold");
        case HardwareDetailLine::Style::faint:
            return QStringLiteral("faint");
        case HardwareDetailLine::Style::plain:
            break;
    }
    return QStringLiteral("plain");
}

QIcon chevron(bool up) {
    // Drawn at twice the logical size, 32 by 32 pixels, so the arrow stays sharp on dense screens;
    // QIcon scales it down for others.
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(kChevronSize, kChevronSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(
        QPen(QColor::fromRgba(tokens::kInkMuted), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    if (up) {
        path.moveTo(4, 10);
        path.lineTo(8, 6);
        path.lineTo(12, 10);
    } else {
        path.moveTo(4, 6);
        path.lineTo(8, 10);
        path.lineTo(12, 6);
    }
    p.drawPath(path);
    return QIcon(pixmap);
}

}  // namespace

// The property starts unset, which reads as false, so setAlarm(false) on a new card does nothing
// and agrees with the badge hidden by the constructor.
void DeviceCard::setAlarm(bool active) {
    if (property("alarm").toBool() == active) {
        return;
    }
    setProperty("alarm", active);
    // Qt does not re-evaluate style sheet rules when a dynamic property changes, so without this
    // the frame would keep its old look.
    repolish(this);
    _alarmBadge->setVisible(active);
}

// isHidden() asks for the badge's own flag, so the answer holds even while the card or its page is
// not on screen.
bool DeviceCard::showsAlarm() const {
    return !_alarmBadge->isHidden();
}

DeviceCard::DeviceCard(QString port, QWidget* parent)
    : QFrame(parent), _port(std::move(port)), _portName(_port) {
    setObjectName(QStringLiteral("deviceCard"));
    setAttribute(Qt::WA_StyledBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(boardIcon(QColor::fromRgba(kAccent), devicePixelRatioF()));
    icon->setFixedSize(kIconSize, kIconSize);
    header->addWidget(icon);

    _name = outsideTextLabel(_port, QStringLiteral("deviceCardName"), this);
    _name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(_name);

    _badge = new ElidedLabel(this);
    _badge->setObjectName(QStringLiteral("deviceCardBadge"));
    _badge->hide();
    header->addWidget(_badge);
    _alarmBadge = new QLabel(tr("Alarm"), this);
    _alarmBadge->setObjectName(QStringLiteral("deviceAlarmBadge"));
    _alarmBadge->hide();
    header->addWidget(_alarmBadge);
    // Takes what the name and badge leave and gives up its middle when that is not enough.
    _portLabel = outsideTextLabel(_portName, QStringLiteral("deviceCardPort"), this);
    _portLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignored lets the layout disregard the label's size hints, so a long port can shrink to
    // nothing instead of squeezing the name or widening the card.
    _portLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _portLabel->hide();
    header->addWidget(_portLabel, 1);
    // Holds the name and badge at the left while the port is hidden; the port, stretched, takes
    // the room from it while shown.
    header->addStretch(0);
    column->addLayout(header);

    _hardware = new QWidget(this);
    auto* hardwareColumn = new QVBoxLayout(_hardware);
    hardwareColumn->setContentsMargins(kIconSize + 4, 0, 0, 0);
    hardwareColumn->setSpacing(4);
    _summary = new QToolButton(_hardware);
    _summary->setObjectName(QStringLiteral("deviceCardSummary"));
    _summary->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _summary->setAutoRaise(true);
    _summary->setCursor(Qt::PointingHandCursor);
    _summary->setIcon(chevron(false));
    _summary->setIconSize(QSize(kChevronSize, kChevronSize));
    _summary->setToolTip(tr("Show or hide the reported hardware"));
    connect(_summary, &QToolButton::clicked, this, [this] { setExpanded(!_expanded); });
    hardwareColumn->addWidget(_summary, 0, Qt::AlignLeft);

    _details = new QWidget(_hardware);
    _details->setObjectName(QStringLiteral("deviceCardDetails"));
    _detailLayout = new QVBoxLayout(_details);
    _detailLayout->setContentsMargins(4, 0, 0, 4);
    _detailLayout->setSpacing(3);
    _details->hide();
    hardwareColumn->addWidget(_details);
    _hardware->hide();
    column->addWidget(_hardware);

    // Must come last, since it touches the title, badge and hardware widgets created above; a card
    // without a record then shows its port as the name.
    setRecord(nullptr);
}

void DeviceCard::setRecord(const DeviceInfo* info) {
    static const DeviceInfo kEmpty;
    const DeviceInfo& record = info != nullptr ? *info : kEmpty;

    _customName = record.customName;
    updateTitle();

    if (record.deviceType.isEmpty()) {
        _badge->hide();
    } else {
        const auto badge = hardware::deviceTypeBadge(record.deviceType, record.firmwareVersion);
        _badge->setFullText(badge.text);
        // _badgeColour starts as an invalid colour, so the first badge with a valid one gets
        // styled. Later refreshes with the same colour skip the costly repolish.
        if (badge.colour != _badgeColour) {
            _badgeColour = badge.colour;
            _badge->setProperty("current", badge.current);
            repolish(_badge);
        }
        _badge->show();
    }

    // A reported but empty component list still counts as hardware; only when both values are
    // absent does the section disappear.
    const bool hasHardware = record.componentsOverview.has_value() || record.components.has_value();
    _hardware->setVisible(hasHardware);
    if (hasHardware) {
        const QString summary =
            hardware::hardwareSummaryLine(record.componentsOverview, record.components);
        if (_summary->text() != summary) {
            _summary->setText(summary);
            const QStringList codes = record.components.value_or(QStringList{});
            _summary->setToolTip(
                record.componentsOverview || codes.isEmpty()
                    ? tr("Show or hide the reported hardware")
                    : tr("Driver modules the board reports:\n%1\nClick to show or hide them.")
                          .arg(hardware::gen2ComponentsExplained(codes)));
        }
        // The overview wins when a record holds both; the component codes are the fallback.
        HardwareDetail detail =
            record.componentsOverview
                ? hardware::gen3HardwareDetail(*record.componentsOverview)
                : hardware::v2HardwareDetail(record.components.value_or(QStringList{}));
        // Comparing first keeps the existing labels, and any text the user has selected in them,
        // through refreshes that bring the same hardware.
        if (detail != _detail) {
            _detail = std::move(detail);
            _detailBuilt = false;
        }
    }
    // Called with or without hardware, and after _hardware's visibility is set, because
    // updateDetails() reads it.
    updateDetails();
}

void DeviceCard::setPortName(const QString& name) {
    if (name != _portName) {
        _portName = name;
        updateTitle();
    }
}

void DeviceCard::updateTitle() {
    // A board without a name of its own is called by its port, which then is not said twice.
    _name->setFullText(_customName.isEmpty() ? _portName : _customName);
    // Set even while the label is hidden, so the port is already right when a custom name arrives
    // and reveals it.
    _portLabel->setFullText(_portName);
    _portLabel->setHidden(_customName.isEmpty());
}

QString DeviceCard::portText() const {
    return _portLabel->isHidden() ? QString() : _portLabel->fullText();
}

// Works without hardware too: the flag is remembered, and the details open once a record brings
// some. The signal goes out last, so listeners find the card already updated, and an unchanged
// value emits nothing.
void DeviceCard::setExpanded(bool expanded) {
    if (expanded == _expanded) {
        return;
    }
    _expanded = expanded;
    _summary->setIcon(chevron(_expanded));
    updateDetails();
    emit expandedChanged(_expanded);
}

void DeviceCard::updateDetails() {
    // isVisibleTo(this) ignores whether the card itself is on screen; isVisible() would be false
    // on a hidden page and leave the details closed.
    const bool show = _expanded && _hardware->isVisibleTo(this);
    // Labels are made when first needed and again only when the hardware itself changed.
    if (show && !_detailBuilt) {
        rebuildDetailLabels();
    }
    _details->setVisible(show);
}

void DeviceCard::rebuildDetailLabels() {
    // takeAt() hands over the layout item, which does not own its widget, so both are deleted, the
    // widget first because it is reached through the item.
    while (QLayoutItem* item = _detailLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& line : _detail) {
        auto* label = outsideTextLabel(line.text, QStringLiteral("deviceCardDetail"), _details);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Both properties are set before the label is first shown and polished, so the style sheet
        // sees them without a repolish.
        label->setProperty("lineStyle", lineStyleName(line.style));
        label->setProperty("indented", line.indented);
        _detailLayout->addWidget(label);
    }
    _detailBuilt = true;
}

QString DeviceCard::nameText() const {
    return _name->fullText();
}

QString DeviceCard::badgeText() const {
    return _badge->isVisibleTo(this) ? _badge->fullText() : QString();
}

bool DeviceCard::hasHardwareSection() const {
    return _hardware->isVisibleTo(this);
}

// Not cleared when the hardware section is hidden, so it may return the last summary;
// hasHardwareSection() tells whether it is on display.
QString DeviceCard::summaryText() const {
    return _summary->text();
}

// Empty while collapsed or without hardware. Otherwise the lines come in layout order and in full,
// even where a label shows them cut.
QStringList DeviceCard::detailTexts() const {
    QStringList texts;
    if (!_details->isVisibleTo(this)) {
        return texts;
    }
    for (int i = 0; i < _detailLayout->count(); ++i) {
        if (auto* label = qobject_cast<ElidedLabel*>(_detailLayout->itemAt(i)->widget())) {
            texts << label->fullText();
        }
    }
    return texts;
}

}  // namespace pravik::ui
