/*
 * Turns a board into the JSON object that clients receive. describe fills in the port, names and
 * identity, then adds an inventory built from the device info and a state built from the values
 * stored for the board's generation. Both parts split into a generation-2 and a generation-3 form
 * with different keys. A board without device info still yields an object, with nulls for its
 * identity and an empty inventory.
 */
#include "remote/board_state_json.h"

#include <QStringList>

#include <utility>

#include "board/board.h"
#include "board/board_series.h"
#include "board/gen2_board.h"
#include "board/gen3_board.h"
#include "board/safe_state.h"
#include "inventory/locations.h"
#include "inventory/series_info.h"
#include "protocol/operations.h"
#include "remote/remote_json.h"

namespace pravik::remote {

namespace {

// ---- Inventory -----------------------------------------------------------------------------

Json gen2Inventory(const DeviceInfo& info, Json pumps) {
    // Only the drivers and pump channels depend on this board. The sensors and series come from a
    // fixed table, so they are the same for each generation-2 board.
    Json out = Json::object();
    out["drivers"] = Json::array();
    // Missing components count as an empty list, so "drivers" is an empty array and not null. The
    // loop keeps the temporary list alive until it ends.
    for (const QString& driver : info.components.value_or(QStringList{})) {
        out["drivers"].push_back(utf8(driver));
    }
    out["pumpChannels"] = std::move(pumps);
    out["sensors"] = Json::array();
    out["series"] = Json::array();
    for (const auto& kind : gen2SensorKinds()) {
        out["sensors"].push_back(kind.name);
        // The default Location fits here because these sensors have no place of their own to name.
        out["series"].push_back(
            seriesWithMeaningJson(SeriesKey{Location(), SensorKey{kind.sensor}}));
    }
    return out;
}

Json gen3Inventory(const DeviceInfo& info, Json pumps, Json controls) {
    Json out = Json::object();
    out["pumps"] = std::move(pumps);
    out["controls"] = std::move(controls);
    out["valveSockets"] = Json::array();
    out["sensors"] = Json::array();
    out["series"] = Json::array();
    // Without an overview the three arrays above stay empty but present, while pumps and controls
    // are still filled, since the caller gathered them separately.
    if (info.componentsOverview) {
        for (const Location& socket : location::valveSockets(*info.componentsOverview)) {
            out["valveSockets"].push_back(utf8(socket.text()));
        }
        for (const auto& channel : location::sensorChannels(*info.componentsOverview)) {
            Json entry = Json::object();
            entry["location"] = utf8(channel.location.text());
            entry["sensors"] = Json::array();
            for (SensorType type : channel.sensors) {
                entry["sensors"].push_back(utf8(sensorName(type)));
                // "sensors" is grouped by channel and "series" is flat: a channel with two sensor
                // types adds one entry to the first and two to the second.
                out["series"].push_back(
                    seriesWithMeaningJson(SeriesKey{channel.location, SensorKey{type}}));
            }
            out["sensors"].push_back(std::move(entry));
        }
    }
    return out;
}

Json inventoryOf(const Board& board) {
    const DeviceInfo* info = board.info();
    // An unidentified board gives an object with no keys at all, so a reader cannot count on
    // "pumps" or "sensors" being there.
    if (info == nullptr) {
        return Json::object();
    }
    Json pumps = Json::array();
    Json controls = Json::array();
    // The safe state names every pump and control loop the hardware has.
    for (const SafeSwitch& which : safeState(board)) {
        if (which.kind == SafeSwitch::Kind::pump) {
            if (info->isGen3()) {
                pumps.push_back(utf8(which.location.text()));
            } else {
                // Generation-2 pumps are named by number, counted from 1 for clients: channel 0 is
                // listed as 1 and channel 3 as 4. Generation-3 pumps go by location text instead.
                pumps.push_back(which.channel + 1);
            }
        } else if (which.kind == SafeSwitch::Kind::control) {
            controls.push_back(utf8(which.location.text()));
        }
    }
    // The controls gathered above go only into the generation-3 form; the generation-2 one has no
    // key for them.
    if (!info->isGen3()) {
        return gen2Inventory(*info, std::move(pumps));
    }
    return gen3Inventory(*info, std::move(pumps), std::move(controls));
}

// ---- State ---------------------------------------------------------------------------------

Json gen3StateOf(const Board& board) {
    const Gen3State& state = board.gen3State();
    Json out = Json::object();
    // The keys are the same location texts that the inventory lists, so a client can look up a
    // pump, socket or control from there directly. An empty map still gives an empty object, not
    // null.
    out["pumps"] = Json::object();
    for (const auto& [location, channel] : state.channels) {
        out["pumps"][utf8(location.text())] = {
            {"voltage", channel.voltage},
            {"frequency", channel.frequency},
            {"shape", utf8(protocol::signalShapeName(channel.signalShape))},
            {"on", channel.on}};
    }
    out["valveSockets"] = Json::object();
    // All three flags are written whatever the socket is configured as; "type" tells which
    // configuration they belong to. The type name is put in lower case here, unlike "valveType" in
    // the generation-2 state.
    for (const auto& [location, socket] : state.sockets) {
        out["valveSockets"][utf8(location.text())] = {
            {"type", utf8(valveDriverTypeName(socket.configuredAs).toLower())},
            {"A", socket.monoA},
            {"B", socket.monoB},
            {"open", socket.biOpen}};
    }
    out["controls"] = Json::object();
    for (const auto& [location, control] : state.controls) {
        out["controls"][utf8(location.text())] = {
            {"type", utf8(protocol::controlTypeName(control.type))},
            {"target", control.target},
            {"kp", control.kp},
            {"ki", control.ki},
            {"kd", control.kd},
            {"hysteresis", control.hysteresis},
            {"on", control.enabled}};
    }
    out["sensorsOn"] = Json::array();
    for (const SeriesKey& series : seriesOn(board)) {
        out["sensorsOn"].push_back(seriesJson(series));
    }
    return out;
}

Json gen2StateOf(const Board& board) {
    const Gen2State& state = board.gen2State();
    const DeviceParameters& p = state.parameters;
    Json out = Json::object();
    // Null means that no value is known, which a client must keep apart from an array of zeros or
    // of pumps that are off.
    out["amplitudes"] = p.voltages ? Json(*p.voltages) : Json(nullptr);
    out["frequencies"] = p.frequencies ? Json(*p.frequencies) : Json(nullptr);
    out["pumpsOn"] = p.states ? Json(*p.states) : Json(nullptr);
    // Unlike the three values above, "shapes" is left out when unknown, and so are the valve keys
    // and "flowControlType" below. A client has to test for the key, not for null.
    if (p.signalShapes) {
        out["shapes"] = Json::array();
        for (SignalShape shape : *p.signalShapes) {
            out["shapes"].push_back(utf8(protocol::signalShapeName(shape)));
        }
    }
    if (state.valves) {
        // In the form setValveType takes.
        const ValveDriverType type = state.valves->selectedValveType;
        // With no valve type selected this is null, yet "valvesOpen" is still written, because the
        // valve state itself exists.
        out["valveType"] =
            type == ValveDriverType::none ? Json(nullptr) : Json(utf8(valveDriverTypeName(type)));
        out["valvesOpen"] = state.valves->valveStates;
    }
    // A generation-2 board's sensors are all on its base board: their names say it all.
    out["sensorsOn"] = Json::array();
    for (const SeriesKey& series : seriesOn(board)) {
        out["sensorsOn"].push_back(utf8(seriesInfo(series).sensorName));
    }
    const FlowControlSettings& flow = state.flowControl;
    if (flow.type) {
        out["flowControlType"] = utf8(protocol::controlTypeName(*flow.type));
    }
    return out;
}

Json stateOf(const Board& board) {
    // The board's generation object decides, not the device info. With neither object there is no
    // state to read, and the result is an empty object.
    if (board.gen3() != nullptr) {
        return gen3StateOf(board);
    }
    if (board.gen2() != nullptr) {
        return gen2StateOf(board);
    }
    return Json::object();
}

}  // namespace

Json describe(const Board& board) {
    const DeviceInfo* info = board.info();
    Json out = Json::object();
    out["port"] = utf8(board.port());
    out["portName"] = utf8(board.portDisplayName());
    out["name"] = utf8(board.displayName());
    // Null covers two cases: no device info yet, and info that carries no id.
    out["id"] = info != nullptr && info->deviceId ? Json(utf8(*info->deviceId)) : Json(nullptr);
    out["generation"] = info == nullptr ? Json(nullptr) : Json(info->isGen3() ? 3 : 2);
    out["firmware"] = info == nullptr ? Json(nullptr) : Json(utf8(info->firmwareVersion));
    // This can be false while "generation" and "firmware" are already filled in: having info is
    // not enough, it must also be complete.
    out["identified"] = info != nullptr && info->isFullyIdentified();
    out["inventory"] = inventoryOf(board);
    out["state"] = stateOf(board);
    return out;
}

}  // namespace pravik::remote
