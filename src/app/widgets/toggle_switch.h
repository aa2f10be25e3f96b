#pragma once

#include <QAbstractButton>

namespace pravik::ui {

// An on/off switch drawn as a sliding knob in a track: accent when on, grey when off. A checkable
// button underneath, so Space toggles it and toggled(bool) reports the user's change.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {44, 24}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace pravik::ui
