/*
 * Finds a port's link in a folder by comparing fully resolved paths, and cuts that link down to
 * its file name for display.
 */
#include "link/port_names.h"

#include <QDir>
#include <QFileInfo>

namespace pravik {

QString serialByIdLink(const QString& port, const QString& folder) {
    const QString device = QFileInfo(port).canonicalFilePath();
    // Dangling links resolve to an empty path too, so without this return a missing port would
    // match the first of them.
    if (device.isEmpty()) {
        return {};
    }
    // QDir::System lists dangling links too; they lead nowhere and are skipped below.
    const QDir dir(folder);
    const QStringList names =
        dir.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QFileInfo link(dir.filePath(name));
        if (link.isSymLink() && link.canonicalFilePath() == device) {
            return link.filePath();
        }
    }
    return {};
}

QString portDisplayName(const QString& port, const QString& byIdFolder) {
    const QString link = serialByIdLink(port, byIdFolder);
    // A port that no longer exists also comes back unchanged here.
    return link.isEmpty() ? port : QFileInfo(link).fileName();
}

}  // namespace pravik
