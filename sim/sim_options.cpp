/*
 * Turns the simulator's command line into one ParsedOptions value and prints nothing itself.
 * parseOptions declares the switches, lets QCommandLineParser split the arguments, then checks the
 * values in turn and returns at the first one it refuses. Each board text goes through boardSpec,
 * which may read an inventory file, so a bad file is reported before any port is opened. main
 * tells the outcomes apart by two things: whether options are present, and the ok flag when they
 * are not.
 */
#include "sim/sim_options.h"

#include <unistd.h>

#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>

namespace pravik::sim {

namespace {

// With no options and ok false, main writes the message to stderr and exits with 2.
ParsedOptions refused(const QString& message) {
    return ParsedOptions{std::nullopt, message, false};
}

// Splits at the first colon only, so a path may hold more of them: "gen3:/tmp/a:b" gives kind
// "gen3" and detail "/tmp/a:b". On failure the result is empty and error holds the reason; on
// success error is left untouched.
std::optional<BoardSpec> boardSpec(const QString& text, QString* error) {
    const auto colon = text.indexOf(':');
    const auto kind = colon < 0 ? text : text.left(colon);
    const auto detail = colon < 0 ? QString() : text.mid(colon + 1);
    BoardSpec spec;
    if (kind == "gen2") {
        spec.generation = Generation::Two;
        // "gen2" and "gen2:" both end up here with an empty detail and get the default drivers.
        spec.drivers =
            detail.isEmpty() ? std::string(SimBoard::kDefaultGen2Drivers) : detail.toStdString();
        if (spec.drivers.find_first_of(" \t") != std::string::npos) {
            *error = QStringLiteral("driver codes must not contain blanks: %1").arg(detail);
            return std::nullopt;
        }
        return spec;
    }
    if (kind == "gen3") {
        spec.generation = Generation::Three;
        if (detail.isEmpty()) {
            // A copy, so each board owns its inventory and the shared demo one stays as it is.
            spec.inventory = demoInventory();
            return spec;
        }
        QFile file(detail);
        if (!file.open(QIODevice::ReadOnly)) {
            *error =
                QStringLiteral("cannot read inventory file %1: %2").arg(detail, file.errorString());
            return std::nullopt;
        }
        std::string reason;
        // parseInventory takes a view; the temporary string behind it lives until this statement
        // ends, which covers the whole call.
        auto inventory = parseInventory(file.readAll().toStdString(), &reason);
        if (!inventory) {
            *error =
                QStringLiteral("inventory file %1: %2").arg(detail, QString::fromStdString(reason));
            return std::nullopt;
        }
        spec.inventory = std::move(*inventory);
        return spec;
    }
    *error = QStringLiteral("unknown board kind \"%1\" (expected gen2 or gen3)").arg(kind);
    return std::nullopt;
}

}  // namespace

// An unset and an empty XDG_RUNTIME_DIR are treated alike. The fallback carries the user ID
// because /tmp is shared, so two users' simulators get different folders.
QString defaultPublishDir() {
    const auto runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        return runtime + QStringLiteral("/tessaro-sim");
    }
    return QStringLiteral("/tmp/tessaro-sim-%1").arg(::getuid());
}

ParsedOptions parseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulates Tessaro boards on pseudo-terminals, one per board."));
    const QCommandLineOption help(QStringList{"h", "help"}, "Show this help.");
    const QCommandLineOption board(
        "board",
        "Add a board: gen2[:DRIVERS] (default drivers 4HD) or gen3[:INVENTORY_FILE] (default: a "
        "demo inventory). Repeatable; one port per board, in order.",
        "spec");
    const QCommandLineOption publish("publish",
                                     "Folder for the ttySIM<n> links to the ports (default: "
                                     "$XDG_RUNTIME_DIR/tessaro-sim or /tmp/tessaro-sim-<uid>).",
                                     "dir");
    const QCommandLineOption log("log", "Append every received command to this file.", "file");
    const QCommandLineOption rate("rate", "Value lines per second per stream (default 10).", "hz",
                                  "10");
    const QCommandLineOption noBanner("no-banner", "Never send the boot banner.");
    const QCommandLineOption chunking(
        "chunking", "\"random\": cut every write into random pieces, down to single bytes.",
        "mode");
    const QCommandLineOption noise("noise", "Send stray debug lines now and then.");
    const QCommandLineOption disconnect(
        "disconnect-after",
        "Unplug every board after this many seconds, then exit. SIGUSR1 does the same after the "
        "boards were silent for a second, so every line they sent can be read.",
        "seconds");
    const QCommandLineOption reenumerate(
        "reenumerate-after",
        "Reset every board after this many seconds, as a USB board does in a brown-out: its port "
        "vanishes and, a second later, the board comes back in its power-on state on a new "
        "pseudo-terminal under a new link name, printed as a new line on standard output. SIGUSR2 "
        "does the same at once.",
        "seconds");
    const QCommandLineOption seed("seed", "Seed of the random numbers (default: the time).", "n");
    parser.addOptions({help, board, publish, log, rate, noBanner, chunking, noise, disconnect,
                       reenumerate, seed});

    // parse() reports errors through its return value, where process() would print and exit by
    // itself.
    if (!parser.parse(arguments)) {
        return refused(parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty()) {
        return refused(QStringLiteral("unexpected argument: %1")
                           .arg(parser.positionalArguments().constFirst()));
    }
    // Help has no options but ok true, so main prints it to stdout and exits with 0. It comes
    // after the checks above: "--help extra" is still refused.
    if (parser.isSet(help)) {
        return ParsedOptions{std::nullopt, parser.helpText(), true};
    }

    SimOptions options;
    // Values come in command-line order, which sets the order of the boards.
    for (const auto& text : parser.values(board)) {
        QString error;
        auto spec = boardSpec(text, &error);
        if (!spec) {
            return refused(error);
        }
        options.boards.push_back(std::move(*spec));
    }
    if (options.boards.empty()) {
        options.boards.push_back(
            BoardSpec{Generation::Two, std::string(SimBoard::kDefaultGen2Drivers), {}});
    }
    options.publishDir = parser.isSet(publish) ? parser.value(publish) : defaultPublishDir();
    // Only an explicit empty value, as in "--publish=", gets here, since the default folder is
    // never empty.
    if (options.publishDir.isEmpty()) {
        return refused(QStringLiteral("--publish needs a folder"));
    }
    options.logFile = parser.value(log);

    bool ok = false;
    options.rate = parser.value(rate).toDouble(&ok);
    // Written as a negation so that NaN, which fails every comparison, is refused too. The default
    // "10" passes through the same check.
    if (!ok || !(options.rate > 0.0) || options.rate > 10000.0) {
        return refused(QStringLiteral("--rate needs a number of lines per second above 0"));
    }
    options.banner = !parser.isSet(noBanner);
    if (parser.isSet(chunking)) {
        if (parser.value(chunking) != "random") {
            return refused(QStringLiteral("--chunking knows only \"random\""));
        }
        options.randomChunking = true;
    }
    options.noise = parser.isSet(noise);
    if (parser.isSet(disconnect)) {
        const double seconds = parser.value(disconnect).toDouble(&ok);
        if (!ok || seconds < 0.0) {
            return refused(QStringLiteral("--disconnect-after needs a number of seconds"));
        }
        // main starts its timer whenever a value is present, so 0 means at once, not never.
        options.disconnectAfterSeconds = seconds;
    }
    if (parser.isSet(reenumerate)) {
        const double seconds = parser.value(reenumerate).toDouble(&ok);
        // The upper limit of one day keeps main's conversion to milliseconds within an int: 86400
        // * 1000 is 86,400,000.
        if (!ok || !(seconds >= 0.0) || seconds > 86400.0) {
            return refused(QStringLiteral("--reenumerate-after needs a number of seconds"));
        }
        options.reenumerateAfterSeconds = seconds;
    }
    if (parser.isSet(seed)) {
        // Negative, fractional or too large numbers for 64 bits clear ok.
        options.seed = parser.value(seed).toULongLong(&ok);
        if (!ok) {
            return refused(QStringLiteral("--seed needs a whole number"));
        }
    } else {
        options.seed = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    }
    return ParsedOptions{std::move(options), {}, true};
}

}  // namespace pravik::sim
