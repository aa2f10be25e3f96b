#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPushButton>
#include <QString>

namespace pravik::ui {

// A sensor's checkbox with its label and, while ticked, its live value: the box is filled with
// the sensor's series colour, so the list and the chart match. The whole row is the click target.
class SeriesCheck : public QAbstractButton {
    Q_OBJECT
  public:
    explicit SeriesCheck(const QString& label, QWidget* parent = nullptr);

    void setSeriesColor(const QColor& color);
    [[nodiscard]] QColor seriesColor() const { return _color; }
    void setValueText(const QString& text);
    // The unit of the values, for the room they take: the same for every reading, so what
    // follows the value stays put while it changes. Values wider than the room still show.
    void setUnit(const QString& unit);
    // A second line under the label in the caption style: the sensor's name in protocols and
    // scripts ("LiquidFlowRate" under "Flow").
    void setCaption(const QString& caption);
    [[nodiscard]] QString caption() const { return _caption; }
    [[nodiscard]] QString valueText() const { return _value; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The room the value takes beside the label, whether or not one shows.
    [[nodiscard]] int valueWidth(const QString& value) const;
    QColor _color;
    QString _value;
    QString _unit;
    QString _caption;
};

// Adds a selected generation-3 sensor to the chart or takes it off: filled in the series colour
// on a pale tint of it while charted, outlined in grey while not.
class ChartButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ChartButton(QWidget* parent = nullptr);

    // charted: the sensor is on the chart; lineHidden: its line is hidden there (the button or
    // the legend hid it).
    void setCharted(bool charted, const QColor& color, bool lineHidden = false);
    [[nodiscard]] bool isCharted() const { return _onChart; }
    [[nodiscard]] bool isLineShown() const { return _charted; }
    [[nodiscard]] QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool _charted = false;  // drawn as charted: on the chart with its line shown
    bool _onChart = false;
    QColor _color;
};

// Opens a series' limit: "Limit" in grey while it has none, in red and bold while it has one, with
// the limit in its tooltip. Sized for the bold text, so setting a limit moves nothing.
class LimitButton : public QPushButton {
    Q_OBJECT
  public:
    explicit LimitButton(QWidget* parent = nullptr);

    // summary: the limit in words; empty while the series has none.
    void setLimitSummary(const QString& summary);
    [[nodiscard]] bool hasLimit() const { return _set; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

  private:
    bool _set = false;
};

}  // namespace pravik::ui
