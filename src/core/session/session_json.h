#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <string>

#include "session/session_format.h"

// How the readers of the session file's parts look at its JSON, so that every part words a
// wrong member the same way. A missing member and null mean the same: the saver writes null for
// what the model did not have.
namespace pravik::session {

using ValueType = Json::value_t;

[[nodiscard]] QString typeName(const Json& value);
// A member's name the way a message quotes it.
[[nodiscard]] QString quoted(const std::string& name);
// "where must be expected, not found's type".
[[nodiscard]] QString wrongType(const QString& where, const char* expected, const Json& found);
// A list's element the way a message names it: "frequencies"[2].
[[nodiscard]] QString at(const char* list, std::size_t index);
// What a restore says of a saved board that is not an object.
[[nodiscard]] QString notASavedBoard(const Json& device);

// The member, or null when it is missing or null.
[[nodiscard]] const Json* member(const Json& object, const char* name);
// True only for a member that is the boolean true.
[[nodiscard]] bool isTrue(const Json& object, const char* name);

// Every JSON number counts where a decimal is expected: 100 written by hand is 100.0.
[[nodiscard]] std::optional<double> decimalOf(const Json& value);
// Whole numbers may be saved as decimals by other tools; the fraction is dropped toward zero.
[[nodiscard]] std::optional<int> integerOf(const Json& value);
// The text a value shows when printed: texts as they are, numbers in their JSON form.
[[nodiscard]] std::optional<QString> textForm(const Json& value);

// An optional member of one JSON kind: missing or null gives null, another kind an error.
[[nodiscard]] const Json* optionalArray(const Json& object, const char* name, QString& error);
[[nodiscard]] const Json* optionalObject(const Json& object, const char* name, QString& error);
[[nodiscard]] const Json* optionalString(const Json& object, const char* name, QString& error);

// Number members of generation-3 entries: default when missing, integers and decimals alike.
[[nodiscard]] bool readDecimal(const Json& entry, const char* name, double fallback, double& out,
                               QString& error);
[[nodiscard]] bool readInteger(const Json& entry, const char* name, int fallback, int& out,
                               QString& error);

}  // namespace pravik::session
