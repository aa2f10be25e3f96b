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

// What messages call the tool, and the error of a run cancelled before or while it ran.
QString toolName(const QString& program) {
    return QFileInfo(program).fileName();
}
QString cancelledError(const QString& name) {
    return QStringLiteral("%1 was cancelled").arg(name);
}

qint64 seconds(Millis limit) {
    return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
}

// One run of a tool. Its process, the limits' timers and the output readers all act on the same
// result and output state, so each step is a member, and the run lives in the awaiting
// coroutine's frame until the process has ended.
class ToolRun {
  public:
    ToolRun(ToolInvocation invocation, ToolOutput output, ToolLimits limits, ToolCancel* cancel)
        : _invocation(std::move(invocation)),
          _name(toolName(_invocation.program)),
          _output(std::move(output)),
          _limits(limits),
          _outLog(_name + QStringLiteral(": ")),
          _errLog(_name + QStringLiteral(" (stderr): ")) {
        configureProcess();
        connectSteps(cancel);
    }
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

    void start() {
        qCDebug(lcFirmware).noquote()
            << QStringLiteral("Starting %1 %2%3")
                   .arg(_invocation.program, quoted(_invocation.arguments),
                        _invocation.workingFolder.isEmpty()
                            ? QString()
                            : QStringLiteral(" in ") + _invocation.workingFolder);
        _silence.start(_limits.silence);
        _deadline.start(_limits.total);
        _process.start();
    }

    [[nodiscard]] CompletionAwaiter ended() const { return CompletionAwaiter{_completion}; }

    // Once ended: logs what is left of the output and how the run ended.
    [[nodiscard]] ToolResult finish() {
        _silence.stop();
        _deadline.stop();
        _outLog.finish();
        _errLog.finish();
        if (_result.exited()) {
            qCDebug(lcFirmware).noquote()
                << QStringLiteral("%1 exited with code %2").arg(_name).arg(_result.exitCode);
        } else {
            qCDebug(lcFirmware).noquote() << _result.error;
        }
        return _result;
    }

  private:
    void configureProcess() {
        _process.setProgram(_invocation.program);
        _process.setArguments(_invocation.arguments);
        if (!_invocation.workingFolder.isEmpty()) {
            _process.setWorkingDirectory(_invocation.workingFolder);
        }
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        _process.setStandardInputFile(QProcess::nullDevice());
        _process.setChildProcessModifier([] {
            // A group of its own, so that stopping the tool reaches what it started too: a
            // packed tool runs as the child of a small launcher, and a survivor would go on
            // holding the port.
            ::setpgid(0, 0);
            // The program ignores SIGPIPE for itself; the tool gets the default a shell would
            // give it.
            ::signal(SIGPIPE, SIG_DFL);
        });
    }

    // Every connection has the process as its context: none outlives it.
    void connectSteps(ToolCancel* cancel) {
        QObject::connect(&_process, &QProcess::readyReadStandardOutput, &_process,
                         [this] { readOutput(); });
        QObject::connect(&_process, &QProcess::readyReadStandardError, &_process,
                         [this] { readErrors(); });
        QObject::connect(&_silence, &ClockTimer::timeout, &_process, [this] { checkSilence(); });
        QObject::connect(&_deadline, &ClockTimer::timeout, &_process, [this] { timeUp(); });
        if (cancel != nullptr) {
            QObject::connect(cancel, &ToolCancel::cancelled, &_process, [this] { cancelled(); });
        }
        QObject::connect(&_process, &QProcess::errorOccurred, &_process,
                         [this](QProcess::ProcessError error) { processFailed(error); });
        QObject::connect(&_process, &QProcess::finished, &_process,
                         [this](int exitCode, QProcess::ExitStatus status) {
                             processFinished(exitCode, status);
                         });
    }

    void readOutput() {
        deliver(_process.readAllStandardOutput(), _outDecoder, _outLog, _output.standardOutput);
    }
    void readErrors() {
        deliver(_process.readAllStandardError(), _errDecoder, _errLog, _output.standardError);
    }
    void deliver(const QByteArray& bytes, QStringDecoder& decoder, LineLog& log,
                 const std::function<void(const QString&)>& sink) {
        if (bytes.isEmpty()) {
            return;
        }
        // Noted rather than restarting the timer: a flood of pieces costs no timer work.
        _lastOutput = Clock::instance().steadyNow();
        const QString piece = decoder.decode(bytes);
        if (piece.isEmpty()) {
            return;  // only the start of a character so far
        }
        if (_output.logLines) {
            log.add(piece);
        }
        if (sink) {
            sink(piece);
        }
    }

    void checkSilence() {
        const auto quiet =
            std::chrono::duration_cast<Millis>(Clock::instance().steadyNow() - _lastOutput);
        if (quiet < _limits.silence) {
            _silence.start(_limits.silence - quiet);
            return;
        }
        stop(ToolResult::End::silent, QStringLiteral("%1 printed nothing for %2 s and was stopped")
                                          .arg(_name)
                                          .arg(seconds(_limits.silence)));
    }
    void timeUp() {
        stop(ToolResult::End::timedOut,
             QStringLiteral("%1 did not finish within %2 s and was stopped")
                 .arg(_name)
                 .arg(seconds(_limits.total)));
    }
    void cancelled() { stop(ToolResult::End::cancelled, cancelledError(_name)); }

    void stop(ToolResult::End why, const QString& error) {
        if (_stopped || _process.state() == QProcess::NotRunning) {
            return;
        }
        _stopped = true;
        _result.end = why;
        _result.error = error;
        _silence.stop();
        _deadline.stop();
        if (const qint64 pid = _process.processId(); pid > 0) {
            ::kill(static_cast<pid_t>(-pid), SIGKILL);
        }
        _process.kill();
    }

    void processFailed(QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            _result.end = ToolResult::End::failedToStart;
            _result.error = _process.errorString();
            completeLater(_completion);
        }
    }
    void processFinished(int exitCode, QProcess::ExitStatus status) {
        readOutput();
        readErrors();
        if (!_stopped) {
            if (status == QProcess::CrashExit) {
                _result.end = ToolResult::End::crashed;
                _result.error = QStringLiteral("%1 crashed").arg(_name);
            } else {
                _result.end = ToolResult::End::exited;
                _result.exitCode = exitCode;
            }
        }
        completeLater(_completion);
    }

    const ToolInvocation _invocation;
    const QString _name;
    const ToolOutput _output;
    const ToolLimits _limits;
    ToolResult _result;
    bool _stopped = false;
    std::shared_ptr<Completion> _completion = std::make_shared<Completion>();
    ClockTimer _silence;
    ClockTimer _deadline;
    SteadyTime _lastOutput = Clock::instance().steadyNow();
    QStringDecoder _outDecoder{QStringDecoder::Utf8};
    QStringDecoder _errDecoder{QStringDecoder::Utf8};
    LineLog _outLog;
    LineLog _errLog;
    // Declared last so that it is destroyed first: its connections call into the members above.
    QProcess _process;
};

}  // namespace

QCoro::Task<ToolResult> runTool(ToolInvocation invocation, ToolOutput output, ToolLimits limits,
                                ToolCancel* cancel) {
    if (cancel != nullptr && cancel->isCancelled()) {
        ToolResult result;
        result.end = ToolResult::End::cancelled;
        result.error = cancelledError(toolName(invocation.program));
        co_return result;
    }
    ToolRun run(std::move(invocation), std::move(output), limits, cancel);
    run.start();
    CompletionAwaiter ended = run.ended();
    co_await ended;
    co_return run.finish();
}

}  // namespace pravik::firmware
