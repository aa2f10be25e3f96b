#include "widgets/signal_shape_choice.h"

namespace pravik::ui {

namespace {

struct ShapeEntry {
    const char* label;
    const char* value;
};
constexpr ShapeEntry kShapes[] = {
    {"Sinus", "0"}, {"Sinus-Like", "1"}, {"Rect-Like", "2"}, {"Rect.", "3"}};

}  // namespace

SignalShapeChoice::SignalShapeChoice(QWidget* parent) : QComboBox(parent) {
    setObjectName(QStringLiteral("signalShape"));
    setToolTip(QStringLiteral("Signal shape"));
    for (const auto& entry : kShapes) {
        addItem(QString::fromLatin1(entry.label), QString::fromLatin1(entry.value));
    }
}

void SignalShapeChoice::showShape(const QString& shape) {
    setCurrentIndex(findData(shape));
}

}  // namespace pravik::ui
