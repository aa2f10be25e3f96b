/*
 * Paints a glyph centred on a transparent square in a font three quarters its size, 36 pixels for
 * 48.
 */
#include "widgets/glyph_icon.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

#include "theme.h"

namespace pravik::ui {

QIcon glyphIcon(const QString& glyph, const QColor& color, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QString::fromLatin1(tokens::kGlyphFontFamily));
    font.setPixelSize(size * 3 / 4);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
    // Painting must end before the icon copies the pixmap.
    painter.end();
    return QIcon(pixmap);
}

}  // namespace pravik::ui
