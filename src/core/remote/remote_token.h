#pragma once

#include <QString>

// The secret a client proves it may drive the boards with: 256 random bits as 64 hex digits in
// "remote-token" in the storage folder, readable by its owner alone, so only the user's own
// programs can read it. Never logged.
namespace pravik::remote {

inline constexpr char kTokenFileName[] = "remote-token";

class RemoteToken {
  public:
    // folder: where the file lives; the storage folder when empty.
    explicit RemoteToken(QString folder = {});

    // Loads the token from its file, or makes and writes a new one when there is none or what is
    // there is not a token. A file others may read is made owner-only first. Empty with error
    // set when the file can be neither read nor written.
    [[nodiscard]] bool load(QString* error);
    // Replaces the token with a new one, in memory and in its file.
    [[nodiscard]] bool renew(QString* error);

    [[nodiscard]] const QString& value() const { return _value; }
    [[nodiscard]] QString path() const;
    // Compares in time that depends only on the lengths' digests, never on how many leading
    // characters match.
    [[nodiscard]] bool matches(const QString& candidate) const;

  private:
    QString _folder;
    QString _value;
};

// 64 hex digits of 32 bytes from the system's random source.
[[nodiscard]] QString newTokenText();

}  // namespace pravik::remote
