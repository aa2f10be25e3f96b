/*
 * Turns saved settings and the command line into the state the program starts with. The saved
 * window size is read as an optional and handed to the geometry step, where an empty one means the
 * default size. Both readings of the command line build the same option set: the first only asks
 * whether text is wanted, the second fills a StartupOptions or ends the process on a bad value.
 * For a capture run that struct then feeds one coroutine, which connects the ports, takes the
 * pictures and sets the exit code.
 */
#include "startup.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "main_window.h"
#include "model/device_model.h"
#include "platform/log_categories.h"
#include "platform/preferences.h"

namespace pravik::ui {

// The preferences object is both sender and context of the connection, so the lambda's reference
// to it cannot outlive it. The last applied value lives in the lambda itself, hence mutable.
void followDebugOutputPreference(const Preferences& preferences) {
    // Applied once directly, because the signal reports later changes only.
    setDebugOutput(preferences.debugOutput());
    // Every preference tells the same signal; the rules are set again only when this one moved.
    QObject::connect(&preferences, &Preferences::changed, &preferences,
                     [&preferences, applied = preferences.debugOutput()]() mutable {
                         if (preferences.debugOutput() != applied) {
                             applied = preferences.debugOutput();
                             setDebugOutput(applied);
                         }
                     });
}

std::optional<QSizeF> readSavedWindowSize() {
    const auto store = prefs::open();
    // A store without this key counts as size memory switched on.
    if (!store->value(QLatin1String(prefs::kRememberWindowSize), true).toBool()) {
        return std::nullopt;
    }
    const QVariant width = store->value(QLatin1String(prefs::kWindowWidth));
    const QVariant height = store->value(QLatin1String(prefs::kWindowHeight));
    bool widthOk = false;
    bool heightOk = false;
    const double w = width.toDouble(&widthOk);
    const double h = height.toDouble(&heightOk);
    // One usable dimension is not enough: a width without a height, or text that is no number,
    // gives none. The size is not range-checked here; applyInitialGeometry raises it to the
    // minimum.
    if (!width.isValid() || !height.isValid() || !widthOk || !heightOk) {
        return std::nullopt;
    }
    return QSizeF(w, h);
}

void applyInitialGeometry(QWidget& window, const std::optional<QSizeF>& saved) {
    window.setMinimumSize(kMinimumWindowSize);
    const QSize size = saved ? saved->toSize() : kDefaultWindowSize;
    // expandedTo takes the larger value per side: with a minimum of 1000x600, a saved 900x700
    // opens as 1000x700.
    window.resize(size.expandedTo(kMinimumWindowSize));
    if (const QScreen* screen =
            window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
        // Needs the size set above. A 1280x800 window on an available area of 1920x1040 at the
        // origin lands at (320, 120). Without a screen the window is left unmoved but still gets
        // its title.
        QRect frame(QPoint(0, 0), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.setWindowTitle(QLatin1String(kWindowTitle));
}

namespace {

// The program's options, for both readings of the command line.
struct OptionParser {
    // Must stay the first member: members are initialised in declaration order, and the next two
    // initialisers call into it.
    QCommandLineParser parser;
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption connect{
        QStringLiteral("connect"),
        QStringLiteral("Connects the board on PORT at start, as if chosen in \"Connect\". "
                       "Repeat it for more boards."),
        QStringLiteral("PORT")};
    QCommandLineOption api{
        QStringLiteral("api"),
        QStringLiteral("Starts remote control on 127.0.0.1 at PORT for this run (0 picks a free "
                       "port), whatever Settings say. Clients authenticate with the token in "
                       "the data folder."),
        QStringLiteral("PORT")};
    QCommandLineOption mqtt{
        QStringLiteral("mqtt"),
        QStringLiteral("Publishes lab telemetry to the MQTT broker at URL (mqtt://host:port, "
                       "mqtts:// for TLS) for this run, whatever Settings say; user name, "
                       "password and topic prefix come from Settings."),
        QStringLiteral("URL")};
    // For scripts/screenshots, not for users: hidden from --help and the manual page.
    QCommandLineOption screenshot{QStringLiteral("screenshot"),
                                  QStringLiteral("Captures PAGE as a PNG file, then exits."),
                                  QStringLiteral("PAGE=FILE")};
    QCommandLineOption screenshotWait{
        QStringLiteral("screenshot-wait"),
        QStringLiteral("Seconds the sensors stream before the first capture."),
        QStringLiteral("SECONDS")};
    QCommandLineOption screenshotSize{QStringLiteral("screenshot-size"),
                                      QStringLiteral("Window size of the captures."),
                                      QStringLiteral("WIDTHxHEIGHT")};

    OptionParser() {
        parser.setApplicationDescription(
            QStringLiteral("Finds and drives Tessaro microfluidic control boards."));
        parser.addOption(connect);
        parser.addOption(api);
        parser.addOption(mqtt);
        // Flags are set before addOption, which stores its own copy; a flag set on the member
        // afterwards would not reach the parser.
        screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
        screenshotWait.setFlags(QCommandLineOption::HiddenFromHelp);
        screenshotSize.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(screenshot);
        parser.addOption(screenshotWait);
        parser.addOption(screenshotSize);
    }
};

}  // namespace

// Uses parse(), which reports an error through its result, where process() would print and exit.
bool asksForTextOnly(const QStringList& arguments) {
    OptionParser options;
    // A command line that does not parse yet may hold the window system's own options
    // (-platform, -style): only the application object knows them, so it is left to read them.
    return options.parser.parse(arguments) &&
           (options.parser.isSet(options.help) || options.parser.isSet(options.version) ||
            options.parser.isSet(QStringLiteral("help-all")));
}

namespace {

[[noreturn]] void refuseOption(const QString& message) {
    // As QCommandLineParser::process() answers an option it does not know.
    std::fputs(qPrintable(QStringLiteral("%1\n").arg(message)), stderr);
    // Ends the process without unwinding, so callers can use the checked value right after the
    // call with no further branch.
    std::exit(EXIT_FAILURE);
}

}  // namespace

StartupOptions parseStartupOptions(const QStringList& arguments) {
    OptionParser options;
    options.parser.process(arguments);
    StartupOptions result;
    result.connectPorts = options.parser.values(options.connect);
    if (options.parser.isSet(options.api)) {
        bool ok = false;
        const uint port = options.parser.value(options.api).toUInt(&ok);
        // Checked before the narrowing below: 65536 would wrap to 0, which asks for a free port.
        // Without --api, apiPort stays empty, which is different from 0.
        if (!ok || port > 65535) {
            refuseOption(QStringLiteral("--api takes a port from 0 to 65535"));
        }
        result.apiPort = static_cast<quint16>(port);
    }
    if (options.parser.isSet(options.mqtt)) {
        QString why;
        result.mqttBroker = telemetry::parseBrokerUrl(options.parser.value(options.mqtt), &why);
        if (!result.mqttBroker) {
            refuseOption(QStringLiteral("--mqtt: %1").arg(why));
        }
    }
    for (const QString& value : options.parser.values(options.screenshot)) {
        QString error;
        const auto request = parseScreenshotRequest(value, &error);
        if (!request) {
            refuseOption(error);
        }
        // Order and duplicates are kept, as the pictures are taken in this order.
        result.screenshots.push_back(*request);
    }
    if (options.parser.isSet(options.screenshotWait)) {
        bool ok = false;
        const double seconds = options.parser.value(options.screenshotWait).toDouble(&ok);
        if (!ok || seconds < 0 || seconds > 3600) {
            refuseOption(QStringLiteral("--screenshot-wait takes seconds from 0 to 3600"));
        }
        // The fraction survives down to whole milliseconds, the rest is cut off: 2.5 gives 2500,
        // 0.0015 gives 1.
        result.screenshotWait = Millis{static_cast<Millis::rep>(seconds * 1000)};
    }
    if (options.parser.isSet(options.screenshotSize)) {
        const QStringList sides = options.parser.value(options.screenshotSize).split(u'x');
        bool wide = false;
        bool high = false;
        // With other than two parts, as in "1060" or "1x2x3", toInt is never called, so both flags
        // stay false and the value is refused below.
        const int width = sides.size() == 2 ? sides[0].toInt(&wide) : 0;
        const int height = sides.size() == 2 ? sides[1].toInt(&high) : 0;
        if (!wide || !high || width < 1 || height < 1 || width > 8192 || height > 8192) {
            refuseOption(QStringLiteral("--screenshot-size takes WIDTHxHEIGHT, such as 1060x650"));
        }
        result.screenshotSize = QSize(width, height);
    }
    return result;
}

// The list is taken by value so that it lives in the coroutine's frame across each suspension; the
// model is only referenced and must outlive the task. What initPort returns is not looked at, so
// the next port follows regardless.
QCoro::Task<> connectAtStart(DeviceModel& model, QStringList ports) {
    for (const QString& port : ports) {
        auto opening = model.initPort(port);
        co_await opening;
    }
}

QCoro::Task<> connectAndCapture(DeviceModel& model, MainWindow& window, StartupOptions options) {
    auto connecting = connectAtStart(model, options.connectPorts);
    co_await connecting;
    // Only the screenshots vector is moved from; the wait and size read beside it are untouched,
    // whatever order the arguments are evaluated in.
    auto capturing = takeScreenshots(model, window, std::move(options.screenshots),
                                     options.screenshotWait, options.screenshotSize);
    const bool written = co_await capturing;
    // Has an effect only while the event loop runs, which the awaits above need as well. A run
    // where no board became ready in time also ends in failure.
    QCoreApplication::exit(written ? EXIT_SUCCESS : EXIT_FAILURE);
}

}  // namespace pravik::ui
