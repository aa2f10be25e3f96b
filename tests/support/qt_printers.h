#pragma once

#include <QString>

#include <ostream>

// GoogleTest would print a QString as a container of QChar byte dumps (and crashes doing so), so
// a failed comparison of texts shows the texts instead. Found by argument-dependent lookup.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
