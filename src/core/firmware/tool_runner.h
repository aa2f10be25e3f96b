#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

#include "platform/clock.h"

namespace pravik::firmware {

// A tool that has printed nothing for this long is taken to hang. Flashing prints progress
// several times a second and a chip query gives up on its own within a minute.
inline constexpr Millis kToolSilenceLimit{5 * 60 * 1000};
// A tool that keeps printing but never ends is stopped after this. A whole flash of the largest
// package takes a few minutes even over a slow USB adapter.
inline constexpr Millis kToolTimeLimit{10 * 60 * 1000};

// What the debug log gets of a tool's output: each line cut to kMaxLoggedLineLength characters
// and at most kMaxLoggedLines lines a stream, so a tool that runs wild cannot fill the log.
inline constexpr qsizetype kMaxLoggedLineLength = 500;
inline constexpr int kMaxLoggedLines = 2000;

struct ToolInvocation {
    QString program;
    QStringList arguments;  // passed as they are: no shell ever reads them
    QString workingFolder;  // empty: the program's own
};

struct ToolOutput {
    // Each receives the pieces of its stream as they arrive, decoded as UTF-8. A piece is what
    // one read gave, so it is bounded however much the tool prints; a receiver that keeps
    // anything must bound it itself.
    std::function<void(const QString&)> standardOutput;
    std::function<void(const QString&)> standardError;
    // Writes each line the tool prints to the firmware debug category.
    bool logLines = true;
};

struct ToolLimits {
    Millis silence = kToolSilenceLimit;
    Millis total = kToolTimeLimit;
};

// Lets whoever started a run end it before it ends by itself (the user's Cancel).
class ToolCancel : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    void cancel() {
        if (!_cancelled) {
            _cancelled = true;
            emit cancelled();
        }
    }
    [[nodiscard]] bool isCancelled() const { return _cancelled; }

  signals:
    void cancelled();

  private:
    bool _cancelled = false;
};

struct ToolResult {
    enum class End {
        exited,         // exitCode is the tool's
        failedToStart,  // error says why
        crashed,        // ended by a signal it did not expect
        silent,         // printed nothing for the silence limit and was stopped
        timedOut,       // did not end within the time limit and was stopped
        cancelled,      // stopped because its starter asked
    };
    End end = End::failedToStart;
    int exitCode = -1;
    QString error;  // for every end but exited

    [[nodiscard]] bool exited() const { return end == End::exited; }
};

// Runs a tool as a child process while the GUI thread goes on, and completes when it has ended
// and both of its streams are read. Its stdin is empty, so a tool that asks a question gets no
// answer instead of waiting. The limits run on the program clock. A tool that is stopped is
// stopped with everything it started, so no part of it goes on holding the board's port.
[[nodiscard]] QCoro::Task<ToolResult> runTool(ToolInvocation invocation, ToolOutput output,
                                              ToolLimits limits = {}, ToolCancel* cancel = nullptr);

}  // namespace pravik::firmware
