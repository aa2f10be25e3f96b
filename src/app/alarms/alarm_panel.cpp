/*
 * Mirrors the alarm service's active alarms into widgets. refresh() takes a snapshot from the
 * service, turns it newest first and matches it by id against _rows, removing, keeping or building
 * rows through makeLine(). The same lineText() fills both a row in the popup and the one fixed
 * line, which shows the first alarm of that order. The buttons only tell the service what was
 * acknowledged; the widgets follow at the next refresh(), so that call is the one place where rows
 * come and go.
 */
#include "alarms/alarm_panel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

#include "alarm/alarm_service.h"
#include "alarms/alarm_texts.h"
#include "inventory/series_info.h"
#include "platform/clock.h"
#include "widgets/elided_label.h"

namespace pravik::ui {

namespace {

// More lines than this scroll inside the list.
constexpr int kVisibleLines = 6;
// Serves both as the panel's fixed height and as the answer of lineHeight(), so the room kept for
// the panel and its real height cannot drift apart.
constexpr int kLineHeight = 32;

// A board without a name is shown by its port, so the line still tells which one it is.
QString boardText(const alarm::Alarm& alarm) {
    return alarm.boardName.isEmpty() ? alarm.port : alarm.boardName;
}

// Local time of day without a date.
QString clockText(TimePoint at) {
    return QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(at))
        .toString(QStringLiteral("HH:mm:ss"));
}

// Builds the parts and joins them, for example "14:03:07  ·  name  ·  1013 mbar above 1000 mbar  ·
// taken". refresh() compares this text with the one shown, so whatever is added here also decides
// when a label is updated.
QString lineText(const alarm::Alarm& alarm) {
    QStringList parts{clockText(alarm.time)};
    if (alarm.kind == alarm::AlarmKind::limit) {
        const SeriesInfo series = seriesInfo(alarm.series);
        const QString& unit = series.unit;
        // Named as the legend and the sensor's row name it.
        parts << series.shownName(boardText(alarm))
              << valueWithUnit(alarm.value, unit) +
                     (alarm.bound == alarm::Bound::upper ? QStringLiteral(" above ")
                                                         : QStringLiteral(" below ")) +
                     valueWithUnit(alarm.limit, unit);
        // The time and value at the front stay those of the alarm itself, and this part adds the
        // latest crossing. With 3 crossings it reads "crossed 3 times, last at 14:05:10 (1020
        // mbar)"; with one it would say nothing new.
        if (alarm.crossings > 1) {
            parts << QStringLiteral("crossed %1 times, last at %2 (%3)")
                         .arg(alarm.crossings)
                         .arg(clockText(alarm.latestTime), valueWithUnit(alarm.latestValue, unit));
        }
    } else {
        parts << boardText(alarm) << QStringLiteral("Disconnected");
    }
    parts << alarm.taken;
    return parts.join(QStringLiteral("  ·  "));
}

}  // namespace

int AlarmPanel::lineHeight() {
    return kLineHeight;
}

AlarmPanel::AlarmPanel(alarm::AlarmService* alarms, QWidget* parent)
    : QFrame(parent), _alarms(alarms) {
    setObjectName(QStringLiteral("alarmPanel"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kLineHeight);
    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(12, 0, 12, 0);
    top->setSpacing(8);
    _heading = new QLabel(QStringLiteral("⚠"), this);
    _heading->setObjectName(QStringLiteral("alarmHeading"));
    top->addWidget(_heading);
    _newest = new ElidedLabel(QString(), this);
    _newest->setObjectName(QStringLiteral("alarmText"));
    top->addWidget(_newest, 1);
    _count = new QPushButton(this);
    _count->setObjectName(QStringLiteral("alarmCount"));
    _count->setCursor(Qt::PointingHandCursor);
    top->addWidget(_count);
    _all = new QPushButton(QStringLiteral("Acknowledge all"), this);
    _all->setObjectName(QStringLiteral("alarmAcknowledgeAll"));
    _all->setCursor(Qt::PointingHandCursor);
    top->addWidget(_all);

    // Every active alarm, opened from the count over the page below, so the line stays one line.
    _list = new QFrame(this, Qt::Popup);
    _list->setObjectName(QStringLiteral("alarmList"));
    _list->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(_list);
    column->setContentsMargins(12, 6, 12, 6);
    auto* scroll = new QScrollArea(_list);
    scroll->setObjectName(QStringLiteral("alarmScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("alarmLines"));
    _lines = new QVBoxLayout(content);
    _lines->setContentsMargins(0, 0, 0, 0);
    _lines->setSpacing(2);
    // The stretch stays the last item, because refresh() inserts rows at indexes before it. It
    // takes up spare height, so few rows sit at the top instead of spreading out.
    _lines->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll);
    // As tall as the lines it has, up to kVisibleLines of them.
    const int lineHeight = _all->sizeHint().height() + _lines->spacing();
    // The height of a row is measured once, from a button like the one each row holds. At 26
    // pixels a row, 9 alarms give 6 × 26 = 156 pixels and a scroll bar, and 0 alarms still give
    // the height of one row.
    _scrollMinimum = [scroll, lineHeight](int lines) {
        scroll->setFixedHeight(lineHeight * std::clamp(lines, 1, kVisibleLines));
    };
    // The popup is a window of its own, outside the panel's layout: its width is taken from the
    // panel at each click, and its position has to be given in screen coordinates.
    connect(_count, &QPushButton::clicked, this, [this] {
        _list->setFixedWidth(width());
        _list->adjustSize();
        _list->move(mapToGlobal(QPoint(0, height())));
        _list->show();
    });

    if (_alarms) {
        connect(_all, &QPushButton::clicked, _alarms, &alarm::AlarmService::acknowledgeAll);
    }
    // Comes last because refresh() uses the labels, the list, the row layout and _scrollMinimum,
    // which must all exist by then.
    refresh();
}

void AlarmPanel::refresh() {
    std::vector<alarm::Alarm> active =
        _alarms ? _alarms->activeAlarms() : std::vector<alarm::Alarm>{};
    // The rest of the method relies on newest first: the front is the headline and index i is the
    // place of a row.
    std::reverse(active.begin(), active.end());
    setVisible(!active.empty());
    // Hiding the panel does not hide the popup, since that is a separate window, so an open list
    // is closed here.
    if (active.empty()) {
        _list->hide();
    }
    QSet<std::uint64_t> activeIds;
    for (const alarm::Alarm& a : active) {
        activeIds.insert(a.id);
    }
    std::erase_if(_rows, [&](const Line& line) {
        if (activeIds.contains(line.id)) {
            return false;
        }
        // Its own button may be what acknowledged it: gone from the layout now, deleted later.
        _lines->removeWidget(line.row);
        // Leaving the layout does not hide a widget. Without this the row would stay painted at
        // its old place until it is deleted.
        line.row->hide();
        line.row->deleteLater();
        return true;
    });
    // Both lists are newest first and the rows left are all still active, so an alarm that is
    // not the row at its place is new. Rows that stay keep their widgets: nothing moves under the
    // pointer of someone about to acknowledge, and a repeated crossing changes a text only.
    for (std::size_t i = 0; i < active.size(); ++i) {
        // With rows 5, 3 and active alarms 7, 5, 3, alarm 7 differs from row 5 and is inserted at
        // 0; then 5 and 3 match at 1 and 2 and keep their widgets.
        if (i < _rows.size() && _rows[i].id == active[i].id) {
            const QString text = lineText(active[i]);
            if (_rows[i].text->fullText() != text) {
                _rows[i].text->setFullText(text);
            }
            continue;
        }
        const Line line = makeLine(active[i]);
        // The layout and _rows take the new row at the same index. They must stay in step, as the
        // comparison above trusts _rows for what the layout shows.
        _lines->insertWidget(static_cast<int>(i), line.row);
        _rows.insert(_rows.begin() + static_cast<std::ptrdiff_t>(i), line);
    }
    _scrollMinimum(static_cast<int>(active.size()));
    const QString newest = active.empty() ? QString() : lineText(active.front());
    if (_newest->fullText() != newest) {
        _newest->setFullText(newest);
    }
    _count->setText(active.size() == 1 ? QStringLiteral("1 alarm ▾")
                                       : QStringLiteral("%1 alarms ▾").arg(active.size()));
    _count->setToolTip(
        active.size() == 1
            ? QStringLiteral("1 alarm waits to be acknowledged")
            : QStringLiteral("%1 alarms wait to be acknowledged").arg(active.size()));
    // An open list has to follow the new scroll height at once; a closed one is sized when the
    // count is clicked.
    if (_list->isVisible()) {
        _list->adjustSize();
    }
}

// Only builds the row: the caller puts it into the layout and into _rows. The widgets belong to
// their Qt parents, so the pointers in a Line own nothing and are valid until refresh() drops the
// row.
AlarmPanel::Line AlarmPanel::makeLine(const alarm::Alarm& alarm) {
    auto* row = new QWidget(_lines->parentWidget());
    row->setObjectName(QStringLiteral("alarmLine"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Names and ports come from the boards: plain text, cut in the middle when short of room.
    auto* text = new ElidedLabel(lineText(alarm), row);
    text->setObjectName(QStringLiteral("alarmText"));
    layout->addWidget(text, 1);
    auto* acknowledge = new QPushButton(QStringLiteral("Acknowledge"), row);
    acknowledge->setObjectName(QStringLiteral("alarmAcknowledge"));
    acknowledge->setCursor(Qt::PointingHandCursor);
    // Keeps the id by value, because the alarm is an element of a list that ends with refresh().
    // The service is looked up at the click, since the QPointer turns null if it has been
    // destroyed by then.
    connect(acknowledge, &QPushButton::clicked, this, [this, id = alarm.id] {
        if (_alarms) {
            _alarms->acknowledge(id);
        }
    });
    layout->addWidget(acknowledge);
    return {alarm.id, row, text, acknowledge};
}

// Gives the whole texts, also where the label on screen is cut.
QStringList AlarmPanel::lineTexts() const {
    QStringList texts;
    for (const Line& line : _rows) {
        texts << line.text->fullText();
    }
    return texts;
}

QPushButton* AlarmPanel::acknowledgeButton(int line) const {
    // The sign is checked before the cast, which would turn -1 into a huge index.
    return line >= 0 && line < static_cast<int>(_rows.size())
               ? _rows[static_cast<std::size_t>(line)].acknowledge
               : nullptr;
}

}  // namespace pravik::ui
