/*
 * Makes small labels whose tone is kept as a string in a dynamic property, which the style sheet
 * matches to pick colours. The label is the only store of that state: setBadge() writes the name
 * and badgeTone() turns it back into the enum, both through toneName(), so the two directions
 * cannot drift apart.
 */
#include "widgets/badge.h"

#include <QLabel>

#include "theme.h"

namespace pravik::ui {

namespace {

constexpr char kToneProperty[] = "tone";

const char* toneName(BadgeTone tone) {
    switch (tone) {
        case BadgeTone::accent:
            return "accent";
        case BadgeTone::active:
            return "active";
        case BadgeTone::warning:
            return "warning";
        case BadgeTone::idle:
            break;
    }
    return "idle";
}

}  // namespace

QLabel* makeBadge(QWidget* parent) {
    auto* badge = new QLabel(parent);
    badge->setObjectName(QStringLiteral("badge"));
    badge->setProperty(kToneProperty, QString::fromLatin1(toneName(BadgeTone::idle)));
    badge->setAlignment(Qt::AlignCenter);
    badge->setTextFormat(Qt::PlainText);
    return badge;
}

void setBadge(QLabel* badge, const QString& text, BadgeTone tone) {
    badge->setText(text);
    const QString name = QString::fromLatin1(toneName(tone));
    // A changed property does not restyle a widget by itself, hence repolish(); a text-only update
    // skips that work.
    if (badge->property(kToneProperty).toString() != name) {
        badge->setProperty(kToneProperty, name);
        repolish(badge);
    }
}

BadgeTone badgeTone(const QLabel* badge) {
    const QString name = badge->property(kToneProperty).toString();
    for (BadgeTone tone :
         {BadgeTone::accent, BadgeTone::active, BadgeTone::warning, BadgeTone::idle}) {
        if (name == QLatin1String(toneName(tone))) {
            return tone;
        }
    }
    // A label without the property gives an empty name, matches no tone and reads as idle.
    return BadgeTone::idle;
}

}  // namespace pravik::ui
