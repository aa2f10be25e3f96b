#include <QString>

#include <cstdlib>

#include "fuzz_support.h"
#include "telemetry/topics.h"

// What telemetry takes from outside: the --mqtt broker address, and the names (a board's ID or
// name, a port, the prefix typed in Settings) that become topic levels. No topic may come out
// holding a wildcard, an empty level or a control character, whatever went in.
namespace {

bool safeTopic(const QString& topic) {
    if (topic.isEmpty() || topic.startsWith(u'/') || topic.endsWith(u'/') ||
        topic.contains(QStringLiteral("//")) || topic.startsWith(u'$')) {
        return false;
    }
    for (const QChar c : topic) {
        if (c == u'+' || c == u'#' || c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return false;
        }
    }
    return topic.toUtf8().size() <= 65535 && QString::fromUtf8(topic.toUtf8()) == topic;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (pravik::fuzz::initialize(), true);
    (void)ready;
    using namespace pravik::telemetry;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString why;
    if (const auto address = parseBrokerUrl(text, &why)) {
        if (address->host.isEmpty() || address->port < 1 || address->port > 65535) {
            std::abort();
        }
    } else if (why.isEmpty()) {
        std::abort();
    }
    const QString prefix = safePrefix(text.left(200));
    const SeriesFacts facts{text, text.mid(1), text.mid(2), text, text};
    if (!safeTopic(prefix) || !safeTopic(seriesTopic(prefix, facts)) ||
        safeSegment(text).contains(u'/')) {
        std::abort();
    }
    return 0;
}
