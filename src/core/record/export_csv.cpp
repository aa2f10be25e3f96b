/*
 * Writes chosen series of a recording to a CSV file, one column a series and one row for each
 * moment that has a reading. exportCsv() builds the header first, then reads the range in
 * stretches, has writeRows() merge each by time, and flushes the text as it grows. Errors come
 * back as text; an empty string means success. QSaveFile replaces the target only on commit(), so
 * a failed or cancelled export leaves an existing file as it was.
 */
#include "record/export_csv.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>
#include <limits>

namespace pravik::record {

namespace {

// Readings are merged a stretch at a time, so a day of every reading is never held at once.
constexpr std::int64_t kExportStretch = 600'000'000;

// Quotes only where a comma, quote or line break would split the cell; inner quotes are doubled,
// so 5" pipe becomes "5"" pipe".
QString csvCell(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        return text;
    }
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Appends the rows of one stretch: the series' points merged by time.
void writeRows(QByteArray& out, const std::vector<std::vector<Sample>>& columns,
               std::int64_t start) {
    // One cursor a series; each column must be in time order. With times 1, 3 in one series and 2,
    // 3 in another the rows are 1, 2 and 3, and only the last fills both cells.
    std::vector<std::size_t> at(columns.size(), 0);
    while (true) {
        std::int64_t next = std::numeric_limits<std::int64_t>::max();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (at[c] < columns[c].size()) {
                next = std::min(next, columns[c][at[c]].time);
            }
        }
        if (next == std::numeric_limits<std::int64_t>::max()) {
            return;
        }
        out += isoTime(next).toLatin1();
        out += ',';
        // start is that of the whole export, not of the stretch, so the elapsed time runs on from
        // one call to the next.
        out += QByteArray::number(static_cast<double>(next - start) / 1e6, 'f', 6);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            out += ',';
            // A series without a reading at this time keeps an empty cell, so the columns stay
            // aligned. A second reading at the same time gets a row of its own, since a cursor
            // moves at most one step a row.
            if (at[c] < columns[c].size() && columns[c][at[c]].time == next) {
                out += QByteArray::number(columns[c][at[c]].value, 'g',
                                          QLocale::FloatingPointShortest);
                ++at[c];
            }
        }
        out += "\r\n";
    }
}

}  // namespace

QString exportHeader(const SeriesDescription& series) {
    QString board = series.name;
    if (!series.board.isEmpty()) {
        board += QStringLiteral(" (%1)").arg(series.board);
    }
    const QString place = series.location.isEmpty() ? QStringLiteral("Base") : series.location;
    QString text = QStringLiteral("%1 · %2 · %3").arg(board, place, series.label);
    if (!series.unit.isEmpty()) {
        text += QStringLiteral(" [%1]").arg(series.unit);
    }
    return text;
}

QString isoTime(std::int64_t micros) {
    // Rounds down before 1970 too, which keeps the rest within 0 to 999: -1 gives millisecond -1
    // and rest 999.
    const std::int64_t millis = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
    const auto rest = static_cast<int>(micros - millis * 1000);
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC)
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QStringLiteral("%1Z").arg(rest, 3, 10, QLatin1Char('0'));
}

QString exportCsv(RecordingReader& reader, const ExportRange& range, const QString& path,
                  const ExportProgress& progress) {
    const std::vector<RecordedSeries> known = reader.series();
    QStringList header{QStringLiteral("time"), QStringLiteral("elapsed s")};
    for (const int id : range.series) {
        const auto found = std::find_if(known.begin(), known.end(),
                                        [id](const RecordedSeries& s) { return s.id == id; });
        // Returns before the file is opened, so an unknown series touches nothing on disk.
        if (found == known.end()) {
            return QStringLiteral("The recording has no series %1.").arg(id);
        }
        header << csvCell(exportHeader(found->description));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return QStringLiteral("Could not write %1: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    }
    QByteArray out = header.join(QLatin1Char(',')).toUtf8() + "\r\n";
    const std::int64_t first = toMicros(range.from);
    const std::int64_t last = toMicros(range.to);
    // Decimated points are few: one read of the whole range. Every reading is read a stretch
    // at a time.
    const std::int64_t stretch =
        range.maxPoints > 0 ? std::max<std::int64_t>(last - first, 0) + 1 : kExportStretch;
    // Both ends are included, so each stretch begins one microsecond after the last one ended and
    // no reading falls into two. If last lies before first, the loop is skipped and the file holds
    // only the header.
    for (std::int64_t from = first; from <= last; from += stretch) {
        const std::int64_t to = std::min(last, from + stretch - 1);
        std::vector<std::vector<Sample>> columns;
        for (const int id : range.series) {
            auto points = reader.read(id, fromMicros(from), fromMicros(to), range.maxPoints);
            if (!points) {
                file.cancelWriting();
                return QStringLiteral("Could not read the recording: %1").arg(reader.error());
            }
            columns.push_back(std::move(points->points));
        }
        writeRows(out, columns, first);
        // Past 1,048,576 bytes the buffer goes to the file, which bounds the memory held; the
        // remainder is written after the loop.
        if (out.size() > (1 << 20)) {
            if (file.write(out) != out.size()) {
                file.cancelWriting();
                return QStringLiteral("Could not write %1: %2")
                    .arg(QDir::toNativeSeparators(path), file.errorString());
            }
            out.clear();
        }
        // Leaves before progress is called, so the final stretch is neither reported nor open to
        // cancelling.
        if (to == last) {
            break;
        }
        if (progress && !progress(static_cast<double>(to - first) /
                                  static_cast<double>(std::max<std::int64_t>(last - first, 1)))) {
            file.cancelWriting();
            return QString::fromLatin1(kExportCancelled);
        }
    }
    // commit() is reached only when the remaining text was written in full.
    if (file.write(out) != out.size() || !file.commit()) {
        return QStringLiteral("Could not write %1: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    }
    return {};
}

}  // namespace pravik::record
