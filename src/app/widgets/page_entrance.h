#pragma once

class QWidget;

namespace pravik::ui {

inline constexpr int kPageEntranceMs = 250;

// Every page arrives the same way: it fades in while sliding up from half its height. Call it
// once the page has its geometry (from showEvent, or right after it is put in place).
void playPageEntrance(QWidget* page);

}  // namespace pravik::ui
