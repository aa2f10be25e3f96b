#pragma once

#include <QString>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "board/board.h"
#include "board/command_source.h"
#include "board/gen2_board.h"
#include "board/gen3_board.h"
#include "inventory/sensor_kinds.h"
#include "model/device_model.h"

namespace pravik::testing {

// A change made to a board by someone other than the page (an alarm, a remote client, a
// protocol...), for tests that check the page shows it and its next click means what it shows:
// who made it, counted as which source, what it does, and whether it leaves the thing on.
struct ChangeFromElsewhere {
    const char* who;
    CommandSource source;
    std::function<void()> act;
    bool on;
};

// The board open on a port and its generation's operations, for tests that drive a board they set
// up themselves. A missing board or facet means the test's set-up is broken (the port never opened
// or never identified as that generation): it throws, which fails that one test naming the port
// instead of crashing the whole run on a null pointer. Header-only and free of the test framework,
// so the benchmarks can use it too.

inline const Board& boardOf(const DeviceModel& model, const QString& port) {
    const Board* board = model.find(port);
    if (board == nullptr) {
        throw std::logic_error("no board is open on " + port.toStdString());
    }
    return *board;
}

inline Board& boardOf(DeviceModel& model, const QString& port) {
    return const_cast<Board&>(boardOf(std::as_const(model), port));
}

inline const Gen2Board& gen2Of(const DeviceModel& model, const QString& port) {
    const Gen2Board* gen2 = boardOf(model, port).gen2();
    if (gen2 == nullptr) {
        throw std::logic_error("the board on " + port.toStdString() +
                               " did not identify as generation 2");
    }
    return *gen2;
}

inline Gen2Board& gen2Of(DeviceModel& model, const QString& port) {
    return const_cast<Gen2Board&>(gen2Of(std::as_const(model), port));
}

inline const Gen3Board& gen3Of(const DeviceModel& model, const QString& port) {
    const Gen3Board* gen3 = boardOf(model, port).gen3();
    if (gen3 == nullptr) {
        throw std::logic_error("the board on " + port.toStdString() +
                               " did not identify as generation 3");
    }
    return *gen3;
}

inline Gen3Board& gen3Of(DeviceModel& model, const QString& port) {
    return const_cast<Gen3Board&>(gen3Of(std::as_const(model), port));
}

// The value line a generation-2 board sends for the named sensor carrying text ("p=0.5\r\n").
inline QByteArray gen2ValueLine(const QString& sensor, std::string_view text) {
    const Gen2SensorKind* kind = gen2SensorKind(sensor);
    if (kind == nullptr) {
        throw std::logic_error("no generation-2 sensor is called " + sensor.toStdString());
    }
    return QByteArray(kind->linePrefix) +
           QByteArray(text.data(), static_cast<qsizetype>(text.size())) + "\r\n";
}

inline QByteArray gen2ValueLine(Gen2Sensor sensor, std::string_view text) {
    return gen2ValueLine(sensorName(sensor), text);
}

// Whether the serial log of the board on port holds the text; false when no board is open there.
inline bool serialLogHolds(const DeviceModel& model, const QString& port, const QString& text) {
    const Board* board = model.find(port);
    if (board == nullptr) {
        return false;
    }
    for (const auto& entry : board->serialLog()) {
        if (entry.message == text) {
            return true;
        }
    }
    return false;
}

}  // namespace pravik::testing
