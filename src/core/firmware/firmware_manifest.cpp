#include "firmware/firmware_manifest.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStringDecoder>

#include <filesystem>
#include <system_error>

#include "platform/log_categories.h"
#include "platform/small_file.h"

namespace pravik::firmware {

namespace {

bool allOf(QStringView text, bool (*accept)(QChar)) {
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

bool isDecimalDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isHexDigit(QChar c) {
    return isDecimalDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

std::optional<QString> textMember(const QJsonObject& json, const char* name) {
    const QJsonValue value = json.value(QLatin1String(name));
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

void explain(const QString& why) {
    qCDebug(lcFirmware).noquote() << why;
}

}  // namespace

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
    if (!offset) {
        return std::nullopt;
    }
    return FirmwareFileEntry{*path, *offset};
}

QString FirmwareFileEntry::offsetHex() const {
    return QStringLiteral("0x") + QString::number(offset, 16);
}

std::optional<FirmwareManifest> FirmwareManifest::fromJson(const QJsonObject& json) {
    for (const char* required : {"product", "hardware_revision", "target_chip", "firmware_version",
                                 "flash_mode", "flash_freq", "flash_size"}) {
        if (!textMember(json, required)) {
            explain(QStringLiteral("manifest.json: \"%1\" is missing or not a text")
                        .arg(QLatin1String(required)));
            return std::nullopt;
        }
    }
    const QJsonValue displayName = json.value(QLatin1String("display_name"));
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
    manifest.targetChip = textMember(json, "target_chip")->toLower();
    manifest.firmwareVersion = *textMember(json, "firmware_version");
    const QJsonObject entries = files.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        auto entry = FirmwareFileEntry::fromJson(it.value());
        if (!entry) {
            explain(QStringLiteral("manifest.json: file entry \"%1\" is invalid").arg(it.key()));
            return std::nullopt;
        }
        manifest.files.emplace(it.key(), std::move(*entry));
    }
    return manifest;
}

QStringList FirmwareManifest::validate(const QString& folder) const {
    QStringList errors;
    const QDir base(folder);
    for (const char* image : kFlashedImages) {
        const auto entry = files.find(QLatin1String(image));
        if (entry == files.end()) {
            errors << QStringLiteral("manifest.json is missing a \"%1\" entry")
                          .arg(QLatin1String(image));
            continue;
        }
        // QFileInfo cannot tell "absent" from "cannot look"; the standard library can.
        const QString full = base.filePath(entry->second.path);
        std::error_code error;
        const bool exists = std::filesystem::exists(
            std::filesystem::path(QFile::encodeName(full).toStdString()), error);
        if (error) {
            throw FileCheckError(QStringLiteral("Cannot check existence of file, path = '%1' (%2)")
                                     .arg(full, QString::fromStdString(error.message()))
                                     .toStdString());
        }
        if (!exists) {
            errors << QStringLiteral("Declared file not found: %1").arg(entry->second.path);
        }
    }
    return errors;
}

std::optional<FirmwareManifest> loadManifest(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("manifest.json"));
    const SmallFileRead read =
        readSmallRegularFile(path, kMaxManifestBytes, QStringLiteral("a firmware manifest"));
    if (!read.bytes) {
        explain(QStringLiteral("Cannot read %1: %2").arg(path, read.error));
        return std::nullopt;
    }
    const QByteArray& bytes = *read.bytes;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        explain(QStringLiteral("%1 is not UTF-8 text").arg(path));
        return std::nullopt;
    }
    QJsonParseError parseError{};
    // Parsed from the decoded text, which has shed a byte-order mark the parser would refuse.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        explain(QStringLiteral("%1 is not a JSON object: %2").arg(path, parseError.errorString()));
        return std::nullopt;
    }
    return FirmwareManifest::fromJson(document.object());
}

}  // namespace pravik::firmware
