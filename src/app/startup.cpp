#include "startup.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "main_window.h"
#include "platform/preferences.h"

namespace pravik::ui {

std::optional<QSizeF> readSavedWindowSize() {
    const auto store = prefs::open();
    if (!store->value(QLatin1String(prefs::kRememberWindowSize), true).toBool()) {
        return std::nullopt;
    }
    const QVariant width = store->value(QLatin1String(prefs::kWindowWidth));
    const QVariant height = store->value(QLatin1String(prefs::kWindowHeight));
    bool widthOk = false;
    bool heightOk = false;
    const double w = width.toDouble(&widthOk);
    const double h = height.toDouble(&heightOk);
    if (!width.isValid() || !height.isValid() || !widthOk || !heightOk) {
        return std::nullopt;
    }
    return QSizeF(w, h);
}

void applyInitialGeometry(QWidget& window, const std::optional<QSizeF>& saved) {
    window.setMinimumSize(kMinimumWindowSize);
    const QSize size = saved ? saved->toSize() : kDefaultWindowSize;
    window.resize(size.expandedTo(kMinimumWindowSize));
    if (const QScreen* screen =
            window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.setWindowTitle(QLatin1String(kWindowTitle));
}

}  // namespace pravik::ui
