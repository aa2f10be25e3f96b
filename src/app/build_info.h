#pragma once

#include <QString>

namespace pravik::ui {

// The program's version, as its package names it: "2.0.0".
[[nodiscard]] QString programVersion();

// The revision of the sources the program was built from, as git describes it
// ("v2.0.0-3-g1a2b3c4", "1a2b3c4-dirty"), or "unknown" for a build outside a git checkout.
[[nodiscard]] QString sourceRevision();

// The version with the revision, as --version prints it after the program's name and the Settings
// page shows it: "2.0.0 (revision 1a2b3c4)". A report from a lab then says exactly which build
// it came from, even between two releases.
[[nodiscard]] QString versionWithRevision();

}  // namespace pravik::ui
