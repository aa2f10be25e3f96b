#include "platform/log_categories.h"

Q_LOGGING_CATEGORY(lcLink, "pravik.link")
Q_LOGGING_CATEGORY(lcModel, "pravik.model")
Q_LOGGING_CATEGORY(lcSession, "pravik.session")
Q_LOGGING_CATEGORY(lcLogging, "pravik.logging")
Q_LOGGING_CATEGORY(lcFirmware, "pravik.firmware")
Q_LOGGING_CATEGORY(lcUi, "pravik.ui")
