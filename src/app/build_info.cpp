/*
 * Turns the version and revision macros, both fixed at compile time, into strings and joins them
 * for display.
 */
#include "build_info.h"

#include "source_revision.h"

namespace pravik::ui {

QString programVersion() {
    return QStringLiteral(PRAVIK_VERSION);
}

QString sourceRevision() {
    return QStringLiteral(PRAVIK_SOURCE_REVISION);
}

QString versionWithRevision() {
    return QStringLiteral("%1 (revision %2)").arg(programVersion(), sourceRevision());
}

}  // namespace pravik::ui
