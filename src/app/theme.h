#pragma once

#include <QColor>

class QAbstractScrollArea;
class QApplication;

namespace pravik::ui {

inline constexpr QRgb kAccent = 0xFF0098C0;
inline constexpr QRgb kPageBackground = 0xFF525C5C;
inline constexpr QRgb kIdleGrey = 0xFF9E9E9E;

// The application's light theme: brand colour for primary elements, selections, cursors and
// focused fields; dark grey page background; scroll bars that always show thumb and track.
void applyCoosTheme(QApplication& app);

// Lets a scroll area be dragged with the mouse as with a finger, like the board strip.
struct MyCustomScrollBehavior {
    static void apply(QAbstractScrollArea* area);
};

}  // namespace pravik::ui
