/*
 * Turns what the program knows of a board into the compact JSON texts of its topics. The info and
 * state payloads are built as ordered JSON values, whose keys keep the order they are set in, and
 * boardJson() makes bytes of them; the payload for a board that is gone is a fixed text.
 * Enumerations go in as codes or names, not as internal numbers. The board is read and not
 * changed, and nothing is kept between calls.
 */
#include "telemetry/board_payloads.h"

#include <nlohmann/json.hpp>

#include "board/board.h"
#include "inventory/components_overview.h"
#include "inventory/vocabulary.h"

namespace pravik::telemetry {

namespace {

using Json = nlohmann::ordered_json;

std::string boardText(const QString& text) {
    return text.toStdString();
}

// An indent of -1 gives a single line. With the replace handler, bytes that are not valid UTF-8
// become U+FFFD; the default handler would throw instead.
QByteArray boardJson(const Json& json) {
    const std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Starts as an array, so an empty set comes out as [] and not as null, which an untouched Json
// value would give.
Json sensorCodes(const OrderedSet<SensorType>& sensors) {
    Json list = Json::array();
    for (const SensorType sensor : sensors) {
        list.push_back(boardText(sensorCode(sensor)));
    }
    return list;
}

Json inventory(const ComponentsOverview& overview) {
    Json json;
    Json drivers = Json::array();
    for (const DriverType driver : overview.mainboard.drivers) {
        drivers.push_back(boardText(driverCode(driver)));
    }
    json["base"] = {{"drivers", drivers}, {"sensors", sensorCodes(overview.mainboard.sensors)}};
    Json scale = Json::object();
    for (const auto& [key, board] : overview.scaleBoards) {
        Json channels = Json::array();
        for (const ChannelComponents& channel : board.channels) {
            channels.push_back({{"driver", boardText(driverCode(channel.driver))},
                                {"sensors", sensorCodes(channel.sensors)}});
        }
        // Channels carry no number here: the place in the array tells them apart, so a channel
        // without sensors still takes up an entry.
        scale[boardText(key)] = channels;
    }
    json["scale"] = scale;
    Json switches = Json::object();
    for (const auto& [key, board] : overview.switchBoards) {
        switches[boardText(key)] = board.sockets;
    }
    json["switch"] = switches;
    Json sense = Json::object();
    for (const auto& [key, board] : overview.senseBoards) {
        Json channels = Json::array();
        for (const SensorBoardChannel& channel : board.channels) {
            channels.push_back(sensorCodes(channel.sensors));
        }
        sense[boardText(key)] = channels;
    }
    json["sense"] = sense;
    return json;
}

}  // namespace

// An ID that is present but empty counts as no ID, so the key falls back to the port.
QString boardKey(const Board& board) {
    const DeviceInfo* info = board.info();
    return info != nullptr && info->deviceId && !info->deviceId->isEmpty() ? *info->deviceId
                                                                           : board.port();
}

QByteArray boardInfoPayload(const Board& board) {
    Json json;
    const DeviceInfo* info = board.info();
    json["id"] = info != nullptr && info->deviceId ? boardText(*info->deviceId) : std::string();
    json["port"] = boardText(board.port());
    json["name"] = boardText(board.displayName());
    // Without a device type the generation is null, and type, firmware and inventory are left out
    // altogether.
    if (info == nullptr || info->deviceType.isEmpty()) {
        json["generation"] = nullptr;
        return boardJson(json);
    }
    json["generation"] = info->isGen3() ? 3 : 2;
    json["type"] = boardText(info->deviceType);
    json["firmware"] = boardText(info->firmwareVersion);
    // The detailed overview wins over the plain list of component codes, which gives an object
    // with drivers alone; with neither, inventory is null.
    if (info->componentsOverview) {
        json["inventory"] = inventory(*info->componentsOverview);
    } else if (info->components) {
        Json modules = Json::array();
        for (const QString& code : *info->components) {
            modules.push_back(boardText(code));
        }
        json["inventory"] = {{"drivers", modules}};
    } else {
        json["inventory"] = nullptr;
    }
    return boardJson(json);
}

// Gen 3 parts are objects keyed by location, Gen 2 pumps and valves are arrays by index. A board
// that is not Gen 3 and has no device info gives connected alone.
QByteArray boardStatePayload(const Board& board) {
    Json json;
    json["connected"] = true;
    if (board.isGen3()) {
        const Gen3State& state = board.gen3State();
        Json pumps = Json::object();
        for (const auto& [location, channel] : state.channels) {
            pumps[boardText(location.text())] = {{"on", channel.on},
                                                 {"voltage", channel.voltage},
                                                 {"frequency", channel.frequency},
                                                 {"shape", code(channel.signalShape)}};
        }
        json["pumps"] = pumps;
        Json valves = Json::object();
        for (const auto& [location, socket] : state.sockets) {
            valves[boardText(location.text())] = {
                {"type", boardText(valveDriverTypeName(socket.configuredAs))},
                {"a", socket.monoA},
                {"b", socket.monoB},
                {"open", socket.biOpen}};
        }
        json["valves"] = valves;
        Json loops = Json::object();
        for (const auto& [location, loop] : state.controls) {
            loops[boardText(location.text())] = {{"on", loop.enabled},
                                                 {"type", code(loop.type)},
                                                 {"target", loop.target},
                                                 {"unit", controlTargetUnit(loop.type)}};
        }
        json["loops"] = loops;
    } else if (board.info() != nullptr) {
        const Gen2State& state = board.gen2State();
        Json pumps = Json::array();
        const DeviceParameters& parameters = state.parameters;
        // The on/off states set how many pumps are listed; without them the array is empty. With
        // four states and three voltages, the fourth pump has on but no voltage.
        const std::size_t count = parameters.states ? parameters.states->size() : 0;
        for (std::size_t i = 0; i < count; ++i) {
            Json pump;
            pump["on"] = bool((*parameters.states)[i]);
            if (parameters.voltages && i < parameters.voltages->size()) {
                pump["voltage"] = (*parameters.voltages)[i];
            }
            pumps.push_back(pump);
        }
        json["pumps"] = pumps;
        Json valves = Json::array();
        if (state.valves) {
            for (const bool open : state.valves->valveStates) {
                valves.push_back(open);
            }
        }
        json["valves"] = valves;
        const FlowControlSettings& flow = state.flowControl;
        // An unset control type counts as none and an unset target is sent as null, so the three
        // keys are there in any case. Here loops is one object for the whole board, not one per
        // location.
        const ControlType type = flow.type.value_or(ControlType::none);
        json["loops"] = {{"type", code(type)},
                         {"target", flow.targetFlowRate ? Json(*flow.targetFlowRate) : Json()},
                         {"unit", controlTargetUnit(type)}};
    }
    return boardJson(json);
}

QByteArray goneStatePayload() {
    return QByteArrayLiteral("{\"connected\":false}");
}

}  // namespace pravik::telemetry
