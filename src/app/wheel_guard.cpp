#include "wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace pravik::ui {

WheelGuard::WheelGuard(QCoreApplication* app) : QObject(nullptr) {
    app->installEventFilter(this);
}

bool WheelGuard::guards(const QWidget* widget) {
    if (widget == nullptr || qobject_cast<const QScrollBar*>(widget) != nullptr) {
        return false;
    }
    return qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSlider*>(widget) != nullptr;
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Polish: {
            // Drop-downs and spin boxes take focus from the wheel itself, before any filter sees
            // the wheel event: with that, the first turn over one would choose it and the next
            // would change it. A click or Tab still gives them focus.
            auto* widget = qobject_cast<QWidget*>(watched);
            if (guards(widget) && widget->focusPolicy() == Qt::WheelFocus) {
                widget->setFocusPolicy(Qt::StrongFocus);
            }
            break;
        }
        case QEvent::Wheel: {
            const auto* widget = qobject_cast<const QWidget*>(watched);
            if (guards(widget) && !widget->hasFocus()) {
                // Handled here, so the control never sees it, but not accepted: the application
                // hands it on to the parents, up to the scroll area that moves the page.
                event->ignore();
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace pravik::ui
