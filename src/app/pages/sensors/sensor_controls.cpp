#include "pages/sensors/sensor_controls.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "theme.h"

namespace pravik::ui {

namespace {

constexpr int kBox = 16;
constexpr int kGap = 8;
constexpr int kRowHeight = 28;
constexpr int kChartButton = 24;
constexpr qreal kChartTint = 0.12;

QColor rgba(QRgb value) {
    return QColor::fromRgba(value);
}

QFont valueFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(tokens::kFontSmall);
    return font;
}

QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(tokens::kFontCaption);
    return font;
}

// The label's line and the caption's under it, as close as they read apart.
constexpr int kCaptionLine = 13;

}  // namespace

SeriesCheck::SeriesCheck(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("seriesCheck"));
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// An invalid colour is a legal value: a ticked box is then filled with the accent colour.
void SeriesCheck::setSeriesColor(const QColor& color) {
    if (color != _color) {
        _color = color;
        update();
    }
}

void SeriesCheck::setValueText(const QString& text) {
    if (text != _value) {
        // The room for a value is there whether one shows or not, so ticking the box moves
        // nothing beside it; only a value wider than that room asks for more.
        const bool wider = valueWidth(text) > valueWidth(QString());
        _value = text;
        if (wider) {
            updateGeometry();
        }
        update();
    }
}

int SeriesCheck::valueWidth(const QString& value) const {
    const QFontMetrics metrics(valueFont(font()));
    const QString unit = _unit.isEmpty() ? QString() : QLatin1Char(' ') + _unit;
    return kGap + std::max(metrics.horizontalAdvance(value),
                           metrics.horizontalAdvance(QStringLiteral("-00000.00") + unit));
}

// Asks for a new layout but no repaint, because the unit is never painted from here: it only
// widens the size hint, and the value text already carries its own unit.
void SeriesCheck::setUnit(const QString& unit) {
    if (unit != _unit) {
        _unit = unit;
        updateGeometry();
    }
}

void SeriesCheck::setCaption(const QString& caption) {
    if (caption != _caption) {
        _caption = caption;
        updateGeometry();
        update();
    }
}

QSize SeriesCheck::sizeHint() const {
    // Room for a wide reading with the unit, shown or not, so what follows the value (the chart
    // button, the next sensor) stays put while the box is ticked and the digits change.
    const int label = fontMetrics().horizontalAdvance(text());
    const int caption = QFontMetrics(captionFont(font())).horizontalAdvance(_caption);
    return {kBox + kGap + std::max(label + valueWidth(_value), caption) + 4,
            kRowHeight + (_caption.isEmpty() ? 0 : kCaptionLine)};
}

void SeriesCheck::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // With a caption the box, label and value keep the top line and the caption the one below.
    const int line = _caption.isEmpty() ? height() : height() - kCaptionLine;
    const QRectF box(1.5, (line - kBox) / 2.0, kBox - 1, kBox - 1);
    if (isChecked()) {
        const QColor fill = _color.isValid() ? _color : rgba(tokens::kAccent);
        p.setPen(QPen(fill, tokens::kBorder));
        p.setBrush(fill);
        p.drawRoundedRect(box, 3, 3);
        // The tick, drawn so it reads on every palette colour.
        QPainterPath tick;
        tick.moveTo(box.left() + 3.5, box.center().y());
        tick.lineTo(box.left() + 6.5, box.bottom() - 4);
        tick.lineTo(box.right() - 3, box.top() + 4);
        p.setPen(QPen(rgba(tokens::kInkOnDark), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(rgba(tokens::kFieldBorder), tokens::kBorderStrong));
        p.setBrush(rgba(tokens::kSurface));
        p.drawRoundedRect(box, 3, 3);
    }
    if (hasFocus()) {
        p.setPen(QPen(rgba(tokens::kAccentRing), tokens::kBorder));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 4, 4);
    }

    int x = kBox + kGap;
    p.setPen(rgba(tokens::kInkStrong));
    const int label = fontMetrics().horizontalAdvance(text());
    p.drawText(QRect(x, 0, label + 2, line), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (!_caption.isEmpty()) {
        p.setFont(captionFont(font()));
        p.setPen(rgba(tokens::kInkMuted));
        p.drawText(QRect(x, line - 4, width() - x, kCaptionLine + 4), Qt::AlignTop | Qt::AlignLeft,
                   _caption);
    }
    if (!_value.isEmpty()) {
        x += label + kGap;
        p.setFont(valueFont(font()));
        p.setPen(rgba(tokens::kInkMuted));
        p.drawText(QRect(x, 0, width() - x, line), Qt::AlignVCenter | Qt::AlignLeft, _value);
    }
}

ChartButton::ChartButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("chartButton"));
    // Hidden while its sensor is off, yet keeping its place: what follows it never moves.
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("Add to chart"));
}

void ChartButton::setCharted(bool charted, const QColor& color, bool lineHidden) {
    // A hidden line draws the button as a sensor off the chart: a bare line, no colour.
    const bool shown = charted && !lineHidden;
    if (shown == _charted && color == _color && charted == _onChart) {
        return;
    }
    _charted = shown;
    _onChart = charted;
    _color = color;
    setToolTip(!charted ? QStringLiteral("Add to chart")
               : shown  ? QStringLiteral("Hide its line in the chart")
                        : QStringLiteral("Show its line in the chart"));
    update();
}

QSize ChartButton::sizeHint() const {
    return {kChartButton, kChartButton};
}

void ChartButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor ink = _charted && _color.isValid() ? _color : rgba(tokens::kInkIdle);
    QColor background = ink;
    // The background is the ink at 12 % opacity, so the tint follows whatever colour the series
    // has.
    background.setAlphaF(static_cast<float>(kChartTint));
    p.setPen(QPen(hasFocus() ? rgba(tokens::kAccentRing) : ink, tokens::kBorder));
    p.setBrush(_charted ? background : rgba(tokens::kSurfaceMuted));
    p.drawRoundedRect(frame, tokens::kRadiusSmall, tokens::kRadiusSmall);

    // A small line chart: filled under its line while charted, a bare line while not.
    const QRectF area = frame.adjusted(5, 6, -5, -6);
    QPainterPath line;
    // In a 24-pixel button the area spans x 5.5 to 18.5 and y 6.5 to 17.5, so the line starts at y
    // = 17.5 - 11 * 0.2 = 15.3. The points are fractions of the area and scale with the button.
    line.moveTo(area.left(), area.bottom() - area.height() * 0.2);
    line.lineTo(area.left() + area.width() * 0.35, area.top() + area.height() * 0.45);
    line.lineTo(area.left() + area.width() * 0.6, area.bottom() - area.height() * 0.35);
    line.lineTo(area.right(), area.top());
    if (_charted) {
        QPainterPath fill = line;
        // Runs down the right side and back along the bottom, so the closed shape is the area
        // under the line.
        fill.lineTo(area.right(), area.bottom());
        fill.lineTo(area.left(), area.bottom());
        fill.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(fill);
    }
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
}

LimitButton::LimitButton(QWidget* parent) : QPushButton(QStringLiteral("Limit"), parent) {
    setObjectName(QStringLiteral("limitButton"));
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Set a limit"));
}

void LimitButton::setLimitSummary(const QString& summary) {
    // Set on every call, since one limit can replace another while the button's state stays the
    // same.
    setToolTip(summary.isEmpty() ? QStringLiteral("Set a limit") : summary);
    const bool set = !summary.isEmpty();
    if (set != _set) {
        _set = set;
        // A style sheet does not look at a dynamic property again by itself, so the new value
        // shows only after a repolish.
        setProperty("set", set);
        repolish(this);
    }
}

QSize LimitButton::sizeHint() const {
    QFont bold = font();
    bold.setBold(true);
    // If the regular text takes 30 pixels and the bold 33, the hint grows by 3. Once font() is
    // itself bold the difference is 0, so the room is not added twice.
    const int extra =
        QFontMetrics(bold).horizontalAdvance(text()) - fontMetrics().horizontalAdvance(text());
    return QPushButton::sizeHint() + QSize(std::max(0, extra), 0);
}

}  // namespace pravik::ui
