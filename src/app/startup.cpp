#include "startup.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <csignal>

#include "main_window.h"
#include "model/device_model.h"
#include "platform/log_categories.h"
#include "platform/preferences.h"

namespace pravik::ui {

void ignoreBrokenPipes() {
    // A FIFO chosen as the CSV file or the port event log whose reader leaves, a flashing tool
    // that dies while a pipe to it is still open: by default the next write there ends the whole
    // program with SIGPIPE, every connected board and unsaved setting with it. Ignored, that
    // write fails with EPIPE and its writer reports it like any other failed write.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

void followDebugOutputPreference(const Preferences& preferences) {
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
    if (!store->value(QLatin1String(prefs::kRememberWindowSize), true).toBool()) {
        return std::nullopt;
    }
    const QVariant width = store->value(QLatin1String(prefs::kWindowWidth));
    const QVariant height = store->value(QLatin1String(prefs::kWindowHeight));
    bool widthOk = false;
    bool heightOk = false;
    const double w = width.toDouble(&widthOk);
    const double h = height.toDouble(&heightOk);
    if (!width.isValid() || !height.isValid() || !widthOk || !heightOk) {
        return std::nullopt;
    }
    return QSizeF(w, h);
}

void applyInitialGeometry(QWidget& window, const std::optional<QSizeF>& saved) {
    window.setMinimumSize(kMinimumWindowSize);
    const QSize size = saved ? saved->toSize() : kDefaultWindowSize;
    window.resize(size.expandedTo(kMinimumWindowSize));
    if (const QScreen* screen =
            window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.setWindowTitle(QLatin1String(kWindowTitle));
}

namespace {

// The program's options, for both readings of the command line.
struct OptionParser {
    QCommandLineParser parser;
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption connect{
        QStringLiteral("connect"),
        QStringLiteral("Connects the board on PORT at start, as if chosen in \"Connect\". "
                       "Repeat it for more boards."),
        QStringLiteral("PORT")};

    OptionParser() {
        parser.setApplicationDescription(
            QStringLiteral("Finds and drives Tessaro microfluidic control boards."));
        parser.addOption(connect);
    }
};

}  // namespace

bool asksForTextOnly(const QStringList& arguments) {
    OptionParser options;
    // A command line that does not parse yet may hold the window system's own options
    // (-platform, -style): only the application object knows them, so it is left to read them.
    return options.parser.parse(arguments) &&
           (options.parser.isSet(options.help) || options.parser.isSet(options.version) ||
            options.parser.isSet(QStringLiteral("help-all")));
}

StartupOptions parseStartupOptions(const QStringList& arguments) {
    OptionParser options;
    options.parser.process(arguments);
    return {options.parser.values(options.connect)};
}

QCoro::Task<> connectAtStart(DeviceModel& model, QStringList ports) {
    for (const QString& port : ports) {
        auto opening = model.initPort(port);
        co_await opening;
    }
}

}  // namespace pravik::ui
