#pragma once

#include <QLoggingCategory>

// One category per area, so a user chasing a board problem can switch on just the link chatter
// (QT_LOGGING_RULES="pravik.link.debug=true") without drowning in chart or session output.
Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcModel)
Q_DECLARE_LOGGING_CATEGORY(lcSession)
Q_DECLARE_LOGGING_CATEGORY(lcLogging)
Q_DECLARE_LOGGING_CATEGORY(lcFirmware)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
