#pragma once

#include <QString>

namespace pravik {

inline constexpr char kOrganizationName[] = "Corvane Ostrel GmbH";
inline constexpr char kApplicationName[] = "Corvane Pravik";

// The folder that holds the session file and the port event log. On Windows it follows the
// product's APPDATA rule; elsewhere the platform's per-user application data folder. It is not
// created here: the first writer that needs it creates it.
[[nodiscard]] QString storageDirectory();

// Joins a file name onto a folder the way the platform expects.
[[nodiscard]] QString storagePath(const QString& fileName);

// Creates the storage folder when missing; returns an error text, empty on success.
[[nodiscard]] QString ensureStorageDirectory();

}  // namespace pravik
