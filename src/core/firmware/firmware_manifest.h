#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>

namespace pravik::firmware {

// The images a package must carry, in the order they are written to the chip.
inline constexpr std::array<const char*, 4> kFlashedImages{"bootloader", "partitions", "boot_app0",
                                                           "app"};

// One image of a firmware package: where it lies and where it goes in flash.
struct FirmwareFileEntry {
    QString path;  // as the manifest writes it: relative to the package folder, never leaving it
    std::uint64_t offset = 0;

    // Null when "path" or "offset" is missing, not a text, the offset is not a number, or the
    // path may not be used (see pathProblem).
    [[nodiscard]] static std::optional<FirmwareFileEntry> fromJson(const QJsonValue& value);
    // Why a manifest's path may not be used, judged from its text alone; empty when it may. A
    // package is a folder of files from elsewhere, so a path that is absolute or climbs out with
    // ".." could hand the flashing tool any file on the computer.
    [[nodiscard]] static QString pathProblem(const QString& path);
    // "0x" and lower-case hexadecimal without leading zeros, as the flashing tool takes it.
    [[nodiscard]] QString offsetHex() const;
    // "0x..." / "0X..." hexadecimal or plain decimal digits, blanks around ignored.
    [[nodiscard]] static std::optional<std::uint64_t> parseOffset(const QString& text);

    friend bool operator==(const FirmwareFileEntry&, const FirmwareFileEntry&) = default;
};

// Raised when the file system cannot say whether a declared image exists or where it leads (a link
// loop, a folder that may not be searched): the package can then be neither accepted nor refused.
class FileCheckError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What keeps a package from being flashed, each list in image order.
struct PackageProblems {
    // Images that are there but must not be flashed: the package is invalid.
    QStringList invalid;
    // Entries and images that are not there: the package is incomplete.
    QStringList missing;

    [[nodiscard]] bool empty() const { return invalid.isEmpty() && missing.isEmpty(); }
};

// What "manifest.json" of a firmware package says, as far as the update uses it.
struct FirmwareManifest {
    QString displayName;  // "display_name", else "product"
    QString targetChip;   // lower case
    QString firmwareVersion;
    std::map<QString, FirmwareFileEntry> files;

    // Null when a required member is missing or of the wrong type, or any file entry is invalid.
    [[nodiscard]] static std::optional<FirmwareManifest> fromJson(const QJsonObject& json);
    // Every reason the package in folder cannot be flashed; empty when it can. An image is
    // invalid unless it is a regular file inside the folder once links are followed.
    // Throws FileCheckError when that cannot be checked.
    [[nodiscard]] PackageProblems validate(const QString& folder) const;
};

// A manifest is a page of JSON; anything near this size is not one.
inline constexpr qint64 kMaxManifestBytes = qint64{1024} * 1024;

// The manifest of the package in folder; null when "manifest.json" is missing, is not a regular
// file of at most kMaxManifestBytes, or cannot be decoded or parsed.
[[nodiscard]] std::optional<FirmwareManifest> loadManifest(const QString& folder);

}  // namespace pravik::firmware
