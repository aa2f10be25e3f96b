#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "alarm/alarm_service.h"
#include "fuzz_support.h"
#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/storage.h"
#include "protocol/protocol_runner.h"
#include "record/recorder.h"
#include "remote/remote_methods.h"
#include "remote/remote_token.h"
#include "remote/request_reader.h"
#include "session/session_service.h"
#include "support/quiet_backend.h"

namespace {

using namespace pravik;
using namespace pravik::remote;

const QString kPort = QStringLiteral("/dev/null");
constexpr char kOutsideText[] = "outside";

// A storage folder of its own, with what a client must never write through or over: a FIFO, a
// link to a file outside it, and a file outside it.
struct Storage {
    QTemporaryDir root;
    QString outside;
    QString fifo;
    QString link;

    Storage() {
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
        qputenv("HOME", QFile::encodeName(root.path()));
        if (!ensureStorageDirectory().isEmpty()) {
            std::abort();
        }
        outside = root.filePath(QStringLiteral("outside.txt"));
        QFile file(outside);
        if (!file.open(QIODevice::WriteOnly) || file.write(kOutsideText) < 0) {
            std::abort();
        }
        file.close();
        fifo = storagePath(QStringLiteral("fifo"));
        link = storagePath(QStringLiteral("link"));
        if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0 ||
            !QFile::link(outside, link)) {
            std::abort();
        }
    }

    void checkUntouched() const {
        QFile file(outside);
        struct stat info {};
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != kOutsideText ||
            ::lstat(QFile::encodeName(fifo).constData(), &info) != 0 || !S_ISFIFO(info.st_mode) ||
            ::lstat(QFile::encodeName(link).constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            std::abort();
        }
    }
};

// Paths a fuzzed request may name: inside the storage folder only. An absolute path or one that
// climbs out could write anywhere on the machine running the fuzzer.
bool confined(const Json& params) {
    if (!params.is_object()) {
        return true;
    }
    const auto it = params.find("path");
    if (it == params.end() || !it->is_string()) {
        return true;
    }
    const std::string& path = it->get_ref<const std::string&>();
    return !path.empty() && path.front() != '/' && path.find("..") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (pravik::fuzz::initialize(), true);
    (void)ready;
    static Storage storage;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // One message: exactly one of request or error, and whatever the server would answer can be
    // written.
    const auto read = readRequest(input);
    if (read.request.has_value() == read.error.has_value()) {
        __builtin_trap();
    }
    if (read.error) {
        (void)errorMessage(read.error->id, read.error->code, read.error->message);
    } else {
        (void)resultMessage(read.request->id, read.request->params);
    }

    // The input as a client's session, one request a line, against the program's services: a
    // client that subscribes and never reads, saves and loads sessions and starts logging at
    // odd names among a FIFO and a link. What it is owed is counted, never read.
    static VirtualClock clock;
    Clock::setInstance(&clock);
    static Preferences preferences;
    {
        DeviceModel model(std::make_unique<testing::QuietBackend>(), preferences);
        model.initPort(kPort);
        model.handleReceivedBytes(kPort,
                                  "Tessaro v3.2\r\nID=F00D\r\nOK: EXTs=1\r\n"
                                  "Base: Drivers=H, Sensors=V\r\n"
                                  "SC1 Drivers=H|n,Sensors=p|n\r\nOK: END\r\n");
        clock.advance(Millis{3000});
        protocol::ProtocolRunner runner(model);
        runner.setLogFolder(storage.root.filePath(QStringLiteral("runs")));
        alarm::AlarmService alarms(model);
        alarms.setLogFolder(storage.root.filePath(QStringLiteral("alarms")));
        SessionService sessions(model);
        const RemoteToken token(storage.root.path());
        qint64 owed = 0;
        ClientSession session(model,
                              [&owed](const QByteArray& message) { owed += message.size(); });
        session.authenticated = true;
        // One recording for the whole run (it lives as long as the process), with a series and
        // events for history and events to read.
        static record::Recorder* recorder = [] {
            auto* made = new record::Recorder(
                record::RecorderOptions(storage.root.filePath(QStringLiteral("recordings"))));
            made->start();
            const int series = made->addSeries(
                {QStringLiteral("F00D"), kPort, QStringLiteral("Cirrex"), QStringLiteral("SC11"),
                 QStringLiteral("Pressure"), QStringLiteral("Pressure"), QStringLiteral("mbar")});
            for (int i = 0; i < 5000; ++i) {
                made->append(series, record::fromMicros(1'700'000'000'000'000 + i * 100'000LL),
                             i % 13);
            }
            made->addEvent({record::fromMicros(1'700'000'000'000'000),
                            record::event::kNote,
                            {},
                            {},
                            QStringLiteral("a note")});
            made->flush();
            return made;
        }();
        MethodContext context{model, &runner, session, token, &alarms, &sessions, recorder, [] {}};
        int requests = 0;
        for (const QByteArray& line : input.split('\n')) {
            if (++requests > 64) {
                break;
            }
            const auto one = readRequest(line);
            if (!one.request || !confined(one.request->params)) {
                continue;
            }
            if (const Handler handler = findMethod(one.request->method)) {
                callMethod(handler, context, one.request->params,
                           Reply(&session, one.request->id, one.request->notification));
            }
            // Streams and subscriptions flow on while the client does not read.
            model.handleReceivedBytes(kPort, "SC1C1 p=0.5\r\nSC1C1 p=inf\r\n");
            clock.advance(Millis{250});
        }
        runner.abort();
        clock.advance(Millis{15000});
        model.csvLogger().stop();
        clock.advance(Millis{2000});
        model.closePort(kPort);
    }
    Clock::setInstance(nullptr);
    storage.checkUntouched();
    return 0;
}
