#include "remote/remote_handlers.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>

#include <algorithm>

#include "alarm/alarm_service.h"
#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "platform/storage.h"
#include "protocol/protocol_runner.h"
#include "protocol/run_log.h"
#include "remote/remote_json.h"
#include "remote/remote_params.h"
#include "remote/remote_token.h"
#include "session/session_service.h"
#include "util/text.h"

namespace pravik::remote {

namespace {

// Where a client may have the program write: a new name, or a regular file that is none of the
// program's own records. A link is refused rather than followed (it may lead out of the folder
// the client named), as is anything that is not a regular file (a FIFO would block the write, a
// device would be overwritten); the alarm log, the token and the run logs are the lab's record
// of what happened and no client's to replace.
void requireWritableTarget(MethodContext& context, const QString& path) {
    const QString shown = quoted(QDir::toNativeSeparators(path));
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            fault(code::refused,
                  QStringLiteral("%1 is a symbolic link; name the file itself").arg(shown));
        }
        if (!S_ISREG(info.st_mode)) {
            fault(code::refused, QStringLiteral("%1 is not a regular file").arg(shown));
        }
    }
    const QFileInfo target(path);
    const QString folder = target.absoluteDir().canonicalPath();
    if (folder.isEmpty()) {
        return;  // a missing folder: the writer says so
    }
    const QString resolved = QDir(folder).filePath(target.fileName());
    const auto canonical = [](const QString& file) {
        const QFileInfo info(file);
        const QString dir = info.absoluteDir().canonicalPath();
        return dir.isEmpty() ? QString() : QDir(dir).filePath(info.fileName());
    };
    QStringList own{canonical(storagePath(QString::fromLatin1(kTokenFileName))),
                    canonical(context.token.path())};
    if (context.alarms != nullptr) {
        own << canonical(context.alarms->logPath());
    }
    QStringList ownFolders{
        QDir(storagePath(QLatin1String(protocol::RunLog::kFolderName))).canonicalPath()};
    if (context.runner != nullptr && !context.runner->runLogPath().isEmpty()) {
        ownFolders << QFileInfo(context.runner->runLogPath()).absoluteDir().canonicalPath();
    }
    const bool inOwnFolder =
        std::any_of(ownFolders.begin(), ownFolders.end(), [&](const QString& dir) {
            return !dir.isEmpty() && (folder == dir || folder.startsWith(dir + QLatin1Char('/')));
        });
    if (own.contains(resolved) || inOwnFolder) {
        fault(code::refused,
              QStringLiteral("%1 is one of the program's own records; choose another file")
                  .arg(shown));
    }
}

SessionService& sessionsOf(MethodContext& context) {
    if (context.sessions == nullptr) {
        fault(code::unavailable, QStringLiteral("sessions are unavailable here"));
    }
    if (context.sessions->isLoading()) {
        fault(code::refused, QStringLiteral("a session is loading; wait until it has ended"));
    }
    return *context.sessions;
}

// A relative path lands in the storage folder, as the logging methods' does.
QString sessionPathParam(const Json& params) {
    QString path = *textParam(params, "path", true, 4096);
    if (isRelativeFilePath(path)) {
        path = storagePath(path);
    }
    return path;
}

}  // namespace

// ---- The CSV log ---------------------------------------------------------------------------

void startLogging(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {"path", "period"});
    QString path = *textParam(params, "path", true, 4096);
    const int period = static_cast<int>(*numberParam(params, "period", true, 1, 86400));
    if (isRelativeFilePath(path)) {
        if (const QString error = ensureStorageDirectory(); !error.isEmpty()) {
            fault(code::failed, error);
        }
        path = storagePath(path);
    }
    requireWritableTarget(context, path);
    // Asked here rather than in the window: a client's run never puts a question on screen.
    if (QFileInfo::exists(path)) {
        fault(code::refused,
              QStringLiteral("%1 exists; give a path that does not").arg(quoted(path)));
    }
    CsvLogger& logger = context.model.csvLogger();
    logger.setFilePath(path);
    QPointer<CsvLogger> guard(&logger);
    // Nobody may be asked: a dialog would hold the answer until someone came by.
    logger.start(path, QString::number(period), false).then([guard, path, reply] {
        if (guard.isNull() || !guard->isWriting()) {
            const QString why = guard.isNull() ? QString() : guard->startError();
            reply.error(code::failed,
                        QStringLiteral("logging to %1 did not start").arg(quoted(path)) +
                            (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
            return;
        }
        reply.result({{"path", utf8(guard->currentFile())}});
    });
}

void stopLogging(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {});
    context.model.csvLogger().stop();
    reply.result(true);
}

// ---- Sessions ------------------------------------------------------------------------------

void saveSession(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {"path"});
    SessionService& sessions = sessionsOf(context);
    const QString path = sessionPathParam(params);
    requireWritableTarget(context, path);
    sessions.saveTo(path).then([path, reply](const SessionService::Result& result) {
        if (!result.ok) {
            reply.error(code::failed, result.text);
            return;
        }
        reply.result({{"path", utf8(path)}});
    });
}

// Answers once the restore has ended, with what it reported.
void loadSession(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {"path"});
    SessionService& sessions = sessionsOf(context);
    const QString path = sessionPathParam(params);
    sessions.loadFrom(path).then(
        [reply, loaded = context.sessionLoaded](const SessionService::Result& result) {
            if (result.changed && loaded) {
                loaded();
            }
            if (!result.ok) {
                reply.error(code::failed, result.text);
                return;
            }
            reply.result({{"message", utf8(result.text)}});
        });
}

}  // namespace pravik::remote
