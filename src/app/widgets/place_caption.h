#pragma once

#include <QString>

#include "inventory/locations.h"
#include "inventory/vocabulary.h"

class QLabel;
class QWidget;

namespace pravik::ui {

// A place as protocols and the remote interface name it, shown small beside the name the page
// gives it, so whoever writes a protocol or a script reads the address off the screen.
//   generation 3: the location itself ("SC12P", "SW11", "SC12"); the base board's empty one
//                 reads `location ""`
//   generation 2: the member and its number, counted from 1 ("channel 1", "group 2", "valve 1")
//   a part of a place: the member and its value ("valve A", "sensor LiquidFlowRate")
[[nodiscard]] QString placeCaption(const Location& location);
[[nodiscard]] QString memberCaption(const QString& member, const QString& value);
[[nodiscard]] QString memberCaption(const QString& member, int number);
// "sine" for "Sinus": what a protocol's "shape" member takes.
[[nodiscard]] QString shapeCaption(SignalShape shape);

// A caption label in the theme's caption style, plain text, its tooltip saying what it is.
[[nodiscard]] QLabel* makePlaceCaption(const QString& text, QWidget* parent);
void setPlaceCaption(QLabel* caption, const QString& text);

}  // namespace pravik::ui
