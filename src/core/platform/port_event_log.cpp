#include "platform/port_event_log.h"

#include <sys/stat.h>

#include <QDir>

#include "platform/log_categories.h"
#include "platform/storage.h"

namespace pravik {

PortEventLog::PortEventLog(QString folder)
    : _folder(folder.isEmpty() ? storageDirectory() : std::move(folder)) {}

QString PortEventLog::filePath() const {
    return QDir(_folder).filePath(QLatin1String(kPortEventLogFileName));
}

bool PortEventLog::stillInPlace() const {
    // An open file that was deleted (alone or with its folder) has no link left; lines written to
    // it would reach no one.
    struct stat info {};
    return ::fstat(_file.handle(), &info) == 0 && info.st_nlink > 0;
}

bool PortEventLog::open() {
    _file.close();
    if (!QDir().mkpath(_folder)) {
        qCWarning(lcModel) << "cannot create folder" << QDir::toNativeSeparators(_folder);
        return false;
    }
    _file.setFileName(filePath());
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        qCWarning(lcModel) << "cannot open" << QDir::toNativeSeparators(filePath()) << ":"
                           << _file.errorString();
        return false;
    }
    return true;
}

bool PortEventLog::append(const QString& line) {
    if ((!_file.isOpen() || !stillInPlace()) && !open()) {
        return false;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    if (_file.write(bytes) == bytes.size() && _file.flush()) {
        return true;
    }
    // A write error (a full disk, a file system gone read-only) closes the file: the next line
    // opens it afresh and finds out whether the trouble is over.
    _file.close();
    return false;
}

}  // namespace pravik
