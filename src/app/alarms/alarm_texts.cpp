/*
 * Turns alarm actions, values and limits into the words shown to the user, so that the panel and
 * the editor phrase them alike.
 */
#include "alarms/alarm_texts.h"

namespace pravik::ui {

QString actionLabel(alarm::Action action) {
    switch (action) {
        case alarm::Action::notify:
            return QStringLiteral("Notify only");
        case alarm::Action::stopBoard:
            return QStringLiteral("Stop this board");
        case alarm::Action::stopAll:
            return QStringLiteral("Stop every board");
        case alarm::Action::pauseProtocol:
            return QStringLiteral("Pause the running protocol");
    }
    // The switch has no default, so a compiler can warn when a new action lacks its label; a value
    // outside the enum gives an empty text.
    return {};
}

QString valueWithUnit(double value, const QString& unit) {
    // Up to ten significant digits without trailing zeros: 1000.0 gives "1000".
    const QString number = QString::number(value, 'g', 10);
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

QString limitSummary(const alarm::Limit& limit, const QString& unit) {
    QStringList bounds;
    if (limit.lower) {
        bounds << QStringLiteral("below ") + valueWithUnit(*limit.lower, unit);
    }
    if (limit.upper) {
        bounds << QStringLiteral("above ") + valueWithUnit(*limit.upper, unit);
    }
    return QStringLiteral("Limit: ") + bounds.join(QStringLiteral(" or ")) + QStringLiteral(", ") +
           actionLabel(limit.action).toLower();
}

}  // namespace pravik::ui
