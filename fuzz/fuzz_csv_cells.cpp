/*
 * Turns each input into a row of cells, joins it into one CSV line with the logger's joinCells,
 * reads that line back with readRecord and traps if the cells differ. The first byte picks the
 * delimiter and the rest is the cells' text.
 */
#include <QStringList>

#include "fuzz_support.h"
#include "logging/csv_logger.h"

namespace {

// A plain reader of one record as spreadsheet programs read it (RFC 4180): what the logger writes
// must come back as the very cells it was given.
QStringList readRecord(const QString& line, QChar delimiter) {
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote is one literal quote, so "a""b" reads as a"b; the
                // extra ++i keeps the second from closing the cell.
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"') && cell.isEmpty()) {
            quoted = true;
        } else if (c == delimiter) {
            cells << cell;
            cell.clear();
        } else {
            cell += c;
        }
    }
    // No delimiter follows the last cell, so an empty line gives one empty cell, just as split
    // does for empty text.
    cells << cell;
    return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (pravik::fuzz::initialize(), true);
    (void)ready;
    if (size == 0) {
        return 0;
    }
    static const QChar kDelimiters[] = {QLatin1Char(';'), QLatin1Char(','), QLatin1Char('\t')};
    const QChar delimiter = kDelimiters[data[0] % 3];
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1),
                                           static_cast<qsizetype>(size - 1));
    // Cutting at NUL lets a cell hold delimiters, quotes and line breaks.
    const QStringList cells = text.split(QChar(0));
    const QString line = pravik::csv::joinCells(cells, QString(delimiter));
    if (readRecord(line, delimiter) != cells) {
        __builtin_trap();
    }
    return 0;
}
