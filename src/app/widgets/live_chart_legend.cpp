/*
 * Builds and updates the legend row of a chart: a button per series that shows its newest value
 * and toggles its line, with a menu for the ones that do not fit. buildLegend creates the widgets
 * and must run before the other two methods. syncLegend then matches the buttons to the wanted
 * series and has fitLegend divide them between the rows and the overflow list. The menu is filled
 * from that list as it opens. Buttons and menu both read the hidden keys in the shared state, so
 * they agree on what is shown.
 */
#include "widgets/live_chart_legend.h"

#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

#include "theme.h"
#include "widgets/chart_drawing.h"
#include "widgets/flow_layout.h"
#include "widgets/live_chart_parts.h"

namespace pravik::ui {

namespace {

constexpr int kLegendRows = 2;
// Spacing and row gap go to the flow layout and also into fitLegend's own sums; the two must
// agree, or entries would wrap elsewhere than calculated.
constexpr int kLegendSpacing = 14;
constexpr int kLegendRowGap = 2;

}  // namespace

namespace chart {

// Checked means the series is shown. Focus comes by Tab and not by mouse, so a click leaves no
// focus ring behind.
LegendEntry::LegendEntry(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("chartLegendEntry"));
    setCheckable(true);
    setChecked(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    QFont small = font();
    small.setPixelSize(tokens::kFontCaption);
    setFont(small);
}

// Takes the last reading to two decimals, so 23.456 in V reads "23.46 V"; without readings the
// unit follows "N/A".
void LegendEntry::present(const ChartSeries& series) {
    QString value = QStringLiteral("N/A");
    if (series.readings != nullptr && !series.readings->empty()) {
        value = QString::number(series.readings->back().value(), 'f', 2);
    }
    if (!series.unit.isEmpty()) {
        value += QLatin1Char(' ') + series.unit;
    }
    // Compared before the new name and unit are stored. A new value alone does not count, because
    // sizeHint reserves a fixed width for it, so live readings cause a repaint but no new layout.
    const bool resized = series.name != text() || series.unit != _unit;
    if (series.name != text()) {
        setText(series.name);
        setToolTip(series.name);
    }
    _unit = series.unit;
    if (series.color != _color || value != _value) {
        _color = series.color;
        _value = value;
        update();
    }
    if (resized) {
        updateGeometry();
    }
}

// Adds up the same parts in the same order as paintEvent draws them; a change to one needs the
// other changed too.
QSize LegendEntry::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {kLegendSwatch + kLegendGap + metrics.horizontalAdvance(text()) + kLegendGap +
                valueWidth() + 2,
            metrics.height() + 6};
}

void LegendEntry::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool shown = isChecked();
    const QColor muted = tokenColour(tokens::kInkMuted);
    const double middle = height() / 2.0;
    p.setPen(QPen(shown ? _color : muted, 3, Qt::SolidLine, Qt::RoundCap));
    // The round caps reach 1.5 pixels past each end of the line, hence the inset of 2.
    p.drawLine(QPointF(2, middle), QPointF(kLegendSwatch - 2, middle));
    int x = kLegendSwatch + kLegendGap;
    const int name = fontMetrics().horizontalAdvance(text());
    p.setPen(shown ? tokenColour(tokens::kInkStrong) : muted);
    p.drawText(QRect(x, 0, name + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += name + kLegendGap;
    p.setPen(muted);
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, _value);
    if (hasFocus()) {
        p.setPen(QPen(tokenColour(tokens::kAccentRing), tokens::kBorder));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

// Leaves room for a sign, five digits and two decimals, as in -12345.67; a longer value does not
// widen the entry.
int LegendEntry::valueWidth() const {
    const QString unit = _unit.isEmpty() ? QString() : QLatin1Char(' ') + _unit;
    return fontMetrics().horizontalAdvance(QStringLiteral("-00000.00") + unit);
}

}  // namespace chart

QWidget* LiveChart::buildLegend(QWidget* bar) {
    State& s = *_state;
    s.legend = new QWidget(bar);
    s.legend->setObjectName(QStringLiteral("chartLegend"));
    s.legendFlow = new FlowLayout(s.legend, kLegendSpacing, kLegendRowGap);
    s.legendFlow->setContentsMargins(0, 0, 0, 0);
    s.legend->installEventFilter(this);
    s.legendMore = new QToolButton(s.legend);
    s.legendMore->setObjectName(QStringLiteral("chartLegendMore"));
    s.legendMore->setPopupMode(QToolButton::InstantPopup);
    s.legendMore->setAutoRaise(true);
    s.legendMore->setMenu(new QMenu(s.legendMore));
    s.legendMore->hide();
    // Filled on each opening, so the menu lists the current overflow with the values of that
    // moment; they stay as they are while it is open.
    connect(s.legendMore->menu(), &QMenu::aboutToShow, this, [this] {
        State& st = *_state;
        QMenu* menu = st.legendMore->menu();
        menu->clear();
        for (const QString& key : st.overflow) {
            const auto* entry =
                static_cast<chart::LegendEntry*>(ChartDrawing(*this).legendEntry(key));
            QAction* action =
                menu->addAction(entry->text() + QStringLiteral("  ") + entry->valueText());
            action->setCheckable(true);
            // Set before toggled is connected, or filling the menu would itself report a change of
            // visibility.
            action->setChecked(!st.hidden.contains(key));
            connect(action, &QAction::toggled, this, [this, key](bool shown) {
                setSeriesHidden(key, !shown);
                emit seriesHiddenChanged(key, !shown);
            });
        }
    });
    return s.legend;
}

void LiveChart::syncLegend(std::span<const ChartSeries> wanted) {
    State& s = *_state;
    // Order counts too: the same keys in another order rebuild the list. The size check comes
    // first, so the loop cannot index past the entries.
    bool same = s.legendEntries.size() == wanted.size();
    for (std::size_t i = 0; same && i < wanted.size(); ++i) {
        same = s.legendEntries[i].first == wanted[i].key;
    }
    if (!same) {
        // Entries are kept by key, so one a user is about to click is not replaced under them.
        std::vector<std::pair<QString, chart::LegendEntry*>> entries;
        for (const ChartSeries& series : wanted) {
            auto found = std::find_if(s.legendEntries.begin(), s.legendEntries.end(),
                                      [&](const auto& entry) { return entry.first == series.key; });
            if (found != s.legendEntries.end()) {
                entries.push_back(*found);
                s.legendFlow->removeWidget(found->second);
                // Marks the entry as taken over, so the delete loop below frees only those whose
                // series is gone; deleting null does nothing.
                found->second = nullptr;
                continue;
            }
            auto* entry = new chart::LegendEntry(s.legend);
            const QString key = series.key;
            // clicked answers the user alone, so the setChecked below does not come back here as a
            // change.
            connect(entry, &QAbstractButton::clicked, this, [this, key](bool shown) {
                setSeriesHidden(key, !shown);
                emit seriesHiddenChanged(key, !shown);
            });
            entries.emplace_back(key, entry);
        }
        for (const auto& [key, entry] : s.legendEntries) {
            delete entry;
        }
        // Showing an entry can resize the legend, which fits it again from this list.
        s.legendEntries = std::move(entries);
        // Taken out and added again last, so "+N" follows the entries.
        s.legendFlow->removeWidget(s.legendMore);
        for (const auto& [key, entry] : s.legendEntries) {
            s.legendFlow->addWidget(entry);
            entry->show();
        }
        s.legendFlow->addWidget(s.legendMore);
    }
    // Entries and wanted series now match index for index, whether or not the list was rebuilt.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        chart::LegendEntry* entry = s.legendEntries[i].second;
        entry->present(wanted[i]);
        entry->setChecked(!s.hidden.contains(wanted[i].key));
    }
    // Fitting comes after present, since it measures entries by the names and units set there.
    if (!same) {
        fitLegend();
    }
}

// The legend keeps to kLegendRows rows of the width it has; entries that do not fit go behind
// "+N", which lists them with their values and hides or shows them like the entries do.
void LiveChart::fitLegend() {
    State& s = *_state;
    const int width = s.legend->contentsRect().width();
    struct Fit {
        std::size_t entries = 0;
        int rows = 1;
    };
    // Fills rows from the left and keeps reserve pixels free in the last row for "+N". With width
    // 250, reserve 44 and five entries of 100, the first row takes two (114 + 100 = 214), but the
    // second has 206 pixels and takes one, so three fit and two overflow.
    const auto place = [&](int reserve) {
        Fit fit;
        int x = 0;
        for (const auto& [key, entry] : s.legendEntries) {
            const int w = entry->sizeHint().width();
            const int room = width - (fit.rows == kLegendRows ? reserve : 0);
            // The first entry of a row skips this test, so one wider than the legend still gets
            // the first row rather than wrapping forever.
            if (x > 0 && x + w > room) {
                if (fit.rows == kLegendRows) {
                    break;
                }
                ++fit.rows;
                x = 0;
                // An entry too wide for the last row even on its own goes to the overflow, leaving
                // that row to "+N".
                if (fit.rows == kLegendRows && w > width - reserve) {
                    break;
                }
            }
            x += w + kLegendSpacing;
            ++fit.entries;
        }
        return fit;
    };
    // Without a width yet, every entry counts as fitting in one row.
    Fit fit{s.legendEntries.size(), 1};
    if (width > 0) {
        fit = place(0);
        if (fit.entries < s.legendEntries.size()) {
            // Measured with the total count, which has at least as many digits as the final
            // overflow count, so the reserved room suffices.
            s.legendMore->setText(QStringLiteral("+%1").arg(s.legendEntries.size()));
            fit = place(s.legendMore->sizeHint().width() + kLegendSpacing);
        }
    }
    s.overflow.clear();
    int rowHeight = s.legendMore->sizeHint().height();
    for (std::size_t i = 0; i < s.legendEntries.size(); ++i) {
        const auto& [key, entry] = s.legendEntries[i];
        entry->setVisible(i < fit.entries);
        rowHeight = std::max(rowHeight, entry->sizeHint().height());
        if (i >= fit.entries) {
            s.overflow.append(key);
        }
    }
    s.legendMore->setText(QStringLiteral("+%1").arg(s.overflow.size()));
    s.legendMore->setToolTip(QStringLiteral("%1 more series").arg(s.overflow.size()));
    s.legendMore->setVisible(!s.overflow.isEmpty());
    // The bar is as tall as the rows used; it does not wait for a layout pass to find out.
    s.legend->setMinimumHeight(fit.rows * rowHeight + (fit.rows - 1) * kLegendRowGap);
}

}  // namespace pravik::ui
