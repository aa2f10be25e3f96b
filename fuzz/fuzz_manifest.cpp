#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "firmware/esptool.h"
#include "firmware/firmware_manifest.h"
#include "fuzz_support.h"

namespace {

// One package folder for the whole run, its manifest rewritten for each input: the images a
// manifest usually names, and a link out of the folder for paths that try to leave through it.
QString packageFolder() {
    static QTemporaryDir folder;
    static const bool made = [] {
        QDir(folder.path()).mkpath(QStringLiteral("images"));
        for (const char* image :
             {"bootloader.bin", "images/partitions.bin", "boot_app0.bin", "app.bin"}) {
            QFile file(folder.filePath(QLatin1String(image)));
            (void)file.open(QIODevice::WriteOnly);
        }
        return QFile::link(QStringLiteral("/"), folder.filePath(QStringLiteral("root")));
    }();
    (void)made;
    return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (pravik::fuzz::initialize(), true);
    (void)ready;
    using namespace pravik::firmware;
    const QString folder = packageFolder();
    {
        // Removed and made anew rather than cut short: a file truncated and rewritten is flushed
        // to disk on close by some file systems, which would make each input cost a disk write.
        QFile file(QDir(folder).filePath(QStringLiteral("manifest.json")));
        QFile::remove(file.fileName());
        if (!file.open(QIODevice::WriteOnly)) {
            return 0;
        }
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    // Through the reader the update uses: the size limit, decoding, parsing, the entries' checks.
    const auto manifest = loadManifest(folder);
    if (!manifest) {
        return 0;
    }
    PackageProblems problems;
    try {
        problems = manifest->validate(folder);
    } catch (const FileCheckError&) {
        return 0;
    }
    if (!problems.empty()) {
        return 0;
    }
    // A package that passes hands the tool only paths inside its folder.
    for (const char* image : kFlashedImages) {
        if (!FirmwareFileEntry::pathProblem(manifest->files.at(QLatin1String(image)).path)
                 .isEmpty()) {
            __builtin_trap();
        }
    }
    (void)flashArguments(*manifest, QStringLiteral("COM3"));
    return 0;
}
