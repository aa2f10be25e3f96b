#include <QByteArray>
#include <QStringList>

#include "fuzz_support.h"
#include "inventory/components_overview.h"
#include "session/session_format.h"

namespace {

// Hardware with a place of every kind, so a saved generation-3 board's entries are decoded
// rather than skipped as absent.
const pravik::session::HardwareKeys& demoHardware() {
    static const pravik::session::HardwareKeys keys =
        pravik::session::hardwareKeys(*pravik::parseComponentsOverview(
            {"OK: EXTs=3", "Base: Drivers=L|H|D, Sensors=V|p",
             "SC1 Drivers=L|H|D|n, Sensors=V|n|p|n", "SW1 Sockets=1|0|1|1", "SE1 Sensors=V,p,C|n",
             "OK: END"}));
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (pravik::fuzz::initialize(), true);
    (void)ready;
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto file = pravik::session::parseSessionFile(text);
    if (!file.value) {
        return 0;
    }
    // Every saved board is decoded as the restore would.
    for (const auto& [port, device] : file.value->devices) {
        (void)pravik::session::restoredName(device);
        (void)pravik::session::decodeGen2Config(device);
        (void)pravik::session::decodeGen3Config(device, demoHardware());
    }
    return 0;
}
