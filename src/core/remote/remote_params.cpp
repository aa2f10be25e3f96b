/*
 * Reads and checks the members of a request's parameters and finds the board and series they name.
 * The text and number readers build on member(), which settles whether a value is there, while
 * seriesParam picks the rules by the board's generation. A failed check throws through fault(), so
 * a caller that gets a value back has one that passed, and a required one can be dereferenced at
 * once. No state is kept here; boards come from the model handed in.
 */
#include "remote/remote_params.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

#include "board/board.h"
#include "inventory/locations.h"
#include "model/device_model.h"
#include "util/text.h"

namespace pravik::remote {

namespace {

// A generation-2 board has one place, which the interface names "" wherever it gives a series
// (listLimits, alarms, readings, the inventory's series), so "" is taken back; any other place
// is refused.
void gen2PlaceParam(const Json& params) {
    if (const auto location = locationParam(params); location && !location->isEmpty()) {
        fault(code::invalidParams,
              QStringLiteral("a generation-2 board has no places: give \"location\" as \"\" or "
                             "not at all, not %1")
                  .arg(quoted(*location)));
    }
}

// Being noreturn, it lets the callers use the looked-up kind right after their check without
// another branch.
[[noreturn]] void unknownSensor(const QString& sensor, const QStringList& names) {
    fault(code::invalidParams, QStringLiteral("\"sensor\" %1 is not one of %2")
                                   .arg(quoted(sensor), names.join(QStringLiteral(", "))));
}

SeriesKey gen2SeriesParam(const Json& params, const QString& sensor) {
    gen2PlaceParam(params);
    const auto kind = gen2SensorFromName(sensor);
    if (!kind) {
        QStringList names;
        for (const auto& k : gen2SensorKinds()) {
            names << QString::fromUtf8(k.name);
        }
        unknownSensor(sensor, names);
    }
    // The place is always the default Location, so a request with "" and one without the member
    // give the same key.
    return SeriesKey{Location(), SensorKey{*kind}};
}

// The sensor must be one the board's inventory has at that place.
SeriesKey gen3SeriesParam(const Board& board, const Json& params, const QString& sensor) {
    // Two refusals are kept apart: a name that is no known sensor is an invalid parameter, while a
    // known sensor this board lacks is refused further down.
    const Gen3SensorKind* kind = gen3SensorKindByName(sensor);
    if (kind == nullptr) {
        QStringList names;
        for (const auto& k : gen3SensorKinds()) {
            names << QString::fromUtf8(k.name);
        }
        unknownSensor(sensor, names);
    }
    const Location location(locationParam(params).value_or(QString()));
    // board.info() is used unchecked, so the caller must have gone through generationOf first. A
    // board without a components overview has no sensors to match, and the request is refused.
    const ComponentsOverview* overview =
        board.info()->componentsOverview ? &*board.info()->componentsOverview : nullptr;
    bool present = false;
    if (overview != nullptr) {
        for (const auto& channel : location::sensorChannels(*overview)) {
            // Place and sensor must match in the same channel; the sensor at another place does
            // not count.
            present =
                present || (channel.location == location && channel.sensors.contains(kind->type));
        }
    }
    if (!present) {
        fault(code::refused, QStringLiteral("the board has no %1 sensor at %2")
                                 .arg(sensor, location.isBase() ? QStringLiteral("the base board")
                                                                : quoted(location.text())));
    }
    return SeriesKey{location, SensorKey{kind->type}};
}

}  // namespace

// The message is what the client reads, since callMethod sends it on unchanged.
void fault(int code, const QString& message) {
    throw Fault{code, message};
}

// ---- Members -------------------------------------------------------------------------------

const Json* member(const Json& params, const char* name, bool required) {
    // A member given as null counts as present, so it meets the type check of its reader and is
    // refused, even where the member is optional. The returned pointer leads into params and must
    // not outlive it.
    const auto it = params.find(name);
    if (it == params.end()) {
        if (required) {
            fault(code::invalidParams,
                  QStringLiteral("%1 is missing").arg(quoted(QString::fromLatin1(name))));
        }
        return nullptr;
    }
    return &*it;
}

std::optional<QString> textParam(const Json& params, const char* name, bool required,
                                 qsizetype maxLength) {
    const Json* value = member(params, name, required);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        fault(code::invalidParams,
              QStringLiteral("%1 must be a text").arg(quoted(QString::fromLatin1(name))));
    }
    QString text = QString::fromStdString(value->get_ref<const std::string&>());
    // An empty text is refused like one that is too long, so a text returned from here has at
    // least one character.
    if (text.isEmpty() || text.size() > maxLength) {
        fault(code::invalidParams, QStringLiteral("%1 must be 1 to %2 characters")
                                       .arg(quoted(QString::fromLatin1(name)))
                                       .arg(maxLength));
    }
    return text;
}

std::optional<double> numberParam(const Json& params, const char* name, bool required, double min,
                                  double max) {
    const Json* value = member(params, name, required);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Anything but a number becomes NaN, so the one finite test refuses both. The bounds
    // themselves are allowed: with 1 to 50000, 50000 passes and 0 does not.
    const double number = value->is_number() ? value->get<double>() : std::nan("");
    if (!std::isfinite(number) || number < min || number > max) {
        fault(code::invalidParams, QStringLiteral("%1 must be a number from %2 to %3")
                                       .arg(quoted(QString::fromLatin1(name)))
                                       .arg(min)
                                       .arg(max));
    }
    return number;
}

// Keeps a misspelt optional member from being ignored: "maxPoint" sent to history would otherwise
// quietly give the default count. The first unknown member ends the check.
void noOtherMembers(const Json& params, std::initializer_list<const char*> known) {
    for (const auto& item : params.items()) {
        const std::string& key = item.key();
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; })) {
            QStringList names;
            for (const char* name : known) {
                names << QString::fromLatin1(name);
            }
            fault(code::invalidParams,
                  QStringLiteral("unknown member %1 (%2)")
                      .arg(quoted(QString::fromStdString(key)),
                           names.isEmpty() ? QStringLiteral("the method takes none")
                                           : QStringLiteral("the members are ") +
                                                 names.join(QStringLiteral(", "))));
        }
    }
}

// ---- Boards and series ---------------------------------------------------------------------

bool namesBoardExactly(const Board& board, const QString& wanted) {
    // info is null until the board has identified, so until then only the port or its display name
    // can match.
    const DeviceInfo* info = board.info();
    return board.port() == wanted || board.portDisplayName() == wanted ||
           (info != nullptr && info->deviceId == wanted);
}

Board& boardParam(DeviceModel& model, const Json& params) {
    const QString wanted = *textParam(params, "board", true, 4096);
    // Name matches are only collected during the loop, because a later board may still match
    // exactly, and an exact match wins over any display name.
    std::vector<Board*> byName;
    for (Board* board : model.boards()) {
        const DeviceInfo* info = board->info();
        if (namesBoardExactly(*board, wanted)) {
            return *board;
        }
        if (info != nullptr && displayNameFor(info) == wanted) {
            byName.push_back(board);
        }
    }
    if (byName.size() == 1) {
        return *byName.front();
    }
    if (byName.empty()) {
        fault(code::noBoard, QStringLiteral("no board named %1").arg(quoted(wanted)));
    }
    // Two or more boards share the name. The request is refused instead of taking the first, which
    // could act on the wrong board.
    fault(code::noBoard, QStringLiteral("%1 boards are named %2; name one by its ID or port")
                             .arg(byName.size())
                             .arg(quoted(wanted)));
}

Generation generationOf(const Board& board) {
    const DeviceInfo* info = board.info();
    // Both the device info and the facet of its generation must be there. After this returns,
    // callers may rely on board.info() and on that facet.
    if (info == nullptr || (info->isGen3() ? board.gen3() == nullptr : board.gen2() == nullptr)) {
        faultNotIdentified(board);
    }
    return info->generation();
}

void faultNotIdentified(const Board& board) {
    fault(code::refused,
          QStringLiteral("board %1 has not identified yet").arg(quoted(board.port())));
}

std::optional<QString> locationParam(const Json& params) {
    // textParam cannot be used here because it refuses "", which is a valid place. The contains
    // test must come before the lookup: operator[] on a const object requires the key to exist.
    if (!params.contains("location")) {
        return std::nullopt;
    }
    const Json& value = params["location"];
    if (!value.is_string() || value.get_ref<const std::string&>().size() > 16) {
        fault(code::invalidParams,
              QStringLiteral("\"location\" must be a text of at most 16 characters"));
    }
    return QString::fromStdString(value.get_ref<const std::string&>());
}

Json withoutGen2Place(const Json& params, Generation generation) {
    if (generation != Generation::gen2 || !params.contains("location")) {
        return params;
    }
    // Checked before the member is removed, so a real place is refused and not silently lost. The
    // caller's params stay as they are; only the copy changes.
    gen2PlaceParam(params);
    Json out = params;
    out.erase("location");
    return out;
}

SeriesKey seriesParam(const Board& board, const Json& params) {
    // Comes first so that an unidentified board is reported as such before its sensor is looked
    // at, and so that the generation 3 path can use board.info() without a test.
    const Generation generation = generationOf(board);
    const QString sensor = *textParam(params, "sensor", true, 64);
    if (generation == Generation::gen2) {
        return gen2SeriesParam(params, sensor);
    }
    return gen3SeriesParam(board, params, sensor);
}

}  // namespace pravik::remote
