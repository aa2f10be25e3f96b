#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace pravik::ui {

// A crisp single-colour icon drawn from a font glyph, so icons follow the theme's colours
// (white on the navigation pane, accent when selected) without shipping image sets.
[[nodiscard]] QIcon glyphIcon(const QString& glyph, const QColor& color, int size = 48);

}  // namespace pravik::ui
