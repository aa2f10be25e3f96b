#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/prompter.h"

namespace pravik::ui {

// Answers the model's questions with a window-modal dialog over the current main window: a grey
// "Cancel" and an accent-coloured confirm button (red when the action can do harm); closing the
// dialog counts as "Cancel".
class DialogPrompter : public Prompter {
  public:
    void setParentWidget(QWidget* parent) { _parent = parent; }
    [[nodiscard]] QCoro::Task<bool> confirm(PromptRequest request) override;
    // With a button, a window-modal dialog; without one, a dialog that a click anywhere beside
    // it (or Escape) dismisses, the click going no further.
    QCoro::Task<> showNotice(NoticeRequest notice) override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> pickFolder(QString title) override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> pickFile(QString title, bool saving,
                                                               QString suggested,
                                                               QString filter) override;

  private:
    QPointer<QWidget> _parent;
};

}  // namespace pravik::ui
