#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace pravik::testing {

// Reads a whole CSV text as spreadsheet programs do (RFC 4180): records end at a line break
// outside quotes (LF or CR LF), a field that starts with a double quote runs to the closing
// one, and a doubled quote inside it is one quote. An empty line is a record with no fields.
inline QList<QStringList> readCsv(const QByteArray& bytes, QChar delimiter) {
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    auto endField = [&] {
        record << field;
        field.clear();
        fieldStarted = false;
    };
    auto endRecord = [&] {
        if (fieldStarted || !record.isEmpty()) {
            endField();
        }
        records << record;
        record.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c != QLatin1Char('"')) {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
            fieldStarted = true;
        } else if (c == delimiter) {
            endField();
        } else if (c == QLatin1Char('\n')) {
            endRecord();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() &&
                   text[i + 1] == QLatin1Char('\n')) {
            // The LF ends the record.
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (fieldStarted || !record.isEmpty()) {
        endRecord();
    }
    return records;
}

}  // namespace pravik::testing
