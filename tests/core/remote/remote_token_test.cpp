/*
 * Runs RemoteToken against real files, each test in a temporary directory of its own that is
 * removed when the test ends. Loading makes or reads the token file, and renewing replaces both
 * the file and the value held in memory. Several RemoteToken objects on one directory play
 * successive program runs, so the file is all they share. Modes are checked through POSIX stat
 * beside the values.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "remote/remote_token.h"
#include "support/qt_printers.h"

namespace pravik::remote {
namespace {

// Masks out the file type bits, so a plain owner-only file gives exactly 0600. Links are followed,
// and if stat fails the zeroed struct makes the result 0.
mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 0777;
}

TEST(RemoteTokenTest, MadeOwnerOnlyKeptAcrossLoadsAndRenewed) {
    QTemporaryDir dir;
    RemoteToken token(dir.path());
    QString error;
    ASSERT_TRUE(token.load(&error)) << error.toStdString();
    EXPECT_EQ(token.value().size(), 64);
    EXPECT_EQ(modeOf(token.path()), 0600);
    EXPECT_TRUE(token.matches(token.value()));
    // A prefix one character short catches a comparison that stops at the shorter text.
    EXPECT_FALSE(token.matches(token.value().left(63)));
    EXPECT_FALSE(token.matches(QString()));

    RemoteToken again(dir.path());
    ASSERT_TRUE(again.load(&error));
    EXPECT_EQ(again.value(), token.value());

    const QString before = token.value();
    ASSERT_TRUE(token.renew(&error));
    EXPECT_NE(token.value(), before);
    EXPECT_FALSE(token.matches(before));
    EXPECT_EQ(modeOf(token.path()), 0600);
    // A third object reads from disk, so a renewal that changed only memory would fail here.
    RemoteToken reloaded(dir.path());
    ASSERT_TRUE(reloaded.load(&error));
    EXPECT_EQ(reloaded.value(), token.value());
}

// A link in the token's place, to a file anyone may write or to nothing, is refused and left as
// it is; what it points at keeps its mode.
TEST(RemoteTokenTest, ALinkInTheTokensPlaceIsRefusedAndNothingIsChanged) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(kTokenFileName));
    const QString target = dir.filePath(QStringLiteral("shared"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64, 'a'));
    }
    // Set explicitly because the umask narrows the mode of a newly created file.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0666), 0);
    for (const QString& pointsAt : {target, dir.filePath(QStringLiteral("nothing"))}) {
        SCOPED_TRACE(pointsAt.toStdString());
        // Takes away the first round's link, since QFile::link does not overwrite an existing
        // name.
        QFile::remove(path);
        ASSERT_TRUE(QFile::link(pointsAt, path));
        RemoteToken token(dir.path());
        QString error;
        EXPECT_FALSE(token.load(&error));
        EXPECT_TRUE(error.contains(QStringLiteral("is a symbolic link"))) << error.toStdString();
        EXPECT_TRUE(QFileInfo(path).isSymLink());
        EXPECT_EQ(modeOf(target), 0666);
    }
}

TEST(RemoteTokenTest, ALooseFileIsRepairedAndAFileWithoutATokenReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(kTokenFileName));
    const QByteArray kept(64, 'a');
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The newline must not become part of the value, which is compared with the bare 64
        // characters.
        file.write(kept + '\n');
    }
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    RemoteToken token(dir.path());
    QString error;
    ASSERT_TRUE(token.load(&error)) << error.toStdString();
    EXPECT_EQ(token.value(), QString::fromLatin1(kept));
    EXPECT_EQ(modeOf(path), 0600);

    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a token");
    }
    RemoteToken replaced(dir.path());
    ASSERT_TRUE(replaced.load(&error));
    EXPECT_EQ(replaced.value().size(), 64);
    EXPECT_NE(replaced.value(), QString::fromLatin1(kept));
}

}  // namespace
}  // namespace pravik::remote
