#include <gtest/gtest.h>

#include <QApplication>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>

// Every test process gets its own preferences store and storage folder in a temporary folder, so
// tests never read or write the user's real files and never see each other's leftovers.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.filePath("runtime").toLocal8Bit());
    qputenv("PRAVIK_TEST_HOME", home.path().toLocal8Bit());
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.filePath("config"));
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Corvane Ostrel GmbH");
    QApplication::setApplicationName("Corvane Pravik");
    // The program's debug lines are off by default; tests read them to check the exact texts.
    QLoggingCategory::setFilterRules(QStringLiteral("pravik.*.debug=true"));
    return RUN_ALL_TESTS();
}
