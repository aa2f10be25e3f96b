#include "platform/preferences.h"

#include "platform/storage.h"

namespace pravik::prefs {

std::unique_ptr<QSettings> open() {
    return std::make_unique<QSettings>(QSettings::defaultFormat(), QSettings::UserScope,
                                       QLatin1String(kOrganizationName),
                                       QLatin1String(kApplicationName));
}

}  // namespace pravik::prefs
