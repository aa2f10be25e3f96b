#pragma once

#include <QComboBox>

namespace pravik::ui {

// The drop-down of a pump's signal shape: "Sinus", "Sinus-Like", "Rect-Like", "Rect." with the
// shape codes "0" to "3" as item data. Both board generations offer the same four shapes.
class SignalShapeChoice : public QComboBox {
    Q_OBJECT
  public:
    explicit SignalShapeChoice(QWidget* parent = nullptr);
    // Shows the entry of a shape code; a code outside the four shows no entry rather than
    // pretending to be "Sinus".
    void showShape(const QString& shape);
};

}  // namespace pravik::ui
