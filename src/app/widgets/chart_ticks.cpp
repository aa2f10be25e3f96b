#include "widgets/chart_ticks.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <vector>

namespace pravik::ui {

namespace {

constexpr int kMaxDecimals = 9;
constexpr int kValueTickCount = 5;

constexpr std::array<double, 18> kTimeSteps{1,   2,   5,    10,   15,   30,    60,    120,   300,
                                            600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};

}  // namespace

int decimalsForStep(double step) {
    step = std::abs(step);
    if (!std::isfinite(step) || step <= 0.0) {
        return 0;
    }
    for (int decimals = 0; decimals < kMaxDecimals; ++decimals) {
        const double scaled = step * std::pow(10.0, decimals);
        if (std::abs(scaled - std::round(scaled)) <= scaled * 1e-6) {
            return decimals;
        }
    }
    return kMaxDecimals;
}

QString valueTickLabel(double tick, double step) {
    const int decimals = decimalsForStep(step);
    // A tick at zero reached by adding steps may be -1e-17; it reads "0", never "-0".
    if (std::abs(tick) < std::abs(step) * 1e-9) {
        tick = 0.0;
    }
    return QString::number(tick, 'f', decimals);
}

ValueTicker::ValueTicker() {
    setTickCount(kValueTickCount);
    setTickStepStrategy(tssReadability);
}

// The smallest readable step that keeps to the tick count; QCustomPlot's own choice may nearly
// double the count, which crowds a short pane.
double valueTickStep(double lower, double upper, int tickCount) {
    const double span = upper - lower;
    const double least = span / std::max(1, tickCount);
    if (!std::isfinite(least) || least <= 0.0) {
        return 1.0;
    }
    // The readable steps around the least one, smallest first.
    const double magnitude = std::pow(10.0, std::floor(std::log10(least)));
    std::vector<double> steps;
    for (const double scale : {0.1, 1.0, 10.0}) {
        for (const double mantissa : {1.0, 2.0, 2.5, 5.0}) {
            steps.push_back(mantissa * scale * magnitude);
        }
    }
    const auto fitting = std::find_if(steps.begin(), steps.end(),
                                      [&](double step) { return step >= least * (1.0 - 1e-9); });
    // A short pane asks for few ticks, and a step of half the span may leave just one of them
    // inside it: an axis with one number on it tells no scale, so the step shrinks until two fit.
    for (auto step = std::make_reverse_iterator(fitting + 1); step != steps.rend(); ++step) {
        const double inside = std::floor(upper / *step) - std::ceil(lower / *step) + 1;
        if (inside >= 2) {
            return *step;
        }
    }
    return steps.front();
}

double ValueTicker::getTickStep(const QCPRange& range) {
    _step = valueTickStep(range.lower, range.upper, tickCount());
    return _step;
}

QString ValueTicker::getTickLabel(double tick, const QLocale& /*locale*/, QChar /*formatChar*/,
                                  int /*precision*/) {
    return valueTickLabel(tick, _step);
}

double timeStepFor(double spanSeconds, int maxLabels) {
    const double intervals = std::max(1, maxLabels);
    for (const double step : kTimeSteps) {
        if (spanSeconds / step <= intervals) {
            return step;
        }
    }
    // Beyond days: whole days, as many as keep the count.
    return std::ceil(spanSeconds / intervals / kTimeSteps.back()) * kTimeSteps.back();
}

TimeTicker::TimeTicker() {
    setTickStepStrategy(tssReadability);
}

QString TimeTicker::label(double seconds) const {
    if (!std::isfinite(seconds)) {
        return {};
    }
    if (_mode == TimeAxisMode::clock && _origin) {
        const auto msecs = *_origin + static_cast<qint64>(std::llround(seconds * 1000.0));
        return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("HH:mm:ss"));
    }
    const auto whole = static_cast<long long>(std::trunc(seconds));
    const long long magnitude = whole < 0 ? -whole : whole;
    return QStringLiteral("%1%2:%3")
        .arg(whole < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 60)
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

double TimeTicker::getTickStep(const QCPRange& range) {
    return timeStepFor(range.size(), _maxLabels);
}

int TimeTicker::getSubTickCount(double /*tickStep*/) {
    return 0;
}

QVector<double> TimeTicker::createTickVector(double tickStep, const QCPRange& range) {
    // Clock labels sit on round times of day: shift the grid by the origin's part of a step. The
    // local offset from UTC is whole minutes in practice, which every step up to an hour divides.
    double shift = 0.0;
    if (_mode == TimeAxisMode::clock && _origin) {
        const qint64 offsetMs =
            static_cast<qint64>(QDateTime::fromMSecsSinceEpoch(*_origin).offsetFromUtc()) * 1000;
        const double originSeconds = static_cast<double>(*_origin + offsetMs) / 1000.0;
        shift = std::fmod(originSeconds, tickStep);
    }
    QVector<double> ticks;
    const double first = std::ceil((range.lower + shift) / tickStep - 1e-9);
    const double last = std::floor((range.upper + shift) / tickStep + 1e-9);
    for (double n = first; n <= last; n += 1.0) {
        ticks.append(n * tickStep - shift);
    }
    return ticks;
}

QString TimeTicker::getTickLabel(double tick, const QLocale& /*locale*/, QChar /*formatChar*/,
                                 int /*precision*/) {
    return label(tick);
}

}  // namespace pravik::ui
