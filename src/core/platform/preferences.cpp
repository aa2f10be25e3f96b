#include "platform/preferences.h"

#include "platform/storage.h"

namespace pravik::prefs {

std::unique_ptr<QSettings> open() {
    return std::make_unique<QSettings>(QSettings::defaultFormat(), QSettings::UserScope,
                                       QLatin1String(kOrganizationName),
                                       QLatin1String(kApplicationName));
}

int chartTimeWindowFromStored(const QVariant& stored) {
    if (!stored.isValid()) {
        return kDefaultChartTimeWindowSeconds;
    }
    // Through the text: an INI store hands back "12.5" and "abc" alike as texts, and a number
    // read from text is refused when it is not whole.
    bool ok = false;
    const int seconds = stored.toString().trimmed().toInt(&ok);
    return ok && seconds > 0 ? seconds : kDefaultChartTimeWindowSeconds;
}

}  // namespace pravik::prefs
