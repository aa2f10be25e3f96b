#pragma once

class QWidget;

namespace pravik::ui {

inline constexpr int kPageEntranceMs = 250;

// Every page arrives the same way: it fades in while sliding up from half its height. Call it
// once the page has its geometry (from showEvent, or right after it is put in place).
void playPageEntrance(QWidget* page);

// Plays the entrance the first time the page is shown, once the layout has placed it, unless
// whoever put the page in place has already started it. Pages call it from their constructor so
// they arrive the same way wherever they are shown.
void playPageEntranceOnFirstShow(QWidget* page);

}  // namespace pravik::ui
