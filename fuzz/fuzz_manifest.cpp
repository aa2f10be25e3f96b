#include <QJsonDocument>
#include <QJsonObject>

#include "firmware/firmware_manifest.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (pravik::fuzz::initialize(), true);
    (void)ready;
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject()) {
        return 0;
    }
    if (const auto manifest = pravik::firmware::FirmwareManifest::fromJson(document.object())) {
        try {
            (void)manifest->validate(QStringLiteral("/nonexistent-package"));
        } catch (const pravik::firmware::FileCheckError&) {
            // The folder does not exist: the check can say nothing, which it reports so.
        }
    }
    return 0;
}
