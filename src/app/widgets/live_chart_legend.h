#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include "widgets/live_chart.h"

namespace pravik::ui::chart {

// The line drawn before a series' name, here and in an exported picture's legend.
constexpr int kLegendSwatch = 14;
constexpr int kLegendGap = 6;

// A series' name, colour and newest value; clicking it hides or shows the series' line.
class LegendEntry : public QAbstractButton {
  public:
    explicit LegendEntry(QWidget* parent);

    void present(const ChartSeries& series);
    [[nodiscard]] QString valueText() const { return _value; }

    [[nodiscard]] QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The same for every reading of a unit, so entries after this one stay put as values change.
    [[nodiscard]] int valueWidth() const;

    QColor _color;
    QString _value;
    QString _unit;
};

}  // namespace pravik::ui::chart
