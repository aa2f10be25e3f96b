#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace pravik::ui {

// What a piece of background work is told: the share done so far (0 to 1); it answers whether to
// go on (false once the user cancelled).
using WorkProgress = std::function<bool(double done)>;

// Runs work on a worker thread and returns what it returned, while the window goes on (boards
// stream, views refresh) under a window-modal progress dialog with label and "Cancel". The
// dialog shows only when the work takes longer than a moment. work must not touch widgets or
// anything else of the GUI thread; the caller checks its own state again afterwards, since
// events ran meanwhile.
QString runWithProgress(QWidget* parent, const QString& label,
                        std::function<QString(const WorkProgress& progress)> work);

}  // namespace pravik::ui
