#pragma once

#include <QString>

namespace pravik::testing {

// A file or folder of the source tree (relative to its top, "examples/protocols"), or of
// tests/support. The tree's place is compiled into one small file of the test main alone, so the
// tests themselves compile the same in every checkout and a compiler cache serves them all.
[[nodiscard]] QString sourcePath(const QString& relative);
[[nodiscard]] QString testSupportPath(const QString& relative);

}  // namespace pravik::testing
