/*
 * These tests run the CMake script that writes the source revision into a header, and read the
 * revision back from it. Each test builds small git repositories in a temporary folder and
 * compares the script's answer with what git itself reports. All programs start through one helper
 * that shields them from the git settings of the machine, so results depend only on the
 * repositories made here.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include "support/source_paths.h"

namespace pravik {
namespace {

// Runs a program in a folder with nothing of the test's own git surroundings in its way.
QString run(const QString& program, const QStringList& arguments, const QString& folder) {
    // A failed or slow program is recorded as a test failure, but the function still returns
    // whatever was printed, so callers carry on.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Variables such as GIT_DIR would point git at another repository than the one in the working
    // folder. The loop goes over a copy of the names, so removing entries is fine.
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QStringLiteral("GIT_"))) {
            environment.remove(name);
        }
    }
    // Together these two keep out the system-wide git configuration and the .gitconfig in the
    // user's home, where settings such as commit signing could change or block a commit.
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), folder);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(30'000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Git takes -c only before the subcommand, so the options go in front, added in reverse order. The
// arguments "init -q" become two -c pairs, name and then email, followed by "init -q". Without an
// identity, git refuses to commit.
QString git(const QString& folder, QStringList arguments) {
    arguments.prepend(QStringLiteral("user.email=lab@example.test"));
    arguments.prepend(QStringLiteral("-c"));
    arguments.prepend(QStringLiteral("user.name=Lab"));
    arguments.prepend(QStringLiteral("-c"));
    return run(QStringLiteral(PRAVIK_GIT), arguments, folder);
}

// What the build step writes for the sources in `folder`.
QString revisionOf(const QString& folder, const QString& header) {
    // CMake needs the -D definitions before -P, or the script does not see them.
    run(QStringLiteral(PRAVIK_CMAKE),
        {QStringLiteral("-DSOURCE_DIR=") + folder, QStringLiteral("-DOUTPUT=") + header,
         QStringLiteral("-DGIT=" PRAVIK_GIT), QStringLiteral("-P"),
         testing::sourcePath(QStringLiteral("cmake/source_revision.cmake"))},
        folder);
    QFile file(header);
    // No header gives an empty string, which differs from each expected answer, "unknown"
    // included.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString text = QString::fromUtf8(file.readAll());
    // The 10 is the length of the searched text, REVISION with the space and the opening quote, so
    // the start lies on the first character of the value.
    const qsizetype start = text.indexOf(QStringLiteral("REVISION \"")) + 10;
    return text.mid(start, text.indexOf(QLatin1Char('"'), start) - start);
}

class SourceRevisionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp() also keeps the test body from running, so no test reaches git()
        // without a usable program.
        if (!QFileInfo(QStringLiteral(PRAVIK_GIT)).isExecutable()) {
            GTEST_SKIP() << "git was not found when the build was configured";
        }
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
    // Lies beside the repositories and not inside them, so writing it cannot change the state of
    // the tree being described.
    QString header() const { return dir.filePath(QStringLiteral("source_revision.h")); }
};

// Sources unpacked from an archive are no checkout, even inside somebody else's repository:
// naming that repository's commit would name a build that never happened.
TEST_F(SourceRevisionTest, SourcesOutsideTheirOwnCheckoutAreUnknown) {
    const QString outer = dir.filePath(QStringLiteral("home"));
    const QString sources = outer + QStringLiteral("/unpacked/pravik-2.0.0");
    ASSERT_TRUE(QDir().mkpath(sources));
    // Asked first without a surrounding repository and again with one, since the two cases could
    // fail for different reasons.
    EXPECT_EQ(revisionOf(sources, header()), QStringLiteral("unknown"));

    // The commit gives the outer repository a HEAD that a search upwards from the sources would
    // find. It may be empty because only its existence matters.
    git(outer, {QStringLiteral("init"), QStringLiteral("-q")});
    git(outer, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
                QStringLiteral("-m"), QStringLiteral("notes")});
    EXPECT_EQ(revisionOf(sources, header()), QStringLiteral("unknown"));
}

// A checkout names its commit, marked when the tree was changed since; an unchanged answer
// leaves the header alone, so nothing that includes it is compiled again.
TEST_F(SourceRevisionTest, ACheckoutNamesItsCommitAndChangesOnlyWhenTheTreeDoes) {
    const QString sources = dir.filePath(QStringLiteral("pravik"));
    ASSERT_TRUE(QDir().mkpath(sources));
    QFile tracked(sources + QStringLiteral("/main.cpp"));
    ASSERT_TRUE(tracked.open(QIODevice::WriteOnly));
    tracked.write("int main() {}\n");
    tracked.close();
    git(sources, {QStringLiteral("init"), QStringLiteral("-q")});
    git(sources, {QStringLiteral("add"), QStringLiteral("main.cpp")});
    git(sources, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                  QStringLiteral("first")});
    const QString commit = git(
        sources, {QStringLiteral("rev-parse"), QStringLiteral("--short"), QStringLiteral("HEAD")});
    ASSERT_FALSE(commit.isEmpty());

    EXPECT_EQ(revisionOf(sources, header()), commit);
    // Setting the header's time far back makes a rewrite visible even when the content is the
    // same, as any write would bring the time up to now. ReadWrite opens the file without emptying
    // it.
    const QDateTime longAgo = QDateTime::fromSecsSinceEpoch(1'000'000'000);
    {
        QFile written(header());
        ASSERT_TRUE(written.open(QIODevice::ReadWrite));
        ASSERT_TRUE(written.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(revisionOf(sources, header()), commit);
    EXPECT_EQ(QFileInfo(header()).lastModified(), longAgo);

    // Changes a tracked file without committing it, so the commit stays the same and only the
    // suffix is added.
    ASSERT_TRUE(tracked.open(QIODevice::Append));
    tracked.write("// changed\n");
    tracked.close();
    EXPECT_EQ(revisionOf(sources, header()), commit + QStringLiteral("-dirty"));

    // The tag goes on the first commit, and -a then commits the change above, which makes the tree
    // clean again. The answer therefore counts one commit since v2.0.0, then g and the short hash,
    // with no dirty mark.
    git(sources, {QStringLiteral("tag"), QStringLiteral("v2.0.0")});
    git(sources, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-am"),
                  QStringLiteral("second")});
    const QString next = git(
        sources, {QStringLiteral("rev-parse"), QStringLiteral("--short"), QStringLiteral("HEAD")});
    EXPECT_EQ(revisionOf(sources, header()), QStringLiteral("v2.0.0-1-g") + next);
}

}  // namespace
}  // namespace pravik
