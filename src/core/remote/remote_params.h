#pragma once

#include <QString>

#include <initializer_list>
#include <optional>

#include "inventory/sensor_kinds.h"
#include "inventory/series_info.h"
#include "remote/request_reader.h"

namespace pravik {
class Board;
class DeviceModel;
}  // namespace pravik

// How the methods read a request's members. Each reader refuses what it cannot take by throwing
// a Fault, which the dispatcher answers as an error, so each check is one line where it is made.
namespace pravik::remote {

// A request the handler cannot carry out.
struct Fault {
    int code;
    QString message;
};

[[noreturn]] void fault(int code, const QString& message);

// The member, or null when it is absent and not required.
const Json* member(const Json& params, const char* name, bool required);
std::optional<QString> textParam(const Json& params, const char* name, bool required,
                                 qsizetype maxLength);
std::optional<double> numberParam(const Json& params, const char* name, bool required, double min,
                                  double max);
// A member the method does not know is refused with the ones it does, as a misspelling is
// the likely cause.
void noOtherMembers(const Json& params, std::initializer_list<const char*> known);

// Whether the client's text names the board by what only it has: its port (as opened, or the
// stable name listBoards gives as "portName") or its ID.
bool namesBoardExactly(const Board& board, const QString& wanted);
// A board by its custom name, its ID or its port, as a client knows it.
Board& boardParam(DeviceModel& model, const Json& params);
// Refused while the board has not identified.
Generation generationOf(const Board& board);
// The refusal of a request to a board that has not identified.
[[noreturn]] void faultNotIdentified(const Board& board);

// "location" as given, empty for the base board; none when absent.
std::optional<QString> locationParam(const Json& params);
// The members for a protocol reader's generation-2 step, which has no "location".
Json withoutGen2Place(const Json& params, Generation generation);
// A series of the board: "location" (generation 3; the base board when absent) and "sensor".
SeriesKey seriesParam(const Board& board, const Json& params);

}  // namespace pravik::remote
