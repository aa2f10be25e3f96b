#pragma once

#include <QString>

namespace pravik {

inline constexpr char kOrganizationName[] = "Corvane Ostrel GmbH";
inline constexpr char kApplicationName[] = "Corvane Pravik";

// The folder that holds the session file and the port event log. On Windows it follows the
// product's APPDATA rule; elsewhere the platform's per-user application data folder. It is not
// created here: the first writer that needs it creates it.
[[nodiscard]] QString storageDirectory();

// Whether a path a user, a file or a client gave names a place below the current folder rather
// than from the root. A leading ':' is Qt's root of its compiled-in resources, which is no place
// on disk: taken as absolute, such a name went to whatever folder the program was started in.
[[nodiscard]] bool isRelativeFilePath(const QString& path);

// The file of that name in the storage folder (an absolute path stays as it is).
[[nodiscard]] QString storagePath(const QString& fileName);

// Creates the storage folder when missing; returns an error text, empty on success.
[[nodiscard]] QString ensureStorageDirectory();

}  // namespace pravik
