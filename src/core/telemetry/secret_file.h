#pragma once

#include <QString>

#include <optional>

// A secret kept in a file of the storage folder that only its owner may read, as the remote token
// is: never in the preferences store, never logged. The file is opened without following links;
// a link or anything but a regular file in its place is refused with a message, never changed.
namespace pravik::telemetry {

inline constexpr char kPasswordFileName[] = "mqtt-password";

// The broker password's file in folder (the storage folder when empty).
[[nodiscard]] QString passwordPath(const QString& folder = {});

// The file's text without its last line break; empty when there is no file. None with why when
// the file is there but cannot be used.
[[nodiscard]] std::optional<QString> readSecret(const QString& path, QString* why);
// Replaces the file through one written beside it, created owner-only; an empty secret removes
// the file.
[[nodiscard]] bool writeSecret(const QString& path, const QString& secret, QString* why);

}  // namespace pravik::telemetry
