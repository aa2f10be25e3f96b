#include "theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPalette>
#include <QProxyStyle>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>
#include <QStyle>
#include <QStyleFactory>

namespace pravik::ui {

namespace {

// Tooltips appear after the pointer rests 600 ms; each widget keeps its own 2 s duration.
class CoosStyle : public QProxyStyle {
  public:
    CoosStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ToolTip_WakeUpDelay) {
            return 600;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

void applyCoosTheme(QApplication& app) {
    app.setStyle(new CoosStyle);
    const QColor accent = QColor::fromRgba(kAccent);
    QPalette palette = app.style()->standardPalette();
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent);
    app.setPalette(palette);
    // Only what a palette cannot say: outlined fields with an accent border on focus, and scroll
    // bars whose track stays visible so users see there is more to scroll.
    app.setStyleSheet(QStringLiteral(R"(
QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox, QPlainTextEdit {
    border: 1px solid #9E9E9E; border-radius: 4px; padding: 4px 6px; background: white;
    selection-background-color: #0098C0;
}
QLineEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus, QPlainTextEdit:focus {
    border: 2px solid #0098C0;
}
QScrollBar:vertical { background: #E0E0E0; width: 10px; margin: 0; }
QScrollBar:horizontal { background: #E0E0E0; height: 10px; margin: 0; }
QScrollBar::handle { background: #0098C0; border-radius: 4px; min-width: 24px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)"));
}

void MyCustomScrollBehavior::apply(QAbstractScrollArea* area) {
    QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
    QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
    QScroller* scroller = QScroller::scroller(area->viewport());
    QScrollerProperties properties = scroller->scrollerProperties();
    // Without this a short drag at the end of the strip bounces, which looks broken on a desktop.
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QScrollerProperties::OvershootAlwaysOff);
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QScrollerProperties::OvershootAlwaysOff);
    scroller->setScrollerProperties(properties);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

}  // namespace pravik::ui
