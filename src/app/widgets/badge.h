#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace pravik::ui {

// How a badge is coloured; the style sheet picks the colours by the tone's name.
enum class BadgeTone {
    idle,     // grey: off, closed, empty, idle
    accent,   // accent on a light accent tint: on, open, configured
    active,   // accent on light green: a control loop running or its result
    warning,  // amber: the user has something to do
};

// A small rounded label that states what something is or does.
[[nodiscard]] QLabel* makeBadge(QWidget* parent = nullptr);

// Changes text and tone; re-polishes only when the tone changed.
void setBadge(QLabel* badge, const QString& text, BadgeTone tone);

[[nodiscard]] BadgeTone badgeTone(const QLabel* badge);

}  // namespace pravik::ui
