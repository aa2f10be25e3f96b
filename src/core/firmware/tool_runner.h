#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

#include "platform/clock.h"

namespace pravik::firmware {

// A tool that has printed nothing for this long is taken to hang. Flashing prints progress
// several times a second and a chip query gives up on its own within a minute.
inline constexpr Millis kToolSilenceLimit{5 * 60 * 1000};

struct ToolInvocation {
    QString program;
    QStringList arguments;  // passed as they are: no shell ever reads them
    QString workingFolder;  // empty: the program's own
};

struct ToolOutput {
    // Each receives the pieces of its stream as they arrive, decoded as UTF-8.
    std::function<void(const QString&)> standardOutput;
    std::function<void(const QString&)> standardError;
    // Writes each line the tool prints to the firmware debug category.
    bool logLines = true;
};

struct ToolResult {
    enum class End {
        exited,         // exitCode is the tool's
        failedToStart,  // error says why
        crashed,        // ended by a signal it did not expect
        silent,         // printed nothing for the silence limit and was stopped
    };
    End end = End::failedToStart;
    int exitCode = -1;
    QString error;  // for every end but exited

    [[nodiscard]] bool exited() const { return end == End::exited; }
};

// Runs a tool as a child process while the GUI thread goes on, and completes when it has ended
// and both of its streams are read. Its stdin is empty, so a tool that asks a question gets no
// answer instead of waiting. The silence limit runs on the program clock.
[[nodiscard]] QCoro::Task<ToolResult> runTool(ToolInvocation invocation, ToolOutput output,
                                              Millis silenceLimit = kToolSilenceLimit);

}  // namespace pravik::firmware
