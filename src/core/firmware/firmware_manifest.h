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
    QString path;  // as the manifest writes it: relative to the package folder, or absolute
    std::uint64_t offset = 0;

    // Null when "path" or "offset" is missing, not a text, or the offset is not a number.
    [[nodiscard]] static std::optional<FirmwareFileEntry> fromJson(const QJsonValue& value);
    // "0x" and lower-case hexadecimal without leading zeros, as the flashing tool takes it.
    [[nodiscard]] QString offsetHex() const;
    // "0x..." / "0X..." hexadecimal or plain decimal digits, blanks around ignored.
    [[nodiscard]] static std::optional<std::uint64_t> parseOffset(const QString& text);

    friend bool operator==(const FirmwareFileEntry&, const FirmwareFileEntry&) = default;
};

// Raised when the file system cannot say whether a declared image exists (a link loop, a folder
// that may not be searched): the package can then be neither accepted nor refused.
class FileCheckError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What "manifest.json" of a firmware package says, as far as the update uses it.
struct FirmwareManifest {
    QString displayName;  // "display_name", else "product"
    QString targetChip;   // lower case
    QString firmwareVersion;
    std::map<QString, FirmwareFileEntry> files;

    // Null when a required member is missing or of the wrong type, or any file entry is invalid.
    [[nodiscard]] static std::optional<FirmwareManifest> fromJson(const QJsonObject& json);
    // Every reason the package cannot be flashed, in image order; empty when it is complete.
    // Throws FileCheckError when the existence of an image cannot be checked.
    [[nodiscard]] QStringList validate(const QString& folder) const;
};

// A manifest is a page of JSON; anything near this size is not one.
inline constexpr qint64 kMaxManifestBytes = qint64{1024} * 1024;

// The manifest of the package in folder; null when "manifest.json" is missing, is not a regular
// file of at most kMaxManifestBytes, or cannot be decoded or parsed.
[[nodiscard]] std::optional<FirmwareManifest> loadManifest(const QString& folder);

}  // namespace pravik::firmware
