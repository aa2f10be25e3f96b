#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

// GoogleTest would print a QString as a container of QChar byte dumps (and crashes doing so), so
// a failed comparison of texts shows the texts instead. Found by argument-dependent lookup.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Likewise a list of texts, as the texts.
inline void PrintTo(const QStringList& texts, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < texts.size(); ++i) {
        *os << (i > 0 ? ", \"" : "\"") << texts[i].toStdString() << '"';
    }
    *os << '}';
}
