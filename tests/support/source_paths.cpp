/*
 * Joins relative paths onto folders fixed at compile time, without checking that the result
 * exists.
 */
#include "support/source_paths.h"

#include <QDir>

namespace pravik::testing {

QString sourcePath(const QString& relative) {
    return QDir(QStringLiteral(PRAVIK_SOURCE_DIR)).filePath(relative);
}

QString testSupportPath(const QString& relative) {
    // The adjacent literals merge, so PRAVIK_SOURCE_DIR must expand to a quoted string.
    return QDir(QStringLiteral(PRAVIK_SOURCE_DIR "/tests/support")).filePath(relative);
}

}  // namespace pravik::testing
