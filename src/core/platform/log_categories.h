#pragma once

#include <QLoggingCategory>

// One category per area, so a user chasing a board problem can switch on just the link chatter
// (QT_LOGGING_RULES="pravik.link.debug=true") without drowning in chart or session output. Debug
// lines are off unless asked for: a board that sends nothing but unknown lines would otherwise
// fill standard error by hundreds of megabytes. Info and warnings stay on.
Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcModel)
Q_DECLARE_LOGGING_CATEGORY(lcSession)
Q_DECLARE_LOGGING_CATEGORY(lcLogging)
Q_DECLARE_LOGGING_CATEGORY(lcFirmware)
Q_DECLARE_LOGGING_CATEGORY(lcUi)

namespace pravik {

// Debug lines of every category on or off (the "Debug output" preference). QT_LOGGING_RULES
// still has the last word, so one category can be asked for alone or silenced.
void setDebugOutput(bool on);

// A debug line of one category, written as it stands (no quotes added around it).
void debugLine(const QLoggingCategory& category, const QString& text);

}  // namespace pravik
