/*
 * Fades a child widget in while it slides up to its laid-out position, with both animations
 * running side by side in one group. When the group finishes, the widget is put exactly at that
 * position and loses its opacity effect. The first-show variant waits for a Show event through an
 * event filter, then starts the same entrance from the event loop.
 */
#include "widgets/page_entrance.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace pravik::ui {

void playPageEntrance(QWidget* page) {
    if (page == nullptr || page->parentWidget() == nullptr) {
        return;
    }
    auto* opacity = new QGraphicsOpacityEffect(page);
    opacity->setOpacity(0.0);
    page->setGraphicsEffect(opacity);

    auto* group = new QParallelAnimationGroup(page);
    auto* fade = new QPropertyAnimation(opacity, "opacity", group);
    fade->setDuration(kPageEntranceMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    group->addAnimation(fade);

    // Ends where the layout put the page, so a relayout during the slide is harmless.
    const QPoint home = page->pos();
    auto* slide = new QVariantAnimation(group);
    slide->setDuration(kPageEntranceMs);
    // The slide starts half a page lower: at y 40 with height 600 it runs from 340 up to 40.
    slide->setStartValue(home.y() + page->height() / 2);
    slide->setEndValue(home.y());
    slide->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(slide, &QVariantAnimation::valueChanged, page,
                     [page, home](const QVariant& y) { page->move(home.x(), y.toInt()); });
    group->addAnimation(slide);

    QObject::connect(group, &QAbstractAnimation::finished, page, [page, home] {
        page->move(home);
        // Opacity effects render through an offscreen pixmap; drop it once it has done its job.
        page->setGraphicsEffect(nullptr);
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

namespace {

class FirstShowWatcher : public QObject {
  public:
    explicit FirstShowWatcher(QWidget* page) : QObject(page) { page->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* page = static_cast<QWidget*>(watched);
            page->removeEventFilter(this);
            // Runs after the Show event has been handled, so position and height are read then.
            // With the page as context, the call outlives this watcher but not the page.
            QTimer::singleShot(0, page, [page] {
                // Setting a new effect would delete the one already installed, which a running
                // fade may still be animating.
                if (page->graphicsEffect() == nullptr) {
                    playPageEntrance(page);
                }
            });
            // Deferred because this object's own eventFilter() is still executing.
            deleteLater();
        }
        return false;
    }
};

}  // namespace

void playPageEntranceOnFirstShow(QWidget* page) {
    new FirstShowWatcher(page);
}

}  // namespace pravik::ui
