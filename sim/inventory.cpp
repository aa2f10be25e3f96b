/*
 * Turns the text block in which a board lists its plugged-in hardware into an Inventory. The
 * parser walks the block line by line, stores the trimmed text, and lets patterns decide whether a
 * line describes the base, a scale, a switch or a sense board; small helpers turn letter codes
 * into enumerators. The first failure ends the parse with a reason instead of a partial result.
 * The demo inventory goes through the same parser and so obeys the same rules.
 */
#include "sim/inventory.h"

#include <algorithm>
#include <regex>

namespace pravik::sim {

namespace {

std::string trimmed(std::string_view text) {
    const auto* ws = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(ws);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(ws);
    return std::string(text.substr(first, last - first + 1));
}

// Empty parts are kept, so positions still match channel numbers: "a||b" gives three parts, and an
// empty text gives one empty part. For the last part pos is npos, and substr cuts the oversized
// length at the end of the text.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const auto pos = text.find(separator, start);
        parts.push_back(text.substr(start, pos - start));
        if (pos == std::string::npos) {
            return parts;
        }
        start = pos + 1;
    }
}

// An unknown code, "n" included, becomes None. The base line drops such entries, while a scale
// board keeps them as channels without a driver.
Driver driverFromCode(const std::string& code) {
    if (code == "L") {
        return Driver::Mini;
    }
    if (code == "H") {
        return Driver::Max;
    }
    if (code == "D") {
        return Driver::Std;
    }
    return Driver::None;
}

// Case matters: "V" is flow while "v" is VOC.
std::optional<Sensor> sensorFromCode(const std::string& code) {
    if (code == "V") {
        return Sensor::Flow;
    }
    if (code == "p") {
        return Sensor::Pressure;
    }
    if (code == "G") {
        return Sensor::Gas;
    }
    if (code == "A") {
        return Sensor::Analog;
    }
    if (code == "C") {
        return Sensor::Co2;
    }
    if (code == "v") {
        return Sensor::Voc;
    }
    return std::nullopt;
}

// Unknown codes are skipped and repeats dropped, so a sensor appears at most once, in order of
// first mention.
std::vector<Sensor> sensorsFromCodes(const std::vector<std::string>& codes) {
    std::vector<Sensor> sensors;
    for (const auto& code : codes) {
        const auto sensor = sensorFromCode(trimmed(code));
        if (sensor && !hasSensor(sensors, *sensor)) {
            sensors.push_back(*sensor);
        }
    }
    return sensors;
}

}  // namespace

bool hasSensor(const std::vector<Sensor>& sensors, Sensor sensor) {
    return std::find(sensors.begin(), sensors.end(), sensor) != sensors.end();
}

std::optional<Inventory> parseInventory(std::string_view text, std::string* error) {
    const auto fail = [error](std::string reason) -> std::optional<Inventory> {
        if (error != nullptr) {
            *error = std::move(reason);
        }
        return std::nullopt;
    };
    // Board, channel and socket numbers are single digits: commands write them together without
    // a separator ("SC12P" is board 1, channel 2), so a two-digit board could not be addressed.
    static const std::regex extsPattern(R"(^OK:\s*EXTs=(\d+))");
    // The colon after the name is optional, so "Base: Drivers=" and "SC1 Drivers=" both match. The
    // driver list ends at the first comma; what follows "Sensors=" is the sensor field.
    static const std::regex driversPattern(R"(^(\w+):?\s*Drivers=([^,]*),\s*Sensors=(.*)$)");
    static const std::regex switchPattern(R"(^SW(\d)\s*Sockets=(.+)$)");
    static const std::regex sensePattern(R"(^SE(\d)\s*Sensors=(.+)$)");
    static const std::regex scaleName(R"(^SC(\d)$)");

    Inventory inventory;
    bool haveBase = false;
    std::string::size_type start = 0;
    const std::string all(text);
    // With <= the empty piece after a final newline is visited too and skipped as blank; start
    // then lies past the end and the loop stops.
    while (start <= all.size()) {
        auto end = all.find('\n', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        auto line = trimmed(std::string_view(all).substr(start, end - start));
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        // Must be read before the line is stored below, because the list is not empty after that.
        const bool first = inventory.lines.empty();
        if (!inventory.lines.empty() && inventory.lines.back() == "OK: END") {
            return fail("text after \"OK: END\": " + line);
        }
        inventory.lines.push_back(line);
        std::smatch match;
        // The pattern is anchored only at the start, and its number is not compared with the
        // boards that follow.
        if (std::regex_search(line, match, extsPattern)) {
            if (!first) {
                return fail("\"OK: EXTs=\" must only be the first line");
            }
            continue;
        }
        if (first) {
            return fail("the first line must start with \"OK: EXTs=\"");
        }
        if (line == "OK: END") {
            continue;
        }
        if (std::regex_match(line, match, switchPattern)) {
            std::vector<bool> sockets;
            for (const auto& entry : split(match[2].str(), '|')) {
                // Anything but "1" is an unoccupied socket. It keeps its place in the list, so
                // later sockets keep their numbers.
                sockets.push_back(trimmed(entry) == "1");
            }
            inventory.switchBoards[std::stoi(match[1].str())] = sockets;
        } else if (std::regex_match(line, match, sensePattern)) {
            std::vector<std::vector<Sensor>> channels;
            for (const auto& entry : split(match[2].str(), '|')) {
                // In the demo block "C|v|V,p" becomes three channels: CO2 and analog, VOC and
                // analog, then flow, pressure and analog.
                auto sensors = trimmed(entry) == "n" ? std::vector<Sensor>{}
                                                     : sensorsFromCodes(split(entry, ','));
                // Every sense channel carries an analog input besides what it reports.
                if (!hasSensor(sensors, Sensor::Analog)) {
                    sensors.push_back(Sensor::Analog);
                }
                channels.push_back(std::move(sensors));
            }
            inventory.senseBoards[std::stoi(match[1].str())] = std::move(channels);
        } else if (std::regex_match(line, match, driversPattern)) {
            const auto name = match[1].str();
            const auto drivers = split(trimmed(match[2].str()), '|');
            const auto sensorField = trimmed(match[3].str());
            std::smatch scale;
            if (name == "Base" || name == "base" || name == "BASE") {
                inventory.baseDrivers.clear();
                for (const auto& code : drivers) {
                    const auto driver = driverFromCode(code);
                    if (driver != Driver::None) {
                        inventory.baseDrivers.push_back(driver);
                    }
                }
                inventory.baseSensors = sensorField == "n"
                                            ? std::vector<Sensor>{}
                                            : sensorsFromCodes(split(sensorField, '|'));
                haveBase = true;
            } else if (std::regex_match(name, scale, scaleName)) {
                const auto sensorEntries = split(sensorField, '|');
                std::vector<ScaleChannel> channels;
                // The driver list sets the number of channels. Channels beyond the end of the
                // sensor list get no sensors, and surplus sensor entries are ignored. "L|H|D|n"
                // with "V|p|n|n" gives four channels, the last with neither driver nor sensor.
                for (std::size_t i = 0; i < drivers.size(); ++i) {
                    ScaleChannel channel{driverFromCode(drivers[i]), {}};
                    if (i < sensorEntries.size() && sensorEntries[i] != "n") {
                        channel.sensors = sensorsFromCodes({sensorEntries[i]});
                    }
                    channels.push_back(std::move(channel));
                }
                inventory.scaleBoards[std::stoi(scale[1].str())] = std::move(channels);
            } else {
                return fail("unknown board name: " + name);
            }
        } else {
            return fail("line not understood: " + line);
        }
    }
    if (inventory.lines.empty()) {
        return fail("empty inventory");
    }
    // Catches a block that was cut off, which the loop above cannot tell from a complete one.
    if (inventory.lines.back() != "OK: END") {
        return fail("the last line must be \"OK: END\"");
    }
    if (!haveBase) {
        return fail("no base line");
    }
    return inventory;
}

const Inventory& demoInventory() {
    // Parsed once, on the first call. The result is dereferenced without a check, so any edit to
    // this text must keep it a valid block.
    static const Inventory inventory = *parseInventory(
        "OK: EXTs=3\n"
        "Base: Drivers=L|H, Sensors=V|p\n"
        "SC1 Drivers=L|H|D|n,Sensors=V|p|n|n\n"
        "SW1 Sockets=1|1|1|1\n"
        "SE1 Sensors=C|v|V,p\n"
        "OK: END\n",
        nullptr);
    return inventory;
}

}  // namespace pravik::sim
