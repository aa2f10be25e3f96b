/*
 * Reads what the user declared on a board out of its facets, and puts such a set-up back into a
 * board that has identified. Putting back has two stages: the values are stored in the facets at
 * once, while sensor streams and socket types also add a step to a list. The steps then run one by
 * one from the clock, and each looks at the stored value again before it acts. Generation-3 places
 * are checked against the inventory in both directions.
 */
#include "board/declared_setup.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "board/board.h"
#include "board/gen2_board.h"
#include "board/gen3_board.h"
#include "platform/log_categories.h"

namespace pravik {

namespace {

using Step = std::function<void(Board&)>;

// Keeps the order of the maps: by place first, then by sensor within the place. A sensor stored as
// off is left out, so the result never carries an explicit off.
template <typename Flags>
std::vector<std::pair<Location, SensorType>> flagged(const Flags& flags) {
    std::vector<std::pair<Location, SensorType>> out;
    for (const auto& [place, sensors] : flags) {
        for (const auto& [sensor, on] : sensors) {
            if (on) {
                out.emplace_back(place, sensor);
            }
        }
    }
    return out;
}

// The places of an inventory that declarations can name.
class Places {
  public:
    explicit Places(const ComponentsOverview& inventory)
        : _sockets(location::valveSockets(inventory)),
          _channels(location::sensorChannels(inventory)) {}

    [[nodiscard]] bool hasSocket(const Location& socket) const {
        return std::find(_sockets.begin(), _sockets.end(), socket) != _sockets.end();
    }
    // Place and sensor must match on the same channel; the same sensor at another place does not
    // count.
    [[nodiscard]] bool hasSensor(const Location& place, SensorType sensor) const {
        return std::any_of(_channels.begin(), _channels.end(), [&](const auto& channel) {
            return channel.location == place && channel.sensors.contains(sensor);
        });
    }

  private:
    std::vector<Location> _sockets;
    std::vector<location::SensorChannel> _channels;
};

// Runs the steps one pause apart, for as long as the connection they were planned for is open.
void sendPaced(Board& board, std::vector<Step> steps) {
    // Without a connection there is no id to tie the steps to, so they are dropped.
    if (board.connection() == nullptr) {
        return;
    }
    const std::uint64_t connection = board.connection()->id;
    Millis at{0};
    for (Step& step : steps) {
        // Every delay is counted from now, so it has to grow: three steps run after 100, 200 and
        // 300 ms.
        at += Board::kCommandPause;
        Clock::instance().callAfter(
            at, &board, [board = &board, connection, step = std::move(step)] {
                // A step planned for an earlier connection does nothing on a later one, whose id
                // differs.
                if (board->isOpen() && board->connection()->id == connection) {
                    // Opened inside the callback, because a scope around the planning would have
                    // ended before the step runs.
                    const CommandSourceScope source(CommandSource::declaredSetup);
                    step(*board);
                }
            });
    }
}

void applyGen2(Gen2Board& gen2, const DeclaredSetup& setup, std::vector<Step>& steps) {
    // None counts as nothing declared and leaves the stored type alone. setValveType only stores,
    // and no step follows it.
    if (setup.gen2ValveType != ValveDriverType::none) {
        gen2.setValveType(setup.gen2ValveType);
    }
    for (Gen2Sensor sensor : setup.gen2Sensors) {
        gen2.storeSensorOn(sensor, true);
        steps.push_back([sensor](Board& board) {
            // The facet is looked up afresh, and a sensor unticked while the step waited is left
            // alone.
            if (Gen2Board* now = board.gen2(); now != nullptr && now->sensorOn(sensor)) {
                now->switchSensor(sensor, true);
            }
        });
    }
}

void applyGen3(Board& board, Gen3Board& gen3, const Places& places, const DeclaredSetup& setup,
               std::vector<Step>& steps) {
    // A board that came back with other extensions keeps what still fits.
    auto skipped = [&board](const char* what, const QString& key) {
        debugLine(lcModel(),
                  QStringLiteral("[%1] Skipping declared %2 for \"%3\" — not present on this "
                                 "hardware.")
                      .arg(board.port(), QLatin1String(what), key));
    };
    auto sensorKey = [](const Location& place, SensorType sensor) {
        return place.text() + QLatin1Char('|') + sensorName(sensor);
    };

    for (const auto& [socket, type] : setup.socketTypes) {
        if (!places.hasSocket(socket)) {
            skipped("valve type", socket.text());
            continue;
        }
        gen3.storeSocket(socket, {.configuredAs = type});
        // The pair is copied into the step, which runs after this loop has ended. The type is
        // compared again, so a socket given another type meanwhile keeps that one.
        steps.push_back([socket = socket, type = type](Board& b) {
            if (Gen3Board* now = b.gen3();
                now != nullptr && now->socket(socket).configuredAs == type) {
                now->configureSocket(socket, type);
            }
        });
    }
    for (const auto& [place, sensor] : setup.gen3Sensors) {
        if (!places.hasSensor(place, sensor)) {
            skipped("sensor", sensorKey(place, sensor));
            continue;
        }
        gen3.storeSensorSelected(place, sensor, true);
        steps.push_back([place = place, sensor = sensor](Board& b) {
            if (Gen3Board* now = b.gen3(); now != nullptr && now->sensorSelected(place, sensor)) {
                now->resumeSensor(place, sensor);
            }
        });
    }
    // Chart marks are set at once and add no step.
    for (const auto& [place, sensor] : setup.gen3Charted) {
        if (!places.hasSensor(place, sensor)) {
            skipped("chart mark", sensorKey(place, sensor));
            continue;
        }
        gen3.setSensorCharted(place, sensor, true);
    }
}

}  // namespace

DeclaredSetup declaredSetupOf(const Board& board, const DeclaredSetup& earlier) {
    DeclaredSetup setup;
    const DeviceInfo* info = board.info();
    if (info != nullptr) {
        setup.customName = info->customName;
    }
    if (const Gen2Board* gen2 = board.gen2()) {
        setup.gen2ValveType = gen2->valveType();
        setup.gen2Sensors = gen2->activeSensors();
    }
    // Only a generation-3 board with an inventory goes on: without one, a missing place could not
    // be told from a cleared one.
    if (board.gen3() == nullptr || info == nullptr || !info->componentsOverview) {
        return setup;
    }
    const Gen3State& state = board.gen3State();
    for (const auto& [socket, stored] : state.sockets) {
        if (stored.configuredAs != ValveDriverType::none) {
            setup.socketTypes.emplace_back(socket, stored.configuredAs);
        }
    }
    setup.gen3Sensors = flagged(state.selected);
    setup.gen3Charted = flagged(state.charted);
    // An extension that was off this time may come back; what was declared on it waits for it.
    const Places places(*info->componentsOverview);
    for (const auto& entry : earlier.socketTypes) {
        // Only places the inventory lacks are taken from earlier. A socket that is present but was
        // set to none stays that way, since its old entry is not copied back.
        if (!places.hasSocket(entry.first)) {
            setup.socketTypes.push_back(entry);
        }
    }
    // Both sensor lists follow the same rule. The pairs hold pointers, so push_back writes into
    // setup itself.
    for (auto [kept, declared] : {std::pair{&setup.gen3Sensors, &earlier.gen3Sensors},
                                  std::pair{&setup.gen3Charted, &earlier.gen3Charted}}) {
        for (const auto& entry : *declared) {
            if (!places.hasSensor(entry.first, entry.second)) {
                kept->push_back(entry);
            }
        }
    }
    return setup;
}

void applyDeclaredSetup(Board& board, const DeclaredSetup& setup) {
    const DeviceInfo* info = board.info();
    if (info == nullptr) {
        return;
    }
    // An empty name means none was declared, and must not wipe the one the board has.
    if (!setup.customName.isEmpty() && setup.customName != info->customName) {
        board.rename(setup.customName);
    }
    std::vector<Step> steps;
    if (Gen2Board* gen2 = board.gen2()) {
        applyGen2(*gen2, setup, steps);
    }
    if (Gen3Board* gen3 = board.gen3(); gen3 != nullptr && info->componentsOverview) {
        applyGen3(board, *gen3, Places(*info->componentsOverview), setup, steps);
    }
    board.notifySettings();
    // Comes after the storing, because each step compares against the stored values and would do
    // nothing without them.
    sendPaced(board, std::move(steps));
}

}  // namespace pravik
