/*
 * Parses arbitrary text as a board's inventory and, when that succeeds, lists its sensor channels.
 */
#include <QStringList>

#include "fuzz_support.h"
#include "inventory/components_overview.h"
#include "inventory/locations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (pravik::fuzz::initialize(), true);
    (void)ready;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Only the line feed is cut away, so a line ending in CRLF reaches the parser with its
    // carriage return.
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (const auto overview = pravik::parseComponentsOverview(lines)) {
        // Whatever parses must be walkable: the pages and the logger walk it.
        (void)pravik::location::sensorChannels(*overview);
    }
    return 0;
}
