#include "firmware/tool_runner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <coroutine>
#include <memory>
#include <utility>

#include "platform/log_categories.h"

namespace pravik::firmware {

namespace {

// Writes what a tool prints to the debug output one line per message. Progress lines end in a
// carriage return alone, so both line ends count.
class LineLog {
  public:
    explicit LineLog(QString prefix) : _prefix(std::move(prefix)) {}

    void add(const QString& piece) {
        _pending += piece;
        qsizetype start = 0;
        for (qsizetype i = 0; i < _pending.size(); ++i) {
            const QChar c = _pending.at(i);
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                write(QStringView(_pending).mid(start, i - start));
                start = i + 1;
            }
        }
        _pending.remove(0, start);
        // A tool that never ends its line must not grow the buffer without bound.
        if (_pending.size() > kMaxLine) {
            flush();
        }
    }
    void flush() {
        write(_pending);
        _pending.clear();
    }

  private:
    static constexpr qsizetype kMaxLine = 4096;
    void write(QStringView line) const {
        if (!line.trimmed().isEmpty()) {
            qCDebug(lcFirmware).noquote() << _prefix + line.toString();
        }
    }
    QString _prefix;
    QString _pending;
};

// The end of a run, awaited by the coroutine that started it.
struct Completion {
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

QCoro::Task<ToolResult> runTool(ToolInvocation invocation, ToolOutput output, Millis silenceLimit) {
    const QString name = QFileInfo(invocation.program).fileName();
    QProcess process;
    process.setProgram(invocation.program);
    process.setArguments(invocation.arguments);
    if (!invocation.workingFolder.isEmpty()) {
        process.setWorkingDirectory(invocation.workingFolder);
    }
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());

    ToolResult result;
    auto completion = std::make_shared<Completion>();
    ClockTimer silence;
    QStringDecoder outDecoder(QStringDecoder::Utf8);
    QStringDecoder errDecoder(QStringDecoder::Utf8);
    LineLog outLog(name + QStringLiteral(": "));
    LineLog errLog(name + QStringLiteral(" (stderr): "));

    auto deliver = [&](const QByteArray& bytes, QStringDecoder& decoder, LineLog& log,
                       const std::function<void(const QString&)>& sink) {
        if (bytes.isEmpty()) {
            return;
        }
        silence.start(silenceLimit);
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
    QObject::connect(&silence, &ClockTimer::timeout, &process, [&] {
        result.end = ToolResult::End::silent;
        result.error =
            QStringLiteral("%1 printed nothing for %2 s and was stopped")
                .arg(name)
                .arg(std::chrono::duration_cast<std::chrono::seconds>(silenceLimit).count());
        process.kill();
    });
    QObject::connect(&process, &QProcess::errorOccurred, &process,
                     [&](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             result.end = ToolResult::End::failedToStart;
                             result.error = process.errorString();
                             completeLater(completion);
                         }
                     });
    QObject::connect(&process, &QProcess::finished, &process,
                     [&](int exitCode, QProcess::ExitStatus status) {
                         readOut();
                         readErr();
                         if (result.end != ToolResult::End::silent) {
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
    silence.start(silenceLimit);
    process.start();
    CompletionAwaiter ended{completion};
    co_await ended;
    silence.stop();

    outLog.flush();
    errLog.flush();
    if (result.exited()) {
        qCDebug(lcFirmware).noquote()
            << QStringLiteral("%1 exited with code %2").arg(name).arg(result.exitCode);
    } else {
        qCDebug(lcFirmware).noquote() << result.error;
    }
    co_return result;
}

}  // namespace pravik::firmware
