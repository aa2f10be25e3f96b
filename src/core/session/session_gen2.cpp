/*
 * Decodes a saved generation-2 board into a Gen2Config through five steps, each taking its own
 * part of the board's object. The steps share one config and one error text, and the first to fail
 * ends the decoding, so a partly filled config is never returned. A member that yields neither a
 * value nor an error leaves its part of the config at the defaults. Lists are checked against the
 * board's sizes where a surplus entry would have no place to go.
 */
#include "session/session_format.h"

#include <utility>

#include "session/session_json.h"
#include "util/text.h"

namespace pravik::session {

namespace {

// Each step reads one member of a saved generation-2 board into config; false, with error set,
// when the member cannot be read.

bool readFrequencies(const Json& device, Gen2Config& config, QString& error) {
    if (const Json* list = optionalArray(device, "frequencies", error)) {
        // A shorter list is fine: two elements give two frequencies. Only a fourth element is
        // refused.
        if (list->size() > static_cast<std::size_t>(kGen2FrequencyGroups)) {
            error =
                QStringLiteral("\"frequencies\" has %1 elements, the board has %2 frequency groups")
                    .arg(list->size())
                    .arg(kGen2FrequencyGroups);
            return false;
        }
        for (std::size_t i = 0; i < list->size(); ++i) {
            const auto number = decimalOf((*list)[i]);
            if (!number) {
                error = wrongType(at("frequencies", i), "a number", (*list)[i]);
                return false;
            }
            config.frequencies.push_back(*number);
        }
    }
    // Reached with or without a list; the error text alone tells a member that is absent from one
    // that could not be read.
    return error.isEmpty();
}

bool readSignalShapes(const Json& device, Gen2Config& config, QString& error) {
    if (const Json* list = optionalArray(device, "signalShapes", error)) {
        for (const Json& element : *list) {
            // An element that is no whole number becomes 0 instead of failing the board, so the
            // shapes after it keep their positions.
            config.signalShapes.push_back(signalShapeNumber(element));
        }
    }
    return error.isEmpty();
}

// "voltages" and "states" are parallel lists: only the voltages of channels saved on are kept.
bool readVoltagesOn(const Json& device, Gen2Config& config, QString& error) {
    const Json* voltages = optionalArray(device, "voltages", error);
    // Skipped after an error in "voltages", so that the first error is the one reported.
    const Json* states = error.isEmpty() ? optionalArray(device, "states", error) : nullptr;
    if (!error.isEmpty()) {
        return false;
    }
    if (states != nullptr) {
        // All states are checked here, including those beyond the voltages, so that the
        // get<bool>() below cannot throw.
        for (std::size_t i = 0; i < states->size(); ++i) {
            if (!(*states)[i].is_boolean()) {
                error = wrongType(at("states", i), "true or false", (*states)[i]);
                return false;
            }
        }
    }
    if (voltages != nullptr) {
        for (std::size_t i = 0; i < voltages->size(); ++i) {
            // Read before the channel's state is looked at, so a voltage that is no number fails
            // the board even on a channel saved off.
            const auto number = decimalOf((*voltages)[i]);
            if (!number) {
                error = wrongType(at("voltages", i), "a number", (*voltages)[i]);
                return false;
            }
            // A channel without a saved state counts as off. Voltages [50, 80.5, 120] with states
            // [true, false] keep only channel 0 at 50.
            const bool on = states != nullptr && i < states->size() && (*states)[i].get<bool>();
            if (!on) {
                continue;
            }
            // Comes after the test for on, so surplus entries are harmless while off: index 6
            // fails only when it is switched on.
            if (i >= static_cast<std::size_t>(kGen2Channels)) {
                error = QStringLiteral("%1 is switched on, the board has %2 channels")
                            .arg(at("voltages", i))
                            .arg(kGen2Channels);
                return false;
            }
            config.voltagesOn.emplace_back(static_cast<int>(i), *number);
        }
    }
    return true;
}

bool readValveSettings(const Json& device, Gen2Config& config, QString& error) {
    if (const Json* valves = optionalObject(device, "valveSettings", error)) {
        // Set even for an empty object, so that saved settings without content differ from no
        // settings at all.
        config.hasValveSettings = true;
        if (const Json* type = optionalString(*valves, "valveType", error)) {
            config.valveType = fromUtf8(type->get_ref<const std::string&>());
        }
        // Checked before "valveStates" is read, so an error in the type is reported by itself.
        if (!error.isEmpty()) {
            return false;
        }
        if (const Json* list = optionalArray(*valves, "valveStates", error)) {
            if (list->size() > static_cast<std::size_t>(kGen2Valves)) {
                error = QStringLiteral("\"valveStates\" has %1 elements, the board has %2 valves")
                            .arg(list->size())
                            .arg(kGen2Valves);
                return false;
            }
            for (std::size_t i = 0; i < list->size(); ++i) {
                if (!(*list)[i].is_boolean()) {
                    error = wrongType(at("valveStates", i), "true or false", (*list)[i]);
                    return false;
                }
                config.valveStates.push_back((*list)[i].get<bool>());
            }
        }
    }
    return error.isEmpty();
}

bool readSensorChoices(const Json& device, Gen2Config& config, QString& error) {
    if (const Json* sensors = optionalObject(device, "sensors", error)) {
        // Names are taken as they stand, in file order, since ordered_json keeps the order of
        // members; only the values are checked.
        for (const auto& [name, value] : sensors->items()) {
            if (!value.is_boolean()) {
                error = wrongType(QStringLiteral("\"sensors\" entry ") + quoted(name),
                                  "true or false", value);
                return false;
            }
            config.sensors.emplace_back(fromUtf8(name), value.get<bool>());
        }
    }
    return error.isEmpty();
}

}  // namespace

int signalShapeNumber(const Json& value) {
    const auto text = textForm(value);
    if (!text) {
        return 0;
    }
    bool ok = false;
    // The text "2" gives 2, while "2.5", a word or a number too large for int gives 0.
    const int number = text->toInt(&ok);
    return ok ? number : 0;
}

Decoded<Gen2Config> decodeGen2Config(const Json& device) {
    using Result = Decoded<Gen2Config>;
    if (!device.is_object()) {
        return Result::failure(notASavedBoard(device));
    }
    Gen2Config config;
    QString error;
    // The chain stops at the first step that returns false, so this order decides which error is
    // reported when several members are wrong.
    if (!readFrequencies(device, config, error) || !readSignalShapes(device, config, error) ||
        !readVoltagesOn(device, config, error) || !readValveSettings(device, config, error) ||
        !readSensorChoices(device, config, error)) {
        return Result::failure(error);
    }
    return Result{std::move(config), {}};
}

}  // namespace pravik::session
