#include "platform/log_categories.h"

Q_LOGGING_CATEGORY(lcLink, "pravik.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcModel, "pravik.model", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSession, "pravik.session", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLogging, "pravik.logging", QtInfoMsg)
Q_LOGGING_CATEGORY(lcFirmware, "pravik.firmware", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "pravik.ui", QtInfoMsg)

namespace pravik {

void setDebugOutput(bool on) {
    // Off is no rule at all rather than a rule saying false, so a logging configuration file of
    // the user's that switches some category on still counts.
    QLoggingCategory::setFilterRules(on ? QStringLiteral("pravik.*.debug=true") : QString());
}

void debugLine(const QLoggingCategory& category, const QString& text) {
    if (category.isDebugEnabled()) {
        QMessageLogger().debug(category).noquote() << text;
    }
}

}  // namespace pravik
