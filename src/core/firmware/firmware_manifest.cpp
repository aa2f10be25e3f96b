/*
 * Reads a firmware package's manifest and checks that the images it declares can be flashed from
 * that package. Loading goes from a size-limited file read through UTF-8 decoding and JSON parsing
 * to the manifest object; a failure on this path is logged and gives no manifest. Checking the
 * images on disk is a separate step, to be called on the loaded manifest with the package folder.
 * That step returns its findings as lists and throws when the file system cannot give an answer.
 * The path rule is purely textual and shared by both steps, while links are followed only in the
 * second.
 */
#include "firmware/firmware_manifest.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>

#include <filesystem>
#include <system_error>

#include "platform/log_categories.h"
#include "platform/small_file.h"

namespace pravik::firmware {

namespace {

bool allOf(QStringView text, bool (*accept)(QChar)) {
    // Empty text is refused, which is what makes a bare "0x" an invalid offset.
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (!accept(c)) {
            return false;
        }
    }
    return true;
}

// Limited to ASCII; QChar::isDigit would also accept the digits of other scripts.
bool isDecimalDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isHexDigit(QChar c) {
    return isDecimalDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// An absent member, a JSON null and a value of another type all give null. An empty string is a
// text and passes.
std::optional<QString> textMember(const QJsonObject& json, const char* name) {
    const QJsonValue value = json.value(QLatin1String(name));
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

// The reason goes to the debug log alone; callers of the loading functions see just an empty
// result.
void explain(const QString& why) {
    qCDebug(lcFirmware).noquote() << why;
}

}  // namespace

// Takes hexadecimal with a "0x" or "0X" prefix, or else decimal, with blanks around it allowed:
// "0x10000" and "65536" both give 65536. Without the prefix, "10000" is ten thousand.
std::optional<std::uint64_t> FirmwareFileEntry::parseOffset(const QString& text) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    std::uint64_t value = 0;
    if (trimmed.toLower().startsWith(QLatin1String("0x"))) {
        const QStringView digits = QStringView(trimmed).mid(2);
        // Checked by hand: QString's own conversion would also take a sign or inner blanks.
        if (allOf(digits, isHexDigit)) {
            value = digits.toULongLong(&ok, 16);
        }
    } else if (allOf(trimmed, isDecimalDigit)) {
        value = trimmed.toULongLong(&ok, 10);
    }
    // The flag is still false when no conversion was tried or the number exceeds 64 bits, so "",
    // "0x", "-1", "12ab" and an overflow all end here.
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

std::optional<FirmwareFileEntry> FirmwareFileEntry::fromJson(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject json = value.toObject();
    const auto path = textMember(json, "path");
    const auto offsetText = textMember(json, "offset");
    if (!path || !offsetText) {
        return std::nullopt;
    }
    const auto offset = parseOffset(*offsetText);
    // The reason for a refused path is dropped here; FirmwareManifest::fromJson asks pathProblem
    // again to log it.
    if (!offset || !pathProblem(*path).isEmpty()) {
        return std::nullopt;
    }
    return FirmwareFileEntry{*path, *offset};
}

// Returns an empty text for an acceptable path. It looks at the text and not at the disk, so a
// link leading out of the package passes here and is caught by validate.
QString FirmwareFileEntry::pathProblem(const QString& path) {
    if (path.isEmpty()) {
        return QStringLiteral("the path is empty");
    }
    // Cut off at the first NUL by every call that takes the path, so it would name another file.
    if (path.contains(QChar(0))) {
        return QStringLiteral("the path holds a NUL character");
    }
    // Both separators and drive letters count wherever the package was made: a package is
    // refused alike on every system.
    static const QRegularExpression driveLetter(QStringLiteral("^[A-Za-z]:"));
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')) ||
        driveLetter.match(path).hasMatch() || QDir::isAbsolutePath(path)) {
        return QStringLiteral("the path is absolute");
    }
    static const QRegularExpression separators(QStringLiteral(R"([/\\])"));
    // Whole components are compared: "images/../app.bin" is refused, while "app..bin" is an
    // ordinary name. Backslashes split as well, so "images\..\app.bin" is refused on Linux too.
    if (path.split(separators).contains(QLatin1String(".."))) {
        return QStringLiteral("the path leads out of the package folder with \"..\"");
    }
    return {};
}

// Hexadecimal with its prefix, so parseOffset reads the same number back: 65536 becomes "0x10000".
QString FirmwareFileEntry::offsetHex() const {
    return QStringLiteral("0x") + QString::number(offset, 16);
}

std::optional<FirmwareManifest> FirmwareManifest::fromJson(const QJsonObject& json) {
    // All seven have to be texts, although just the product, chip and version are used below.
    // Checking them first is what allows those values to be dereferenced without another test.
    for (const char* required : {"product", "hardware_revision", "target_chip", "firmware_version",
                                 "flash_mode", "flash_freq", "flash_size"}) {
        if (!textMember(json, required)) {
            explain(QStringLiteral("manifest.json: \"%1\" is missing or not a text")
                        .arg(QLatin1String(required)));
            return std::nullopt;
        }
    }
    const QJsonValue displayName = json.value(QLatin1String("display_name"));
    // This member is optional: when absent or null, the product name takes its place. A number or
    // an object refuses the manifest.
    if (!displayName.isUndefined() && !displayName.isNull() && !displayName.isString()) {
        explain(QStringLiteral("manifest.json: \"display_name\" is not a text"));
        return std::nullopt;
    }
    const QJsonValue files = json.value(QLatin1String("files"));
    if (!files.isObject()) {
        explain(QStringLiteral("manifest.json: \"files\" is missing or not an object"));
        return std::nullopt;
    }

    FirmwareManifest manifest;
    manifest.displayName =
        displayName.isString() ? displayName.toString() : *textMember(json, "product");
    // Lower case matches the spelling of detected chip names, so "ESP32S3" becomes "esp32s3".
    manifest.targetChip = textMember(json, "target_chip")->toLower();
    manifest.firmwareVersion = *textMember(json, "firmware_version");
    const QJsonObject entries = files.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        auto entry = FirmwareFileEntry::fromJson(it.value());
        // One bad entry refuses the whole manifest, even if its key is not among the flashed
        // images.
        if (!entry) {
            const QString path = it.value().toObject().value(QLatin1String("path")).toString();
            // A value that is no object, or has no path text, reads as an empty path and gets that
            // reason. If the path has no problem, the offset is at fault and the message names
            // just the entry.
            const QString problem = FirmwareFileEntry::pathProblem(path);
            explain(
                QStringLiteral("manifest.json: file entry \"%1\" is invalid%2")
                    .arg(it.key(), problem.isEmpty() ? QString() : QStringLiteral(": ") + problem));
            return std::nullopt;
        }
        manifest.files.emplace(it.key(), std::move(*entry));
    }
    return manifest;
}

PackageProblems FirmwareManifest::validate(const QString& folder) const {
    namespace fs = std::filesystem;
    // The standard library gets the file name in the encoding Qt uses for file names.
    const auto fsPath = [](const QString& path) {
        return fs::path(QFile::encodeName(path).toStdString());
    };
    const auto cannotCheck = [](const QString& what, const QString& path,
                                const std::error_code& error) {
        return FileCheckError(QStringLiteral("Cannot check %1, path = '%2' (%3)")
                                  .arg(what, path, QString::fromStdString(error.message()))
                                  .toStdString());
    };

    // A problem with one image does not stop the loop, so a single call reports on all images.
    // "Missing" and "invalid" stay in separate lists.
    PackageProblems problems;
    const QDir base(folder);
    std::error_code error;
    // The root is resolved just as the files are below. If the package folder were itself reached
    // through a link and left unresolved, its own files would appear to lie outside it.
    const fs::path root = fs::canonical(fsPath(folder), error);
    if (error) {
        throw cannotCheck(QStringLiteral("package folder"), folder, error);
    }
    // Other entries in the manifest are not looked up on disk.
    for (const char* image : kFlashedImages) {
        const auto entry = files.find(QLatin1String(image));
        if (entry == files.end()) {
            problems.missing << QStringLiteral("manifest.json is missing a \"%1\" entry")
                                    .arg(QLatin1String(image));
            continue;
        }
        const QString& path = entry->second.path;
        // A manifest filled in by other means than fromJson is held to the same path rule before
        // the disk is touched.
        if (!FirmwareFileEntry::pathProblem(path).isEmpty()) {
            problems.invalid
                << QStringLiteral("Declared file is outside the package: %1").arg(path);
            continue;
        }
        // QFileInfo cannot tell "absent" from "cannot look"; the standard library can.
        const QString full = base.filePath(path);
        // Links are followed, so one whose target is gone counts as absent. Absence is a finding
        // and sets no error; a folder that may not be searched sets one and throws.
        const bool exists = fs::exists(fsPath(full), error);
        if (error) {
            throw cannotCheck(QStringLiteral("existence of file"), full, error);
        }
        if (!exists) {
            problems.missing << QStringLiteral("Declared file not found: %1").arg(path);
            continue;
        }
        // Where the file really is, every link on the way followed: a link inside the package
        // may lead anywhere, /etc/passwd as well as /dev/zero.
        const fs::path resolved = fs::canonical(fsPath(full), error);
        if (error) {
            throw cannotCheck(QStringLiteral("where a file leads"), full, error);
        }
        // With root /pkg, /pkg/app.bin gives "app.bin", while /etc/hosts gives "../etc/hosts" and
        // is refused by its first component. The result is empty when no relative path exists, as
        // between two Windows drives. The comparison is by component, so /pkg2/app.bin does not
        // pass as part of /pkg.
        const fs::path inside = resolved.lexically_relative(root);
        if (inside.empty() || *inside.begin() == "..") {
            problems.invalid
                << QStringLiteral("Declared file is outside the package: %1").arg(path);
            continue;
        }
        const fs::file_status status = fs::status(resolved, error);
        if (error) {
            throw cannotCheck(QStringLiteral("type of file"), full, error);
        }
        // A folder or device inside the package ends here, as does the package folder itself,
        // whose relative path is ".".
        if (!fs::is_regular_file(status)) {
            problems.invalid << QStringLiteral("Declared file is not a regular file: %1").arg(path);
        }
    }
    return problems;
}

// A result means the manifest is well formed; whether its images exist is left to validate.
std::optional<FirmwareManifest> loadManifest(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("manifest.json"));
    // The size limit applies before decoding and parsing, so an oversized file does not reach
    // them.
    const SmallFileRead read =
        readSmallRegularFile(path, kMaxManifestBytes, QStringLiteral("a firmware manifest"));
    if (!read.bytes) {
        explain(QStringLiteral("Cannot read %1: %2").arg(path, read.error));
        return std::nullopt;
    }
    const QByteArray& bytes = *read.bytes;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    // Bad bytes are decoded to replacement characters rather than stopping the decoder, so the
    // error has to be asked for afterwards.
    if (utf8.hasError()) {
        explain(QStringLiteral("%1 is not UTF-8 text").arg(path));
        return std::nullopt;
    }
    QJsonParseError parseError{};
    // Parsed from the decoded text, which has shed a byte-order mark the parser would refuse.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // Valid JSON with an array at the top is refused as well, since the members are looked up by
    // name.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        explain(QStringLiteral("%1 is not a JSON object: %2").arg(path, parseError.errorString()));
        return std::nullopt;
    }
    return FirmwareManifest::fromJson(document.object());
}

}  // namespace pravik::firmware
