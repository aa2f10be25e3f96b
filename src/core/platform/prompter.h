#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/clock.h"

namespace pravik {

struct PromptRequest {
    QString title;
    QString text;
    QString confirmLabel = QStringLiteral("Confirm");
    QString cancelLabel = QStringLiteral("Cancel");
    // The confirming action can do harm (flashing without knowing the chip): shown in red.
    bool destructive = false;
    // A question that stops waiting at a time on the program's steady clock: the dialog counts
    // down to it and says what happens then ("the run is aborted").
    std::optional<SteadyTime> deadline = std::nullopt;
    QString atDeadline = QString();
};

// A message the user can only acknowledge.
struct NoticeRequest {
    QString title;
    QString text;
    // Empty: the notice has no button and goes away when the user clicks beside it.
    QString buttonLabel;
};

// Questions that need the user's decision. The window answers them with a dialog; tests answer
// them from a script. Dismissing the question counts as cancel (false).
class Prompter {
  public:
    virtual ~Prompter() = default;
    [[nodiscard]] virtual QCoro::Task<bool> confirm(PromptRequest request) = 0;

    // Completes when the user has dismissed the notice. Without a window nobody reads it.
    virtual QCoro::Task<> showNotice(NoticeRequest /*notice*/) { co_return; }
    // The folder the user picked, or null when they cancelled. Without a window nobody picks.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> pickFolder(QString /*title*/) {
        co_return std::nullopt;
    }
    // A file to open (saving false) or to save to, or null when they cancelled. suggested is the
    // file or folder to start from; filter names the files offered ("Protocols (*.json)").
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> pickFile(QString /*title*/,
                                                                       bool /*saving*/,
                                                                       QString /*suggested*/,
                                                                       QString /*filter*/) {
        co_return std::nullopt;
    }
};

}  // namespace pravik
