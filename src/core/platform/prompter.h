#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace pravik {

struct PromptRequest {
    QString title;
    QString text;
    QString confirmLabel = QStringLiteral("Confirm");
    QString cancelLabel = QStringLiteral("Cancel");
};

// Questions that need the user's decision. The window answers them with a dialog; tests answer
// them from a script. Dismissing the question counts as cancel (false).
class Prompter {
  public:
    virtual ~Prompter() = default;
    [[nodiscard]] virtual QCoro::Task<bool> confirm(PromptRequest request) = 0;
    // Tells the user something that needs no decision: one button, labelled confirmLabel;
    // cancelLabel is not used. Ends when the user has closed it.
    virtual QCoro::Task<> inform(PromptRequest request) = 0;
};

}  // namespace pravik
