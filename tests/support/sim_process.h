#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/prctl.h>

#include <csignal>

#include "support/pty_board.h"

namespace pravik::testing {

// A running tessaro-sim with its boards published in a private folder and a command log, so a
// test can drive real boards through the real serial backend and read what each board received.
class SimProcess {
  public:
    struct Board {
        QString port;
        QString type;
    };

    // publishDir/logPath: empty for a private folder and log; pass them to reuse across restarts.
    explicit SimProcess(const QStringList& arguments, QString publishDir = {},
                        QString logPath = {}) {
        _publishDir = publishDir.isEmpty() ? _temp.filePath(QStringLiteral("ports")) : publishDir;
        _logPath = logPath.isEmpty() ? _temp.filePath(QStringLiteral("commands.log")) : logPath;
        QStringList args{QStringLiteral("--publish"), _publishDir, QStringLiteral("--log"),
                         _logPath};
        args << arguments;
        // A test that crashes or is killed by its timeout must not leave boards running.
        _process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        _process.start(binary(), args);
        _process.waitForStarted(5000);
    }
    ~SimProcess() { stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    static QString binary() {
        const QString fromEnv = qEnvironmentVariable("TESSARO_SIM_BIN");
        // Built beside the test binaries in build/bin.
        return fromEnv.isEmpty()
                   ? QCoreApplication::applicationDirPath() + QStringLiteral("/tessaro-sim")
                   : fromEnv;
    }

    // Waits until the simulator announced n boards; a board back after reenumerate() is announced
    // again, under its new port.
    QList<Board> boards(int n, int timeoutMs = 10000) {
        waitUntil(
            [&] {
                _stdout += QString::fromLocal8Bit(_process.readAllStandardOutput());
                return _stdout.count(QLatin1Char('\n')) >= n ||
                       _process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        QList<Board> out;
        for (const QString& line : _stdout.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // The path may hold blanks; the type is after the last one.
            const auto blank = line.lastIndexOf(QLatin1Char(' '));
            out.append(Board{line.left(blank), line.mid(blank + 1).trimmed()});
        }
        return out;
    }

    // Command lines the board behind the link received, in order.
    QStringList commandsOf(const QString& port) const {
        const QString link = port.section(QLatin1Char('/'), -1);
        QFile file(_logPath);
        QStringList commands;
        if (!file.open(QIODevice::ReadOnly)) {
            return commands;
        }
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QList<QByteArray> fields = raw.split('\t');
            if (fields.size() >= 3 && QString::fromUtf8(fields[1]) == link) {
                commands << QString::fromUtf8(fields[2]);
            }
        }
        return commands;
    }

    // Silences the boards and, a second later, unplugs them and ends the simulator: every line
    // sent before the cable is pulled can still be read.
    void unplugQuietly() {
        if (_process.state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(_process.processId()), SIGUSR1);
        }
    }
    // Every board resets as a USB board does: its port vanishes and, a second later, it comes
    // back on a new link, announced as a further line (see boards()).
    void reenumerate() {
        if (_process.state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(_process.processId()), SIGUSR2);
        }
    }
    [[nodiscard]] bool isRunning() const { return _process.state() != QProcess::NotRunning; }

    void kill() {
        _process.kill();
        _process.waitForFinished(5000);
    }
    void stop() {
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();
            if (!_process.waitForFinished(5000)) {
                kill();
            }
        }
    }
    // Stops the simulator and returns what it wrote to standard error, its closing report
    // among it.
    QString stopAndReadErrors() {
        stop();
        return QString::fromLocal8Bit(_process.readAllStandardError());
    }
    [[nodiscard]] const QString& publishDir() const { return _publishDir; }
    [[nodiscard]] const QString& logPath() const { return _logPath; }

  private:
    QTemporaryDir _temp;
    QProcess _process;
    QString _publishDir;
    QString _logPath;
    QString _stdout;
};

}  // namespace pravik::testing
