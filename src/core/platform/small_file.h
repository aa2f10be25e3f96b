#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pravik {

struct SmallFileRead {
    std::optional<QByteArray> bytes;
    QString error;  // set when bytes is empty
};

// Reads a file the program takes from outside (a session file, a package's manifest). Whatever
// sits at path may be a FIFO nobody writes, a device, a link to either, or far more than such a
// file ever holds, so it is read only when it is a regular file of at most maxBytes, and never
// waits: anything else gives an error instead of a hang or an exhausted memory. kind names the
// file in an error about its size ("a session file").
[[nodiscard]] SmallFileRead readSmallRegularFile(const QString& path, qint64 maxBytes,
                                                 const QString& kind);

// Makes a file that holds a secret readable by its owner alone before it is read, so the secret
// is never readable by others for longer than it takes to notice. The file is opened without
// following a link and changed through what was opened: a link or a device put in its place is
// refused, never changed itself. name says what the file is ("the token file") and remedy what
// the user does about a file that is not it ("remove it and a new token is made").
[[nodiscard]] bool makeOwnerOnly(const QString& file, const QString& name, const QString& remedy,
                                 QString* why);

}  // namespace pravik
