#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>

#include "model/device_model.h"

namespace pravik::bench {

// Resident memory of this process, from /proc.
inline double residentKiB() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

inline std::size_t storedReadings(const DeviceModel& model) {
    std::size_t total = 0;
    model.forEachReadingList([&](const QString&, const QString&, const QString&,
                                 const ReadingList& list) { total += list.size(); });
    return total;
}

// The main of every benchmark: no debug chatter (nobody pays for formatting it), the event log
// and preferences in a temporary folder, and the application object the model and its readers
// post to; widgets offscreen when a benchmark needs them.
template <typename App = QCoreApplication>
int runBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_LOGGING_RULES", "pravik.*.debug=false");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace pravik::bench
