/*
 * Fills the combo box from a fixed table and turns a picked entry's item data back into a shape.
 */
#include "widgets/signal_shape_choice.h"

namespace pravik::ui {

namespace {

struct ShapeEntry {
    const char* label;
    SignalShape shape;
};
constexpr ShapeEntry kShapes[] = {{"Sinus", SignalShape::sine},
                                  {"Sinus-Like", SignalShape::sineLike},
                                  {"Rect-Like", SignalShape::rectLike},
                                  {"Rect.", SignalShape::rect}};

}  // namespace

SignalShapeChoice::SignalShapeChoice(QWidget* parent) : QComboBox(parent) {
    setObjectName(QStringLiteral("signalShape"));
    setToolTip(QStringLiteral("Signal shape"));
    for (const auto& entry : kShapes) {
        addItem(QString::fromLatin1(entry.label), code(entry.shape));
    }
    // Qt emits activated for user picks only, so showShape can move the selection without chosen
    // being emitted.
    connect(this, &QComboBox::activated, this, [this](int index) {
        bool ok = false;
        const auto shape = signalShapeFromCode(itemData(index).toInt(&ok));
        if (ok && shape) {
            emit chosen(*shape);
        }
    });
}

void SignalShapeChoice::showShape(SignalShape shape) {
    // Looks the entry up by its code, so the order of the table can change freely.
    setCurrentIndex(findData(code(shape)));
}

}  // namespace pravik::ui
