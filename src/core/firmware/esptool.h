#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "firmware/firmware_manifest.h"
#include "firmware/tool_runner.h"

namespace pravik::firmware {

// ---- Where the flashing tool is ---------------------------------------------------------------

// The folder of the program's own executable.
[[nodiscard]] QString bundleFolder();
// parts joined onto bundleDir.
[[nodiscard]] QString bundlePath(const QStringList& parts,
                                 const QString& bundleDir = bundleFolder());
// The bundled tool under tools/esptool beside the executable. Elsewhere than on Windows an
// installed "esptool" or "esptool.py" on searchPaths (empty: the system PATH) serves when nothing
// is bundled. When none exists this is the bundled path, so a message can say where it belongs.
[[nodiscard]] QString esptoolPath(const QString& bundleDir = bundleFolder(),
                                  const QStringList& searchPaths = {});

// ---- What the program says to it and reads from it --------------------------------------------

// Windows names COM ports from 10 on only in their device-namespace form ("\\.\COM12").
[[nodiscard]] QString normalizePort(const QString& port);
// The product a detected chip belongs to, for telling the user what is connected.
[[nodiscard]] QString productNameForChip(const QString& chip);

[[nodiscard]] QStringList chipQueryArguments(const QString& normalizedPort);
// The chip name in the output of a chip query ("esp32s3", "esp32", ...), or null when the output
// names no chip.
[[nodiscard]] std::optional<QString> chipFromToolOutput(QStringView output);

// Follows one stream of a chip query as it arrives, line by line, and keeps only the unfinished
// last line (its end, at most kMaxCarried characters): however much the tool prints before or
// instead of its answer, what is held stays small.
class ChipQueryScanner {
  public:
    static constexpr qsizetype kMaxCarried = 4096;

    void feed(QStringView piece);
    // Reads a last line that the tool did not end.
    void finish();
    // The first chip a line named.
    [[nodiscard]] const std::optional<QString>& chip() const { return _chip; }

  private:
    void scan(QStringView line);

    QString _unfinished;
    std::optional<QString> _chip;
};
// The whole flashing command line for a validated manifest; empty when an image is missing.
[[nodiscard]] QStringList flashArguments(const FirmwareManifest& manifest,
                                         const QString& normalizedPort);

// Follows the standard output of a flashing run as it arrives: tells once when the tool has
// reached the chip, and from then on every progress percentage it prints. A piece may end
// anywhere, even inside a word, so the unfinished last line of a piece is kept and read again
// with the next one.
class FlashOutputScanner {
  public:
    static constexpr qsizetype kMaxCarried = 4096;

    struct Events {
        bool chipReached = false;  // true for the piece that first shows the chip
        std::vector<int> progress;
    };
    Events feed(const QString& piece);
    [[nodiscard]] bool chipReached() const { return _chipReached; }

  private:
    void carry(const QString& unfinished);

    QString _unfinished;
    bool _chipReached = false;
};

// ---- The chip query ---------------------------------------------------------------------------

// A chip query answers within seconds; one that takes longer will not answer at all.
inline constexpr Millis kChipQueryTimeLimit{30 * 1000};

struct ChipDetection {
    std::optional<QString> chip;
    // Not empty when the tool could not be run to its end: "Could not ask the board for its
    // chip: " and why.
    QString error;
    bool cancelled = false;
};

// Asks the tool on normalizedPort which chip is connected, within kChipQueryTimeLimit. The tool's
// exit code does not matter: only what it printed does. cancel (when given) ends the query.
[[nodiscard]] QCoro::Task<ChipDetection> detectConnectedChip(QString toolPath,
                                                             QString normalizedPort,
                                                             ToolCancel* cancel = nullptr);

}  // namespace pravik::firmware
