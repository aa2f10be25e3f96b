#include <QByteArray>

#include <QSet>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "fuzz_support.h"
#include "inventory/locations.h"
#include "link/line_decoder.h"
#include "model/device_model.h"
#include "platform/clock.h"
#include "support/quiet_backend.h"

namespace {

using namespace pravik;
using pravik::testing::QuietBackend;

// A name that reaches a real device, so the model's one-connection-per-device check has an
// identity to work with.
const QString kPort = QStringLiteral("/dev/null");

// Whatever the bytes, a board keeps data only for the places its inventory names, and only
// finite values.
void checkLocationsBounded(const Board& board) {
    QSet<Location> known{Location()};
    if (const DeviceInfo* info = board.info(); info != nullptr && info->componentsOverview) {
        for (const auto& [key, scale] : info->componentsOverview->scaleBoards) {
            for (std::size_t i = 0; i < scale.channels.size(); ++i) {
                known.insert(location::scaleChannel(key, static_cast<int>(i) + 1));
            }
        }
        for (const auto& channel : location::sensorChannels(*info->componentsOverview)) {
            known.insert(channel.location);
        }
    }
    for (const auto& [series, list] : board.readings()) {
        if (!known.contains(series.location)) {
            std::abort();
        }
        // A value that is no finite number is dropped, never stored (as 0 or as itself).
        for (const TimeSeriesReading& reading : list) {
            if (!std::isfinite(reading.value())) {
                std::abort();
            }
        }
    }
    for (const auto& [location, volume] : board.gen3State().doseDone) {
        if (!known.contains(location)) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (pravik::fuzz::initialize(), true);
    (void)ready;
    static VirtualClock clock;
    Clock::setInstance(&clock);
    // Set once: a preference is stored at every change.
    static Preferences& preferences = []() -> Preferences& {
        static Preferences p;
        p.setDevModeEnabled(true);
        return p;
    }();
    {
        DeviceModel model(std::make_unique<QuietBackend>(), preferences);
        model.initPort(kPort);
        // The first byte picks where the input begins: before the board told its generation, or
        // after either version line, so both generations' value lines and inventory blocks are
        // reached.
        static const char* const kVersions[] = {
            "", "Tessaro v2.7\r\n", "Tessaro v3.2\r\n",
            ("Tessaro v3.2\r\nOK: EXTs=2\r\nBase: Drivers=H, Sensors=V\r\n"
             "SC1 Drivers=H|n,Sensors=p|n\r\nSE1 Sensors=C\r\nOK: END\r\n")};
        const char* version = size > 0 ? kVersions[data[0] % 4] : "";
        model.handleReceivedBytes(kPort, QByteArray(version));
        // Fed in pieces of varying size, as a port delivers them.
        std::size_t at = size > 0 ? 1 : 0;
        std::size_t piece = 1;
        while (at < size) {
            const std::size_t n = std::min(piece, size - at);
            model.handleReceivedBytes(kPort, QByteArray(reinterpret_cast<const char*>(data + at),
                                                        static_cast<qsizetype>(n)));
            at += n;
            piece = piece * 3 % 257 + 1;
        }
        // Long enough for the identification to finish or give up, so nothing waits on.
        clock.advance(Millis{15000});
        checkLocationsBounded(*model.find(kPort));
        model.closePort(kPort);
    }
    Clock::setInstance(nullptr);

    // The decoder alone, on every line of the input, as either generation: it must take any
    // bytes without touching anything.
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::size_t begin = 0;
    while (begin <= all.size()) {
        const std::size_t end = std::min(all.find('\n', begin), all.size());
        const std::string_view one = all.substr(begin, end - begin);
        (void)line::decode(one, Generation::gen2);
        (void)line::decode(one, Generation::gen3);
        begin = end + 1;
    }
    return 0;
}
