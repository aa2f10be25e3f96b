#include "main_window.h"

#include <QLabel>
#include <QResizeEvent>

#include "model/device_model.h"
#include "platform/preferences.h"

namespace pravik::ui {

MainWindow::MainWindow(DeviceModel& model, QWidget* parent) : QMainWindow(parent), _model(model) {
    setMinimumSize(kMinimumWindowSize);
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("pageArea"));
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(0xFF525C5C));
    page->setPalette(palette);
    setCentralWidget(page);
    connect(&_windowSizeSave, &ClockTimer::timeout, this, &MainWindow::saveWindowSize);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Only the last of a quick series of sizes is worth a write to the store.
    _windowSizeSave.start(kWindowSizeSaveDelay);
}

void MainWindow::saveWindowSize() {
    if (!_model.rememberWindowSize) {
        return;
    }
    const auto store = prefs::open();
    store->setValue(QLatin1String(prefs::kWindowWidth), static_cast<double>(width()));
    store->setValue(QLatin1String(prefs::kWindowHeight), static_cast<double>(height()));
}

}  // namespace pravik::ui
