/*
 * Lists the waiting alarms as rows, each with a button to acknowledge it. The alarm service holds
 * the alarms; its change signal runs refresh(), which rebuilds the rows when the alarm ids differ
 * from those shown. The buttons only pass the request on to the service, so rows come and go
 * through refresh() alone. The rows and the ids they were built from are kept in step, in display
 * order.
 */
#include "alarms/alarm_panel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "alarm/alarm_service.h"
#include "alarms/alarm_texts.h"
#include "platform/clock.h"
#include "widgets/elided_label.h"

namespace pravik::ui {

namespace {

// More lines than this scroll inside the panel: the page below must keep its room.
constexpr int kVisibleLines = 3;

QString boardText(const alarm::Alarm& alarm) {
    return alarm.boardName.isEmpty() ? alarm.port : alarm.boardName;
}

QString lineText(const alarm::Alarm& alarm) {
    const QString time = QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(alarm.time))
                             .toString(QStringLiteral("HH:mm:ss"));
    QStringList parts{time, boardText(alarm)};
    // A value of 1013 against an upper limit of 1000 in mbar reads "1013 mbar above 1000 mbar";
    // every other kind reads "Disconnected", with no series or value.
    if (alarm.kind == alarm::AlarmKind::limit) {
        const QString unit = seriesUnit(alarm.series);
        parts << seriesLabel(alarm.series)
              << valueWithUnit(alarm.value, unit) +
                     (alarm.bound == alarm::Bound::upper ? QStringLiteral(" above ")
                                                         : QStringLiteral(" below ")) +
                     valueWithUnit(alarm.limit, unit);
    } else {
        parts << QStringLiteral("Disconnected");
    }
    parts << alarm.taken;
    return parts.join(QStringLiteral("  ·  "));
}

}  // namespace

AlarmPanel::AlarmPanel(alarm::AlarmService* alarms, QWidget* parent)
    : QFrame(parent), _alarms(alarms) {
    setObjectName(QStringLiteral("alarmPanel"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 6, 12, 6);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    _heading = new QLabel(this);
    _heading->setObjectName(QStringLiteral("alarmHeading"));
    top->addWidget(_heading, 1);
    _all = new QPushButton(QStringLiteral("Acknowledge all"), this);
    _all->setObjectName(QStringLiteral("alarmAcknowledgeAll"));
    _all->setCursor(Qt::PointingHandCursor);
    top->addWidget(_all);
    column->addLayout(top);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("alarmScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("alarmLines"));
    _lines = new QVBoxLayout(content);
    _lines->setContentsMargins(0, 0, 0, 0);
    _lines->setSpacing(2);
    // This stretch stays the last item and packs the rows at the top; refresh() counts on it when
    // it inserts.
    _lines->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll);
    // As tall as the lines it has, up to kVisibleLines of them.
    const int lineHeight = _all->sizeHint().height() + _lines->spacing();
    // Fixes the height, despite the name: 5 lines are clamped to 3 and scroll, and 0 lines still
    // get the height of one.
    _scrollMinimum = [scroll, lineHeight](int lines) {
        scroll->setFixedHeight(lineHeight * std::clamp(lines, 1, kVisibleLines));
    };

    if (_alarms) {
        connect(_alarms, &alarm::AlarmService::alarmsChanged, this, &AlarmPanel::refresh);
        connect(_all, &QPushButton::clicked, _alarms, &alarm::AlarmService::acknowledgeAll);
    }
    // Picks up alarms that were active before the panel was made; without a service it finds none
    // and hides the panel.
    refresh();
}

void AlarmPanel::refresh() {
    std::vector<alarm::Alarm> active =
        _alarms ? _alarms->activeAlarms() : std::vector<alarm::Alarm>{};
    std::reverse(active.begin(), active.end());
    std::vector<std::uint64_t> ids;
    for (const alarm::Alarm& a : active) {
        ids.push_back(a.id);
    }
    // Comes before the comparison: a first call without alarms finds two empty id lists and
    // returns there, yet must still hide the panel.
    setVisible(!active.empty());
    // The same ids in the same order keep their rows, so a row's text stays as it was built.
    if (ids == _shown) {
        return;
    }
    _shown = ids;
    for (const Line& line : _rows) {
        delete line.row;
    }
    _rows.clear();
    for (const alarm::Alarm& a : active) {
        auto* row = new QWidget(_lines->parentWidget());
        row->setObjectName(QStringLiteral("alarmLine"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        // Names and ports come from the boards: plain text, cut in the middle when short of room.
        auto* text = new ElidedLabel(lineText(a), row);
        text->setObjectName(QStringLiteral("alarmText"));
        layout->addWidget(text, 1);
        auto* acknowledge = new QPushButton(QStringLiteral("Acknowledge"), row);
        acknowledge->setObjectName(QStringLiteral("alarmAcknowledge"));
        acknowledge->setCursor(Qt::PointingHandCursor);
        // The id is copied because the alarm list ends with this call; the service is checked at
        // click time because it may be gone by then.
        connect(acknowledge, &QPushButton::clicked, this, [this, id = a.id] {
            if (_alarms) {
                _alarms->acknowledge(id);
            }
        });
        layout->addWidget(acknowledge);
        // Goes in just before the stretch: with 2 rows there are 3 items, so the third row lands
        // at index 2.
        _lines->insertWidget(_lines->count() - 1, row);
        _rows.push_back({row, text, acknowledge});
    }
    _scrollMinimum(static_cast<int>(active.size()));
    _heading->setText(
        active.size() == 1
            ? QStringLiteral("⚠ 1 alarm waits to be acknowledged")
            : QStringLiteral("⚠ %1 alarms wait to be acknowledged").arg(active.size()));
}

QStringList AlarmPanel::lineTexts() const {
    QStringList texts;
    for (const Line& line : _rows) {
        const auto* elided = qobject_cast<const ElidedLabel*>(line.text);
        texts << (elided != nullptr ? elided->fullText() : line.text->text());
    }
    return texts;
}

// The button belongs to its row, so a pointer kept by the caller dangles once refresh() rebuilds
// the rows.
QPushButton* AlarmPanel::acknowledgeButton(int line) const {
    return line >= 0 && line < static_cast<int>(_rows.size())
               ? _rows[static_cast<std::size_t>(line)].acknowledge
               : nullptr;
}

}  // namespace pravik::ui
