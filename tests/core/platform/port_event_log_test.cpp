#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/port_event_log.h"

namespace pravik {
namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each line is on disk as soon as it is appended; the file is opened once (a renamed log keeps
// receiving lines, as a kept-open file does), and opened anew only once it is gone, folder and all.
TEST(PortEventLogTest, AppendsFlushedLinesToOneOpenFileAndReopensWhenRemoved) {
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("data/Corvane Pravik"));
    PortEventLog log(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("port_events.log"));
    EXPECT_EQ(log.filePath(), path);

    ASSERT_TRUE(log.append(QStringLiteral("[t1] Port opened: /dev/ttyUSB0")));
    EXPECT_EQ(contents(path), "[t1] Port opened: /dev/ttyUSB0\n");

    const QString renamed = QDir(folder).filePath(QStringLiteral("kept.log"));
    ASSERT_TRUE(QFile::rename(path, renamed));
    ASSERT_TRUE(log.append(QStringLiteral("[t2] Port closed: /dev/ttyUSB0")));
    EXPECT_EQ(contents(renamed),
              "[t1] Port opened: /dev/ttyUSB0\n[t2] Port closed: /dev/ttyUSB0\n");
    EXPECT_FALSE(QFile::exists(path));

    ASSERT_TRUE(QDir(root.filePath(QStringLiteral("data"))).removeRecursively());
    ASSERT_TRUE(log.append(QStringLiteral("[t3] Port opened: /dev/ttyUSB1")));
    EXPECT_EQ(contents(path), "[t3] Port opened: /dev/ttyUSB1\n");
    ASSERT_TRUE(log.append(QStringLiteral("[t4] ü")));
    EXPECT_EQ(contents(path), "[t3] Port opened: /dev/ttyUSB1\n[t4] \xc3\xbc\n");
}

}  // namespace
}  // namespace pravik
