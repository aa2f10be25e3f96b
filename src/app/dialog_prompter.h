#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/prompter.h"

namespace pravik::ui {

// Answers the model's questions with a window-modal dialog over the current main window: a grey
// "Cancel" and an accent-coloured confirm button; closing the dialog counts as "Cancel". A notice
// (inform) has the accent-coloured button alone.
class DialogPrompter : public Prompter {
  public:
    void setParentWidget(QWidget* parent) { _parent = parent; }
    [[nodiscard]] QCoro::Task<bool> confirm(PromptRequest request) override;
    QCoro::Task<> inform(PromptRequest request) override;

  private:
    QPointer<QWidget> _parent;
};

}  // namespace pravik::ui
