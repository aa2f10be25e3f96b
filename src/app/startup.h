#pragma once

#include <QSizeF>

#include <optional>

class QWidget;

namespace pravik::ui {

// The saved window size, read before the window exists; none when size memory is off or the
// store lacks either dimension.
[[nodiscard]] std::optional<QSizeF> readSavedWindowSize();

// Minimum size, saved or default size, centred on the screen, titled.
void applyInitialGeometry(QWidget& window, const std::optional<QSizeF>& saved);

}  // namespace pravik::ui
