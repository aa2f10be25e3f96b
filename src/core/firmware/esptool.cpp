/*
 * Finds the flashing tool, builds its command lines and reads its output while it runs. A chip
 * query goes from the argument list through the tool runner into two line scanners, whose answer
 * becomes a detection result. A flashing run uses its own argument list and a scanner that reports
 * progress. Output arrives in pieces cut at arbitrary points, so both scanners carry an unfinished
 * line from one call to the next and need the pieces of one stream in order.
 */
#include "firmware/esptool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "firmware/tool_runner.h"
#include "platform/log_categories.h"

namespace pravik::firmware {

namespace {

// Captures the number in a line such as "Writing at 0x00010000... (12 %)", here 12; the blank
// before the percent sign is optional. The pattern is built once and shared by all calls.
const QRegularExpression& progressPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"(Writing at.*\((\d+)\s?%\))"));
    return pattern;
}

bool isLineEnd(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

std::optional<int> progressIn(QStringView line) {
    const QRegularExpressionMatch match = progressPattern().match(line);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const int percent = match.capturedView(1).toInt(&ok);
    // A run of digits too long for an int fails to convert, and the line then counts as showing no
    // progress.
    return ok ? std::optional<int>(percent) : std::nullopt;
}

}  // namespace

QString bundleFolder() {
    return QCoreApplication::applicationDirPath();
}

QString bundlePath(const QStringList& parts, const QString& bundleDir) {
    QString path = bundleDir;
    for (const QString& part : parts) {
        // An absolute part would replace everything joined before it, so parts have to be
        // relative.
        path = QDir(path).filePath(part);
    }
    return path;
}

QString esptoolPath(const QString& bundleDir, const QStringList& searchPaths) {
#ifdef Q_OS_WIN
    Q_UNUSED(searchPaths);
    return bundlePath(
        {QStringLiteral("tools"), QStringLiteral("esptool"), QStringLiteral("esptool.exe")},
        bundleDir);
#else
    QString bundled = bundlePath(
        {QStringLiteral("tools"), QStringLiteral("esptool"), QStringLiteral("esptool")}, bundleDir);
    // A folder of that name does not count, so the search goes on to installed tools.
    if (QFileInfo(bundled).isFile()) {
        return bundled;
    }
    // Linux and macOS users usually install the tool with their package manager or pip.
    for (const QString& name : {QStringLiteral("esptool"), QStringLiteral("esptool.py")}) {
        // Names are the outer loop: an "esptool" in the last folder searched wins over an
        // "esptool.py" in the first.
        if (QString found = QStandardPaths::findExecutable(name, searchPaths); !found.isEmpty()) {
            return found;
        }
    }
    return bundled;
#endif
}

QString normalizePort(const QString& port) {
    // The whole name has to match, so a port that already has the prefix passes unchanged and
    // normalizing twice does no harm. "COM12" gains the prefix; "COM9" and "/dev/ttyUSB0" stay as
    // they are.
    static const QRegularExpression comPort(QStringLiteral(R"(^COM(\d+)$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = comPort.match(port);
    bool ok = false;
    const int number = match.hasMatch() ? match.capturedView(1).toInt(&ok) : 0;
    // A number too long for an int is certainly 10 or more.
    if (match.hasMatch() && (!ok || number >= 10)) {
        return QStringLiteral(R"(\\.\)") + port;
    }
    return port;
}

QString productNameForChip(const QString& chip) {
    // Compared exactly with the lower-case names that chipFromToolOutput returns; "esp32s2", for
    // one, ends in the last line.
    if (chip == QLatin1String("esp32")) {
        return QStringLiteral("Tessaro v2");
    }
    if (chip == QLatin1String("esp32s3")) {
        return QStringLiteral("Tessaro v3");
    }
    return QStringLiteral("an unrecognized device");
}

QStringList chipQueryArguments(const QString& normalizedPort) {
    return {QStringLiteral("--port"), normalizedPort, QStringLiteral("chip_id")};
}

std::optional<QString> chipFromToolOutput(QStringView output) {
    // The name ends at the first blank or bracket: "Chip is ESP32-S3 (QFN56)" yields "ESP32-S3".
    static const QRegularExpression chipIs(QStringLiteral(R"(Chip is ([A-Za-z0-9\-]+))"));
    const QRegularExpressionMatch match = chipIs.match(output);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString name = match.capturedView(1).toString().toUpper();
    // Longest prefixes first: every one of them also starts with "ESP32".
    static const std::pair<const char*, const char*> kFamilies[] = {
        {"ESP32-S3", "esp32s3"}, {"ESP32-S2", "esp32s2"}, {"ESP32-C3", "esp32c3"},
        {"ESP32-C6", "esp32c6"}, {"ESP32", "esp32"},
    };
    // The first match wins: "ESP32-D0WDQ6" fails the four longer prefixes and becomes "esp32".
    // With "ESP32" first, an S3 would be taken for a plain ESP32.
    for (const auto& [prefix, chip] : kFamilies) {
        if (name.startsWith(QLatin1String(prefix))) {
            return QString::fromLatin1(chip);
        }
    }
    return name.toLower();
}

// Options before write_flash belong to the tool and those after it to that command, so the order
// of the list matters. Image paths are added as the manifest gives them, relative to the package
// folder, so the tool has to run with that folder as its working directory.
QStringList flashArguments(const FirmwareManifest& manifest, const QString& normalizedPort) {
    // The chip keeps its own flash mode and frequency and the tool measures the flash size, so a
    // package built with other settings still boots; the manifest's own values are not used.
    QStringList arguments{QStringLiteral("--chip"),       manifest.targetChip,
                          QStringLiteral("--port"),       normalizedPort,
                          QStringLiteral("--baud"),       QStringLiteral("921600"),
                          QStringLiteral("--before"),     QStringLiteral("usb_reset"),
                          QStringLiteral("--after"),      QStringLiteral("hard_reset"),
                          QStringLiteral("write_flash"),  QStringLiteral("-z"),
                          QStringLiteral("--flash_mode"), QStringLiteral("keep"),
                          QStringLiteral("--flash_freq"), QStringLiteral("keep"),
                          QStringLiteral("--flash_size"), QStringLiteral("detect")};
    // Each image adds its offset and then its path, the pairs write_flash expects. One absent
    // entry empties the whole list, so a partial set of images is not flashed; callers have to
    // check for an empty result.
    for (const char* image : kFlashedImages) {
        const auto entry = manifest.files.find(QLatin1String(image));
        if (entry == manifest.files.end()) {
            return {};
        }
        arguments << entry->second.offsetHex() << entry->second.path;
    }
    return arguments;
}

FlashOutputScanner::Events FlashOutputScanner::feed(const QString& piece) {
    Events events;
    // Joining the carried text first lets a split word match: "Chip is ES" and then "P32-S3" are
    // found on the second call.
    const QString text = _unfinished + piece;
    if (!_chipReached) {
        if (!text.contains(QLatin1String("Chip is ESP32"))) {
            // Without a line end both searches give -1, and the whole text is carried.
            const qsizetype lastEnd =
                std::max(text.lastIndexOf(QLatin1Char('\n')), text.lastIndexOf(QLatin1Char('\r')));
            carry(text.mid(lastEnd + 1));
            return events;
        }
        _chipReached = true;
        events.chipReached = true;
    }

    // The piece that first shows the chip is scanned as well, so percentages in it are not lost.
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A carriage return ends a line too, because progress may be redrawn in place. The empty
        // line inside "\r\n" matches nothing.
        if (isLineEnd(text.at(i))) {
            if (auto percent = progressIn(QStringView(text).mid(start, i - start))) {
                events.progress.push_back(*percent);
            }
            start = i + 1;
        }
    }
    const QStringView rest = QStringView(text).mid(start);
    // An unfinished line that already shows its percentage is reported now (the tool may pause
    // before its line end) and then forgotten, so it is not reported twice.
    if (auto percent = progressIn(rest)) {
        events.progress.push_back(*percent);
        _unfinished.clear();
    } else {
        carry(rest.toString());
    }
    return events;
}

void FlashOutputScanner::carry(const QString& unfinished) {
    // The end is kept rather than the beginning, since the next piece continues from there.
    _unfinished = unfinished.size() > kMaxCarried ? unfinished.right(kMaxCarried) : unfinished;
}

void ChipQueryScanner::feed(QStringView piece) {
    // Once a chip is known, later output is neither read nor stored.
    if (_chip) {
        return;
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i < piece.size(); ++i) {
        if (isLineEnd(piece.at(i))) {
            // A line that lies wholly within the piece is scanned where it is; only one begun
            // earlier has to be joined first.
            if (_unfinished.isEmpty()) {
                scan(piece.mid(start, i - start));
            } else {
                _unfinished += piece.mid(start, i - start);
                scan(_unfinished);
                _unfinished.clear();
            }
            if (_chip) {
                return;
            }
            start = i + 1;
        }
    }
    _unfinished += piece.mid(start);
    if (_unfinished.size() > kMaxCarried) {
        _unfinished.remove(0, _unfinished.size() - kMaxCarried);
    }
}

// Call this after the last piece. Without it, an answer printed with no line end would stay unread
// in the carried text.
void ChipQueryScanner::finish() {
    if (!_chip) {
        scan(_unfinished);
    }
    _unfinished.clear();
}

void ChipQueryScanner::scan(QStringView line) {
    if (!_chip) {
        _chip = chipFromToolOutput(line);
    }
}

// The strings are taken by value so that they live in the coroutine while it is suspended. A given
// cancel object stays the caller's and has to outlive the query.
QCoro::Task<ChipDetection> detectConnectedChip(QString toolPath, QString normalizedPort,
                                               ToolCancel* cancel) {
    // The tool prints the chip on either stream, depending on its version; each is read by
    // lines of its own, so pieces of the two never mix into one line.
    ChipQueryScanner outScanner;
    ChipQueryScanner errScanner;
    ToolOutput output;
    // The callbacks hold references to the scanners, which stay alive in the coroutine until the
    // run has been awaited.
    output.standardOutput = [&outScanner](const QString& piece) { outScanner.feed(piece); };
    output.standardError = [&errScanner](const QString& piece) { errScanner.feed(piece); };
    auto run = runTool({toolPath, chipQueryArguments(normalizedPort), {}}, output,
                       {kToolSilenceLimit, kChipQueryTimeLimit}, cancel);
    const ToolResult result = co_await run;
    switch (result.end) {
        case ToolResult::End::cancelled:
            // Cancelling leaves the error empty, so callers have to look at the flag to tell it
            // from a query that found no chip.
            co_return ChipDetection{std::nullopt, {}, true};
        case ToolResult::End::failedToStart:
        case ToolResult::End::silent:
        case ToolResult::End::timedOut:
            co_return ChipDetection{
                std::nullopt,
                QStringLiteral("Could not ask the board for its chip: %1").arg(result.error)};
        // A crashed tool may already have printed its answer, so its output is still read.
        case ToolResult::End::exited:
        case ToolResult::End::crashed:
            break;
    }
    outScanner.finish();
    errScanner.finish();
    // Standard output is preferred when both streams name a chip. If neither does, the chip is
    // null and the error empty: the tool ran but gave no recognizable answer.
    co_return ChipDetection{outScanner.chip() ? outScanner.chip() : errScanner.chip(), {}};
}

}  // namespace pravik::firmware
