#pragma once

#include <QString>

#include <qcustomplot.h>

#include <optional>

namespace pravik::ui {

// Digits after the decimal point that tell ticks this far apart from each other: 0 for 1, 5 or
// 20, 1 for 0.2 or 0.5, 2 for 0.25 or 0.05.
[[nodiscard]] int decimalsForStep(double step);
// A value tick labelled with exactly the digits its step needs ("12.8", not "13").
[[nodiscard]] QString valueTickLabel(double tick, double step);

// The step between value ticks over lower..upper: the smallest of 1, 2, 2.5 or 5 times a power
// of ten that leaves at most tickCount intervals, or a smaller one where that would leave fewer
// than two ticks inside.
[[nodiscard]] double valueTickStep(double lower, double upper, int tickCount);

// Value axis ticks at readable steps (1, 2, 2.5 or 5 times a power of ten), at most the tick
// count of them, labelled by valueTickLabel(), so neighbouring labels never read the same.
class ValueTicker : public QCPAxisTicker {
  public:
    ValueTicker();

  protected:
    double getTickStep(const QCPRange& range) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;

  private:
    double _step = 1.0;
};

enum class TimeAxisMode { elapsed, clock };

// Seconds between time labels for a span: the smallest of 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10,
// 15, 30 min, 1, 2, 3, 6, 12 h, 1 day that leaves at most maxLabels intervals (10 s for a minute,
// 1 min for ten minutes at the default of ten).
[[nodiscard]] double timeStepFor(double spanSeconds, int maxLabels);

// "m:ss" since the first reading, or "hh:mm:ss" of the local clock, on steps from timeStepFor().
// Clock ticks fall on whole clock seconds, minutes and so on, wherever the first reading was.
class TimeTicker : public QCPAxisTicker {
  public:
    TimeTicker();

    void setMode(TimeAxisMode mode) { _mode = mode; }
    [[nodiscard]] TimeAxisMode mode() const { return _mode; }
    // What 0 on the axis is on the wall clock, in milliseconds since the epoch; needed for clock
    // labels.
    void setOrigin(std::optional<qint64> msecsSinceEpoch) { _origin = msecsSinceEpoch; }
    // Fewer labels where the axis is narrow, so they never run into each other.
    void setMaxLabels(int count) { _maxLabels = count; }

    [[nodiscard]] QString label(double seconds) const;

  protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double tickStep) override;
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;

  private:
    TimeAxisMode _mode = TimeAxisMode::elapsed;
    std::optional<qint64> _origin;
    int _maxLabels = 10;
};

}  // namespace pravik::ui
