#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#include "model/device_model.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's runtime; GCC ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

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

// Bytes the program holds on the heap right now, whatever the allocator keeps in reserve.
inline double liveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<double>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
#endif
}

inline std::size_t storedReadings(const DeviceModel& model) {
    std::size_t total = 0;
    for (const Board* board : model.boards()) {
        for (const auto& [series, list] : board->readings()) {
            total += list.size();
        }
    }
    return total;
}

// No debug chatter (nobody pays for formatting it), the event log and preferences in a temporary
// folder, widgets offscreen. Call before the application object exists.
inline void prepareEnvironment(const QTemporaryDir& home) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_LOGGING_RULES", "pravik.*.debug=false");
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.filePath("runtime").toLocal8Bit());
}

// The main of every benchmark: the prepared environment and the application object the model
// and its readers post to.
template <typename App = QCoreApplication>
int runBenchmarks(int argc, char** argv) {
    QTemporaryDir home;
    prepareEnvironment(home);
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
