#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace pravik::fuzz {

// One application object for the whole run, and no debug chatter: formatting it would be most of
// the work and none of the finding. Preferences, the port event log and whatever else a target
// stores go to a folder of the run's own: a fuzzing run connects hundreds of thousands of boards,
// and none of that belongs in the user's data folder or settings.
inline void initialize() {
    static QTemporaryDir home;
    if (!home.isValid()) {
        std::abort();
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    (void)app;
    QLoggingCategory::setFilterRules(QStringLiteral("pravik.*=false\nqt.*=false"));
}

}  // namespace pravik::fuzz
