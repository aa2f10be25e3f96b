// Records readings until it is killed: the recorder test ends it with SIGKILL mid-stream and
// reads what reached the file. Usage: record_kill_helper FOLDER. Readings of two series on the
// real clock, the value of each the number of readings before it; on standard output, every
// 20 ms, the time of the newest reading appended ("appended TIME_US COUNT").

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include "record/recorder.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: record_kill_helper FOLDER\n");
        return 2;
    }
    pravik::record::Recorder recorder{
        pravik::record::RecorderOptions(QString::fromLocal8Bit(argv[1]))};
    recorder.start();
    const int first = recorder.addSeries(
        {QStringLiteral("B1"), QStringLiteral("/dev/a"), QStringLiteral("One"), QString(),
         QStringLiteral("Pressure"), QStringLiteral("Pressure"), QStringLiteral("mbar")});
    const int second =
        recorder.addSeries({QStringLiteral("B1"), QStringLiteral("/dev/a"), QStringLiteral("One"),
                            QStringLiteral("SC1"), QStringLiteral("Flow"), QStringLiteral("Flow"),
                            QStringLiteral("ul/min")});
    std::printf("recording %s\n", recorder.path().toLocal8Bit().constData());
    std::fflush(stdout);
    long long count = 0;
    QTimer tick;
    // A chunk of readings every 2 ms, as a streaming port delivers them.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const pravik::TimePoint now = pravik::Clock::instance().now();
        for (int i = 0; i < 4; ++i) {
            recorder.append(i % 2 == 0 ? first : second, now, static_cast<double>(count));
            ++count;
        }
    });
    tick.start(2);
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        std::printf(
            "appended %lld %lld\n",
            static_cast<long long>(pravik::Clock::instance().now().time_since_epoch().count()),
            count);
        std::fflush(stdout);
    });
    report.start(20);
    return QCoreApplication::exec();
}
