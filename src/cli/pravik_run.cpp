// pravik-run: checks and runs a protocol file on boards given by port, without the window.

#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "model/device_model.h"
#include "platform/prompter.h"
#include "platform/storage.h"
#include "platform/termination_signals.h"
#include "protocol/protocol_reader.h"
#include "protocol/protocol_runner.h"

namespace {

using namespace pravik;
using namespace pravik::protocol;

// Exit codes: what a script running protocols needs to tell apart.
enum Exit {
    // Scripts rely on these numbers, so a value must keep its meaning. kUsage is also returned
    // when the signal handlers cannot be installed and when --name matches no opened board.
    kCompleted = 0,
    kUsage = 1,        // bad arguments, unreadable file
    kCheckFailed = 2,  // the file's faults, a port that does not open, the check's problems
    kStepFailed = 3,   // a step failed or a board went away
    kAborted = 4,      // Ctrl+C, a prompt answered with "abort", a timeout that aborts
};

// What the terminal is given of a text that came from outside (a protocol's name, a board's
// name, a step's note): control characters would move the cursor, clear the screen or retitle
// the window, so each stands as U+FFFD instead. A tab is harmless and kept.
QString terminalText(QString text) {
    // The text is taken by value, so the caller's string stays as it was. A line feed (0x0A) is
    // below 0x20 and is replaced too, which keeps each printed text on one line.
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t') || (u >= 0x7F && u <= 0x9F)) {
            c = QChar::ReplacementCharacter;
        }
    }
    return text;
}

void printLine(FILE* to, const QString& text) {
    // The cleaning happens here, so callers pass raw text. Anything printed past this function has
    // to call terminalText() itself, as the progress line does.
    std::fprintf(to, "%s\n", qPrintable(terminalText(text)));
    std::fflush(to);
}

// The seconds --identify-timeout allows: none at all up to a day.
constexpr double kMaxIdentifySeconds = 24 * 60 * 60;

// Prompts on the terminal: Enter continues, "abort" (or the end of input) aborts.
class TerminalPrompter final : public Prompter {
  public:
    // The request is taken by value because the coroutine suspends: its frame then owns the texts,
    // whatever the caller does with its own.
    QCoro::Task<bool> confirm(PromptRequest request) override {
        printLine(stdout, QStringLiteral("%1: %2 [Enter: continue, \"abort\": abort]")
                              .arg(request.title, request.text));
        auto answer = std::make_shared<std::optional<bool>>();
        QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
        QString line;
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
            char c = 0;
            // Reads the descriptor directly, one byte for each activation. Buffered input could
            // take in more than one line, and the notifier would not fire for bytes already held
            // in a buffer. Whatever follows the line end stays unread for the next prompt.
            const auto n = ::read(STDIN_FILENO, &c, 1);
            if (n <= 0) {
                *answer = false;  // nobody can answer any more
            } else if (c == '\n') {
                *answer = line.trimmed().compare(QLatin1String("abort"), Qt::CaseInsensitive) != 0;
            } else {
                // Bytes are taken as Latin-1 without decoding. That is enough, since the line is
                // only compared with the ASCII word "abort": " ABORT " aborts after trimming,
                // while an empty line or "yes" continues.
                line += QLatin1Char(c);
            }
        });
        // One activation brings one character, so "abort" and Enter take six rounds. The reading
        // slot was connected before the one this await adds, so it has stored its result by the
        // time the condition is tested again.
        while (!answer->has_value()) {
            co_await qCoro(&notifier, &QSocketNotifier::activated);
        }
        // The first star goes through the shared pointer, the second through the optional, which
        // the loop above has made sure is set.
        co_return **answer;
    }
};

// Elapsed time counts whole seconds gone, not begun.
QString formatSeconds(Millis ms) {
    // 1999 ms shows as one second, where rounding would show two.
    return durationText(std::chrono::floor<std::chrono::seconds>(ms));
}

struct Arguments {
    QString protocolPath;
    QStringList ports;
    QStringList names;  // PORT=NAME
    double identifySeconds = 20;
};

// The command line, or nothing once what is wrong with it was said.
std::optional<Arguments> readArguments(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Checks and runs a protocol file on the boards at the given ports."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("PROTOCOL"), QStringLiteral("The protocol file."));
    const QCommandLineOption connectOption(QStringLiteral("connect"),
                                           QStringLiteral("Opens the board at PORT (repeatable)."),
                                           QStringLiteral("PORT"));
    const QCommandLineOption identifyWait(
        QStringLiteral("identify-timeout"),
        QStringLiteral("Seconds to wait for the boards to identify (default 20)."),
        QStringLiteral("SECONDS"), QStringLiteral("20"));
    const QCommandLineOption nameOption(
        QStringLiteral("name"),
        QStringLiteral("Names the board at PORT for this run, as a rename in the window does "
                       "(repeatable)."),
        QStringLiteral("PORT=NAME"));
    parser.addOption(connectOption);
    parser.addOption(nameOption);
    parser.addOption(identifyWait);
    parser.process(app);
    if (parser.positionalArguments().size() != 1 || parser.values(connectOption).isEmpty()) {
        printLine(stderr, QStringLiteral("usage: pravik-run PROTOCOL --connect PORT [--connect "
                                         "PORT ...] [--name PORT=NAME ...]"));
        return std::nullopt;
    }
    bool isNumber = false;
    const double identifySeconds = parser.value(identifyWait).toDouble(&isNumber);
    // NaN fails both comparisons.
    if (!isNumber || !(identifySeconds >= 0 && identifySeconds <= kMaxIdentifySeconds)) {
        printLine(stderr, QStringLiteral("pravik-run: --identify-timeout takes seconds from 0 to "
                                         "%1, not \"%2\"")
                              .arg(kMaxIdentifySeconds)
                              .arg(parser.value(identifyWait)));
        return std::nullopt;
    }
    return Arguments{parser.positionalArguments().front(), parser.values(connectOption),
                     parser.values(nameOption), identifySeconds};
}

// Opens every port and waits until each board has told its type, its hardware and its ID, or
// the time is up (a board that never tells its ID is checked by name after the wait). False
// when a port did not open.
bool openBoards(DeviceModel& model, const QStringList& ports, double identifySeconds) {
    // Shared with the opens: one still under way when the time is up ends after this returns.
    struct Opens {
        int opened = 0;
        int failed = 0;
    };
    const auto opens = std::make_shared<Opens>();
    for (const QString& port : ports) {
        model.initPort(port).then([opens, port](bool ok) {
            ok ? ++opens->opened : ++opens->failed;
            if (!ok) {
                printLine(stderr, QStringLiteral("Cannot open %1").arg(port));
            }
        });
    }
    const auto ready = [&] {
        if (opens->opened + opens->failed < ports.size()) {
            return false;
        }
        const auto boards = model.boards();
        return std::all_of(boards.begin(), boards.end(), [](const Board* board) {
            const DeviceInfo* info = board->info();
            return info != nullptr && info->isFullyIdentified() && info->deviceId.has_value() &&
                   (info->isGen3() || info->components.has_value());
        });
    };
    QEventLoop wait;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
        if (ready()) {
            wait.quit();
        }
    });
    poll.start(50);
    QTimer::singleShot(std::chrono::milliseconds(std::llround(identifySeconds * 1000)), &wait,
                       &QEventLoop::quit);
    wait.exec();
    return opens->failed == 0;
}

// --name PORT=NAME, as a rename in the window; false when no board was opened at a PORT.
bool nameBoards(DeviceModel& model, const QStringList& names) {
    for (const QString& naming : names) {
        const auto split = naming.indexOf(QLatin1Char('='));
        Board* board = split > 0 ? model.find(naming.left(split)) : nullptr;
        if (board == nullptr) {
            printLine(stderr,
                      QStringLiteral("--name %1: no board was opened at that port").arg(naming));
            return false;
        }
        board->rename(naming.mid(split + 1));
    }
    return true;
}

QString progressText(const ProtocolRunner& runner) {
    const RunProgress p = runner.progress();
    QString text = QStringLiteral("Step %1 (%2 of %3), %4 elapsed, %5 remaining")
                       .arg(p.number)
                       .arg(p.step + 1)
                       .arg(runner.schedule().steps.size())
                       .arg(formatSeconds(p.elapsed), durationText(p.remaining));
    if (!p.rounds.empty()) {
        QStringList rounds;
        for (int round : p.rounds) {
            rounds << QString::number(round);
        }
        text += QStringLiteral(", round %1").arg(rounds.join(QLatin1Char('/')));
    }
    if (p.conditionValue) {
        text += QStringLiteral(", sees %1").arg(*p.conditionValue);
    }
    if (p.paused) {
        text += QStringLiteral(", paused");
    }
    return text;
}

// The run's progress: one line rewritten in place on a terminal (each step and twice a second),
// a line per step otherwise; and the outcome, with where the logs went.
void showProgress(ProtocolRunner& runner, QTimer& refresh, bool tty) {
    QObject::connect(&runner, &ProtocolRunner::stepStarted, &runner, [&runner, tty](int) {
        if (tty) {
            std::fprintf(stdout, "\r\033[K%s", qPrintable(terminalText(progressText(runner))));
            std::fflush(stdout);
        } else {
            printLine(stdout, progressText(runner));
        }
    });
    if (tty) {
        QObject::connect(&refresh, &QTimer::timeout, &runner, [&runner] {
            std::fprintf(stdout, "\r\033[K%s", qPrintable(terminalText(progressText(runner))));
            std::fflush(stdout);
        });
        refresh.start(500);
    }
}

int exitCodeOf(RunOutcome outcome) {
    return outcome == RunOutcome::completed ? kCompleted
           : outcome == RunOutcome::failed  ? kStepFailed
                                            : kAborted;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QLatin1String(kOrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(kApplicationName));
    const std::optional<Arguments> arguments = readArguments(app);
    if (!arguments) {
        return kUsage;
    }
    TerminationSignals termination;
    if (!ignoreBrokenPipes() || !termination.installed()) {
        printLine(stderr, QStringLiteral("pravik-run: cannot install signal handlers"));
        return kUsage;
    }

    const protocol::ReadResult file = readProtocolFile(arguments->protocolPath);
    if (!file.protocol) {
        for (const auto& error : file.errors) {
            printLine(stderr, error.text);
        }
        return kCheckFailed;
    }

    DeviceModel model;
    if (!openBoards(model, arguments->ports, arguments->identifySeconds)) {
        return kCheckFailed;
    }
    if (!nameBoards(model, arguments->names)) {
        return kUsage;
    }

    TerminalPrompter prompter;
    ProtocolRunner runner(model);
    runner.setPrompter(&prompter);
    const bool tty = ::isatty(STDOUT_FILENO) == 1;
    int exitCode = kCompleted;

    QObject::connect(&termination, &TerminationSignals::received, &runner, [&] {
        if (tty) {
            std::fputs("\n", stdout);
        }
        printLine(stdout, QStringLiteral("Aborting: bringing the boards to the safe state"));
        runner.abort();
    });
    QTimer refresh;
    showProgress(runner, refresh, tty);
    QObject::connect(
        &runner, &ProtocolRunner::finished, &app, [&](RunOutcome outcome, const QString& message) {
            refresh.stop();
            if (tty) {
                std::fputs("\r\033[K", stdout);
            }
            printLine(outcome == RunOutcome::completed ? stdout : stderr, message);
            printLine(stdout, QStringLiteral("Run log: %1").arg(runner.runLogPath()));
            if (!runner.loggedTo().isEmpty()) {
                printLine(stdout, QStringLiteral("CSV log: %1").arg(runner.loggedTo()));
            }
            exitCode = exitCodeOf(outcome);
            QCoreApplication::exit(exitCode);
        });

    const CheckResult check = runner.start(*file.protocol);
    if (!check.ok()) {
        for (const CheckProblem& problem : check.problems) {
            printLine(stderr, problem.text);
        }
        return kCheckFailed;
    }
    printLine(stdout, QStringLiteral("Running \"%1\": %2 steps, planned %3")
                          .arg(file.protocol->name)
                          .arg(runner.schedule().steps.size())
                          .arg(durationText(check.total)));
    if (!runner.isRunning()) {
        return exitCode;  // an empty protocol has finished already
    }
    app.exec();
    return exitCode;
}
