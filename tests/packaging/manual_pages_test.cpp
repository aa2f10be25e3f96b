#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include "support/source_paths.h"

namespace pravik {
namespace {

// The long options a text names; a manual page writes each hyphen as "\-" and switches fonts
// with "\fB" and the like, right in front of an option.
QSet<QString> longOptions(QString text) {
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    text.remove(QRegularExpression(QStringLiteral(R"(\\f[BIRP])")));
    QSet<QString> options;
    static const QRegularExpression option(QStringLiteral(R"((?<![\w-])--[a-z][a-z-]*[a-z])"));
    for (const auto& match : option.globalMatch(text)) {
        options.insert(match.captured());
    }
    return options;
}

// A manual page that misses an option, or still names one that is gone, misleads whoever reads
// it on a lab computer: each page must name exactly the options its program's --help lists.
TEST(ManualPages, NameExactlyTheOptionsOfTheirProgram) {
    for (const char* name : {"pravik", "tessaro-sim", "pravik-run"}) {
        SCOPED_TRACE(name);
        QProcess program;
        // Built beside the test binaries in build/bin.
        program.start(
            QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name),
            {QStringLiteral("--help")});
        ASSERT_TRUE(program.waitForFinished(30'000));
        ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        const QSet<QString> helped =
            longOptions(QString::fromLocal8Bit(program.readAllStandardOutput()));
        ASSERT_TRUE(helped.contains(QStringLiteral("--help")));

        QFile page(
            testing::sourcePath(QStringLiteral("packaging/man/%1.1.in")).arg(QLatin1String(name)));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
        const QSet<QString> documented = longOptions(QString::fromUtf8(page.readAll()));

        for (const QString& option : helped - documented) {
            ADD_FAILURE() << "the manual page lacks " << option.toStdString();
        }
        for (const QString& option : documented - helped) {
            ADD_FAILURE() << "the manual page names " << option.toStdString()
                          << ", which --help does not list";
        }
    }
}

}  // namespace
}  // namespace pravik
