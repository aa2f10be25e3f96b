#pragma once

#include <QString>

namespace pravik {

// Names of extension boards as the user sees them, from their inventory keys.
struct BoardTerminology {
    // "sc2" -> "Scale Extension  2" (two blanks before the number, as the boards' manuals print).
    [[nodiscard]] static QString displayName(const QString& boardKey);
    // "sc2" -> "SC2"; anything else in upper case.
    [[nodiscard]] static QString displayLabel(const QString& boardKey);
};

}  // namespace pravik
