#pragma once

#include <QComboBox>

#include "inventory/vocabulary.h"

namespace pravik::ui {

// The drop-down of a pump's signal shape: "Sinus", "Sinus-Like", "Rect-Like", "Rect." with the
// shape codes 0 to 3 as item data. Both board generations offer the same four shapes.
class SignalShapeChoice : public QComboBox {
    Q_OBJECT
  public:
    explicit SignalShapeChoice(QWidget* parent = nullptr);
    void showShape(SignalShape shape);

  signals:
    // The user picked an entry (by mouse or keyboard).
    void chosen(SignalShape shape);
};

}  // namespace pravik::ui
