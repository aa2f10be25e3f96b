/*
 * Runs a command-line tool as a child process from a coroutine and turns the way it ends into one
 * ToolResult. Each output stream has its own decoder and capped log before its text reaches the
 * caller's sink. Cancel, silence and the total time limit meet in one stop step, which records the
 * reason and kills the process group; the process's end signal then schedules the resume. The
 * handlers use the coroutine's locals by reference, so everything they touch must stay in the
 * frame until that resume.
 */
#include "firmware/tool_runner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <signal.h>
#include <unistd.h>

#include <coroutine>
#include <memory>
#include <utility>

#include "platform/log_categories.h"

namespace pravik::firmware {

namespace {

// Writes what a tool prints to the debug output one line per message. Progress lines end in a
// carriage return alone, so both line ends count. Only the first kMaxLoggedLineLength characters
// of a line and the first kMaxLoggedLines lines are kept: the rest is counted, not copied.
class LineLog {
  public:
    explicit LineLog(QString prefix) : _prefix(std::move(prefix)) {}

    // A line may span several pieces: what follows the last line end stays in _line until a later
    // piece or finish() ends it. "ab\ncd" writes "ab" and keeps "cd". A "\r\n" ends two lines, the
    // second of them empty, and endLine() drops that one.
    void add(QStringView piece) {
        qsizetype start = 0;
        for (qsizetype i = 0; i < piece.size(); ++i) {
            const QChar c = piece.at(i);
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                take(piece.mid(start, i - start));
                endLine();
                start = i + 1;
            }
        }
        take(piece.mid(start));
    }
    // Writes the unfinished last line and what was left out.
    void finish() {
        // Must come before the check below, since this last line may itself be the one that
        // exceeds the limit.
        endLine();
        if (_unlogged > 0) {
            write(QStringLiteral("%1 more lines not logged").arg(_unlogged));
        }
    }

  private:
    void take(QStringView part) {
        // Never negative, because _line is never filled past the limit. With 490 characters held
        // and a part of 30, 10 are appended and 20 go to _cut.
        const qsizetype room = kMaxLoggedLineLength - _line.size();
        if (part.size() <= room) {
            _line += part;
        } else {
            _line += part.left(room);
            _cut += part.size() - room;
        }
    }
    void endLine() {
        // Blank lines are neither written nor counted towards the limit, unless characters were
        // cut from them.
        if (!_line.trimmed().isEmpty() || _cut > 0) {
            if (_logged < kMaxLoggedLines) {
                ++_logged;
                write(_cut == 0 ? _line
                                : _line + QStringLiteral(" [%1 more characters]").arg(_cut));
            } else {
                ++_unlogged;
            }
        }
        _line.clear();
        _cut = 0;
    }
    void write(const QString& text) const { qCDebug(lcFirmware).noquote() << _prefix + text; }

    QString _prefix;
    QString _line;
    // Characters cut from the current line only; endLine() resets it, while the two counters below
    // run for the whole stream.
    qint64 _cut = 0;
    int _logged = 0;
    qint64 _unlogged = 0;
};

// The end of a run, awaited by the coroutine that started it.
struct Completion {
    // Set before the waiter resumes, so a second completeLater() does nothing and a co_await that
    // comes after the end does not suspend.
    bool done = false;
    std::coroutine_handle<> waiter;
};

struct CompletionAwaiter {
    std::shared_ptr<Completion> completion;
    bool await_ready() const noexcept { return completion->done; }
    void await_suspend(std::coroutine_handle<> handle) { completion->waiter = handle; }
    void await_resume() const noexcept {}
};

// Resumes the waiter from the event loop rather than from inside the process's own signal: the
// process lives in the waiting coroutine's frame, which may end, and destroy it, once resumed.
void completeLater(const std::shared_ptr<Completion>& completion) {
    // The queued call holds its own share of the completion, which therefore survives even if
    // resuming destroys the coroutine's frame.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [completion] {
            if (completion->done) {
                return;
            }
            completion->done = true;
            if (auto waiter = std::exchange(completion->waiter, {})) {
                waiter.resume();
            }
        },
        Qt::QueuedConnection);
}

// For the log line only: the process gets the plain argument list. Quotes keep an empty argument
// or one with a blank recognizable as a single argument.
QString quoted(const QStringList& arguments) {
    QStringList out;
    for (const QString& argument : arguments) {
        out << (argument.contains(QLatin1Char(' ')) || argument.isEmpty()
                    ? QLatin1Char('"') + argument + QLatin1Char('"')
                    : argument);
    }
    return out.join(QLatin1Char(' '));
}

}  // namespace

QCoro::Task<ToolResult> runTool(ToolInvocation invocation, ToolOutput output, ToolLimits limits,
                                ToolCancel* cancel) {
    const QString name = QFileInfo(invocation.program).fileName();
    const auto seconds = [](Millis limit) {
        return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    };
    ToolResult result;
    // ToolCancel emits its signal once, so a cancel made before this call would never reach the
    // handler connected below.
    if (cancel != nullptr && cancel->isCancelled()) {
        result.end = ToolResult::End::cancelled;
        result.error = QStringLiteral("%1 was cancelled").arg(name);
        co_return result;
    }

    QProcess process;
    process.setProgram(invocation.program);
    process.setArguments(invocation.arguments);
    if (!invocation.workingFolder.isEmpty()) {
        process.setWorkingDirectory(invocation.workingFolder);
    }
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed: no
    // allocation, no logging, no Qt.
    process.setChildProcessModifier([] {
        // A group of its own, so that stopping the tool reaches what it started too: a packed
        // tool runs as the child of a small launcher, and a survivor would go on holding the port.
        ::setpgid(0, 0);
        // The program ignores SIGPIPE for itself; the tool gets the default a shell would give it.
        ::signal(SIGPIPE, SIG_DFL);
    });

    auto completion = std::make_shared<Completion>();
    // True once stop() has ended the run; the finished handler then leaves result alone.
    bool stopped = false;
    ClockTimer silence;
    ClockTimer deadline;
    SteadyTime lastOutput = Clock::instance().steadyNow();
    // The decoders keep state: a character split between two reads is completed by the next one.
    // Sharing one decoder would mix the halves of both streams.
    QStringDecoder outDecoder(QStringDecoder::Utf8);
    QStringDecoder errDecoder(QStringDecoder::Utf8);
    LineLog outLog(name + QStringLiteral(": "));
    LineLog errLog(name + QStringLiteral(" (stderr): "));

    // The first reason wins, and a process that has already ended keeps its own result. This only
    // starts the end: the coroutine resumes once the process reports that it has finished.
    auto stop = [&](ToolResult::End why, const QString& error) {
        if (stopped || process.state() == QProcess::NotRunning) {
            return;
        }
        stopped = true;
        result.end = why;
        result.error = error;
        silence.stop();
        deadline.stop();
        // A negative pid addresses the whole group made by setpgid() in the child. Zero has to be
        // kept out, as it would mean this program's own group.
        if (const qint64 pid = process.processId(); pid > 0) {
            ::kill(static_cast<pid_t>(-pid), SIGKILL);
        }
        // Reaches the tool itself even if its group does not exist yet.
        process.kill();
    };
    // The time is noted before decoding, so even bytes that do not complete a character count as a
    // sign of life.
    auto deliver = [&](const QByteArray& bytes, QStringDecoder& decoder, LineLog& log,
                       const std::function<void(const QString&)>& sink) {
        if (bytes.isEmpty()) {
            return;
        }
        // Noted rather than restarting the timer: a flood of pieces costs no timer work.
        lastOutput = Clock::instance().steadyNow();
        const QString piece = decoder.decode(bytes);
        if (piece.isEmpty()) {
            return;  // only the start of a character so far
        }
        if (output.logLines) {
            log.add(piece);
        }
        if (sink) {
            sink(piece);
        }
    };
    auto readOut = [&] {
        deliver(process.readAllStandardOutput(), outDecoder, outLog, output.standardOutput);
    };
    auto readErr = [&] {
        deliver(process.readAllStandardError(), errDecoder, errLog, output.standardError);
    };

    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, readOut);
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, readErr);
    // The timer is set again only when it fires. With a limit of 300 s and the last output at 200
    // s, it fires at 300 s, finds 100 s of quiet and waits another 200 s, until 500 s.
    QObject::connect(&silence, &ClockTimer::timeout, &process, [&] {
        const auto quiet =
            std::chrono::duration_cast<Millis>(Clock::instance().steadyNow() - lastOutput);
        if (quiet < limits.silence) {
            silence.start(limits.silence - quiet);
            return;
        }
        stop(ToolResult::End::silent, QStringLiteral("%1 printed nothing for %2 s and was stopped")
                                          .arg(name)
                                          .arg(seconds(limits.silence)));
    });
    QObject::connect(&deadline, &ClockTimer::timeout, &process, [&] {
        stop(ToolResult::End::timedOut,
             QStringLiteral("%1 did not finish within %2 s and was stopped")
                 .arg(name)
                 .arg(seconds(limits.total)));
    });
    if (cancel != nullptr) {
        // With the process as context object the connection ends with it, so a cancel after the
        // run cannot touch locals that are gone.
        QObject::connect(cancel, &ToolCancel::cancelled, &process, [&] {
            stop(ToolResult::End::cancelled, QStringLiteral("%1 was cancelled").arg(name));
        });
    }
    QObject::connect(&process, &QProcess::errorOccurred, &process,
                     [&](QProcess::ProcessError error) {
                         // QProcess emits no finished() when the start fails, so the run has to be
                         // completed here. A crash is followed by finished() and is left to that
                         // handler, or it would be handled twice.
                         if (error == QProcess::FailedToStart) {
                             result.end = ToolResult::End::failedToStart;
                             result.error = process.errorString();
                             completeLater(completion);
                         }
                     });
    QObject::connect(&process, &QProcess::finished, &process,
                     [&](int exitCode, QProcess::ExitStatus status) {
                         // Drains both streams first, so the sinks have received the last output
                         // before the caller sees the result.
                         readOut();
                         readErr();
                         // A process killed by stop() also reports CrashExit; without this check,
                         // a cancel or a passed limit would show up as a crash.
                         if (!stopped) {
                             if (status == QProcess::CrashExit) {
                                 result.end = ToolResult::End::crashed;
                                 result.error = QStringLiteral("%1 crashed").arg(name);
                             } else {
                                 result.end = ToolResult::End::exited;
                                 result.exitCode = exitCode;
                             }
                         }
                         completeLater(completion);
                     });

    qCDebug(lcFirmware).noquote() << QStringLiteral("Starting %1 %2%3")
                                         .arg(invocation.program, quoted(invocation.arguments),
                                              invocation.workingFolder.isEmpty()
                                                  ? QString()
                                                  : QStringLiteral(" in ") +
                                                        invocation.workingFolder);
    silence.start(limits.silence);
    deadline.start(limits.total);
    // Every handler is connected by now. Even a failure reported from within start() is only
    // queued, so it completes the run after the co_await below has suspended.
    process.start();
    CompletionAwaiter ended{completion};
    co_await ended;
    // After an ordinary end or a failed start both timers may still be running.
    silence.stop();
    deadline.stop();

    // Comes after the final reads, when no more text can be added. Writes nothing if line logging
    // was off.
    outLog.finish();
    errLog.finish();
    if (result.exited()) {
        qCDebug(lcFirmware).noquote()
            << QStringLiteral("%1 exited with code %2").arg(name).arg(result.exitCode);
    } else {
        qCDebug(lcFirmware).noquote() << result.error;
    }
    co_return result;
}

}  // namespace pravik::firmware
