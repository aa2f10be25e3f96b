#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>

#include "platform/small_file.h"
#include "support/qt_printers.h"

namespace pravik {
namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct SmallFileCase {
    const char* name;
    std::function<bool(const QString& path)> make;  // puts something at path
    qint64 maxBytes;
    const char* bytes;  // null: refused
    const char* error;  // "%1" stands for the path
};

// What may sit where the program expects a small file, each made for real: none of them may
// hang the reader or make it read without bound.
TEST(SmallFileTest, ReadsOnlyARegularFileWithinTheLimit) {
    const SmallFileCase cases[] = {
        {"a file", [](const QString& p) { return writeFile(p, "abc"); }, 3, "abc", nullptr},
        {"an empty file", [](const QString& p) { return writeFile(p, ""); }, 3, "", nullptr},
        {"a link to a file",
         [](const QString& p) {
             return writeFile(p + ".real", "xy") && QFile::link(p + ".real", p);
         },
         3, "xy", nullptr},
        {"one byte too many", [](const QString& p) { return writeFile(p, "abcd"); }, 3, nullptr,
         "the file has 4 bytes, more than the 3 a test file may have"},
        {"a FIFO nobody writes",
         [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         1024, nullptr, "%1 is not a regular file"},
        {"a link to an endless device",
         [](const QString& p) { return QFile::link(QStringLiteral("/dev/zero"), p); }, 1024,
         nullptr, "%1 is not a regular file"},
        {"a folder", [](const QString& p) { return QDir().mkpath(p); }, 1024, nullptr,
         "%1 is not a regular file"},
        {"nothing", [](const QString&) { return true; }, 1024, nullptr,
         "No such file or directory"},
        // Files under /proc report a size of 0 and hold more: only the bound while reading
        // catches them.
        {"a file larger than it says",
         [](const QString& p) { return QFile::link(QStringLiteral("/proc/self/status"), p); }, 16,
         nullptr, "the file has more than the 16 bytes a test file may have"},
    };
    for (const SmallFileCase& c : cases) {
        const QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file"));
        ASSERT_TRUE(c.make(path)) << c.name;
        const SmallFileRead read = readSmallRegularFile(path, c.maxBytes, "a test file");
        if (c.bytes != nullptr) {
            ASSERT_TRUE(read.bytes.has_value()) << c.name << ": " << read.error.toStdString();
            EXPECT_EQ(*read.bytes, QByteArray(c.bytes)) << c.name;
            EXPECT_TRUE(read.error.isEmpty()) << c.name;
        } else {
            EXPECT_FALSE(read.bytes.has_value()) << c.name;
            EXPECT_EQ(read.error, QString::fromUtf8(c.error).replace("%1", path)) << c.name;
        }
    }
}

}  // namespace
}  // namespace pravik
