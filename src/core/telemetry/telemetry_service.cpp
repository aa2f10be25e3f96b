/*
 * Turns preferences, the password file and an optional command-line broker into the settings of
 * one publisher, and feeds it the recording path and the boards' retained topics. Whatever changes
 * the connection ends in follow(), which rebuilds the settings from scratch. Board changes go
 * through a delay timer to publishBoards(), which compares with _sent and passes on only what
 * differs. Publisher status comes back through onStatus(), which forwards it and raises a notice
 * for lasting failures.
 */
#include "telemetry/telemetry_service.h"

#include <QSet>

#include "board/board.h"
#include "model/device_model.h"
#include "platform/preferences.h"
#include "record/recorder.h"
#include "telemetry/board_payloads.h"
#include "telemetry/secret_file.h"

namespace pravik::telemetry {

namespace {

// Boards change in bursts (an inventory, a session restore); their topics follow once the burst
// is over.
constexpr int kBoardsDelayMs = 200;

}  // namespace

TelemetryService::TelemetryService(DeviceModel& model, record::Recorder* recorder,
                                   PublisherLimits limits, QObject* parent)
    : QObject(parent), _model(model), _recorder(recorder), _publisher(limits) {
    // Starting a running timer restarts it: changes at 0, 150 and 300 ms give one publishBoards at
    // 500 ms.
    _boardsTimer.setSingleShot(true);
    _boardsTimer.setInterval(kBoardsDelayMs);
    connect(&_boardsTimer, &QTimer::timeout, this, &TelemetryService::publishBoards);
    connect(&_model, &DeviceModel::boardsChanged, &_boardsTimer, qOverload<>(&QTimer::start));
    connect(&_model, &DeviceModel::boardSettingsChanged, &_boardsTimer,
            qOverload<>(&QTimer::start));
    connect(&_publisher, &Publisher::statusChanged, this, &TelemetryService::onStatus);
    // The signal may come for preferences that have nothing to do with telemetry; comparing with
    // _followed keeps those from dropping the command-line broker.
    connect(&_model.preferences(), &Preferences::changed, this, [this] {
        if (_model.preferences().telemetry() != _followed) {
            _commandLine.reset();  // the user took over in Settings
            follow();
        }
    });
    if (recorder != nullptr) {
        connect(recorder, &record::Recorder::recordingChanged, this, [this](bool recording) {
            setRecordingPath(recording && _recorder ? _recorder->path() : QString());
        });
        // Only stored here, as _since is not set yet; follow() below hands the path over if
        // telemetry is enabled, so this has to come first.
        _recordingPath = recorder->isRecording() ? recorder->path() : QString();
    }
    follow();
    _boardsTimer.start();
}

TelemetryService::~TelemetryService() = default;

void TelemetryService::startForThisRun(const BrokerAddress& broker) {
    _commandLine = broker;
    follow();
}

void TelemetryService::setRecordingPath(const QString& path) {
    _recordingPath = path;
    // Before telemetry is first enabled there is no start time, so the path is only remembered and
    // follow() passes it on later.
    if (_since) {
        _publisher.setRecording(path, *_since);
    }
}

QString TelemetryService::passwordFile() const {
    return passwordPath();
}

bool TelemetryService::setPassword(const QString& password, QString* why) {
    if (!writeSecret(passwordFile(), password, why)) {
        return false;
    }
    // Reads the file back, so the publisher and hasPassword() take up the new password without a
    // preference having changed.
    follow();
    return true;
}

void TelemetryService::follow() {
    const TelemetryPreferences& preferences = _model.preferences().telemetry();
    _followed = preferences;
    PublisherSettings settings;
    settings.enabled = preferences.enabled && !preferences.host.isEmpty();
    settings.host = preferences.host;
    settings.port = preferences.port;
    settings.tls = preferences.tls;
    settings.caFile = preferences.caFile;
    settings.user = preferences.user;
    settings.prefix = safePrefix(preferences.prefix);
    settings.readings = preferences.readings;
    settings.boards = preferences.boards;
    settings.events = preferences.events;
    settings.interval = std::chrono::milliseconds(preferences.intervalMs);
    // Replaces only the address and TLS, and enables publishing even where the preferences do not;
    // user, CA file, prefix and the choice of what to publish still come from the preferences.
    if (_commandLine) {
        settings.enabled = true;
        settings.host = _commandLine->host;
        settings.port = _commandLine->port;
        settings.tls = _commandLine->tls;
    }
    // Cleared first because a successful read reports nothing, and an old reason would otherwise
    // stay.
    _passwordProblem.clear();
    const auto password = readSecret(passwordFile(), &_passwordProblem);
    _hasPassword = password && !password->isEmpty();
    // Without a user name the password is not handed over. An unreadable file leaves it empty,
    // with the reason in _passwordProblem.
    if (!settings.user.isEmpty()) {
        settings.password = password.value_or(QString());
    }
    // Set once and kept: switching telemetry off and on again does not move the start.
    if (settings.enabled && !_since) {
        // What was recorded before telemetry was first switched on is not sent.
        _since = Clock::instance().now();
        _publisher.setRecording(_recordingPath, *_since);
    }
    // Compares with the prefix the publisher still holds, so it has to come before configure().
    if (settings.prefix != _publisher.settings().prefix) {
        _sent.clear();  // every board topic again under the new prefix
        _boardsTimer.start();
    }
    _publisher.configure(settings);
    emit statusChanged();
}

void TelemetryService::onStatus() {
    const PublisherStatus& current = _publisher.status();
    // One notice per problem, however often the retry fails with the same text. A different
    // problem, or the same one after a connection, is announced again.
    if (current.state == LinkState::failed && current.lasting && current.problem != _lastNotice) {
        _lastNotice = current.problem;
        emit notice(QStringLiteral("Lab telemetry is not connected: %1").arg(current.problem));
    } else if (current.state == LinkState::connected) {
        _lastNotice.clear();
    }
    emit statusChanged();
}

void TelemetryService::publishBoards() {
    QSet<QString> present;
    for (const Board* board : _model.boards()) {
        // A board skipped here is missing from present too, so if its state was sent before, the
        // loop below marks it as gone.
        if (board->info() == nullptr) {
            continue;
        }
        const QString base = QStringLiteral("boards/") + safeSegment(boardKey(*board));
        const QString info = base + QStringLiteral("/info");
        const QString state = base + QStringLiteral("/state");
        present << info << state;
        for (const auto& [suffix, payload] : {std::pair{info, boardInfoPayload(*board)},
                                              std::pair{state, boardStatePayload(*board)}}) {
            // A suffix not sent yet yields an empty array, so a first payload with content always
            // goes out.
            if (_sent.value(suffix) != payload) {
                _sent[suffix] = payload;
                _publisher.setRetained(suffix, payload);
            }
        }
    }
    // A board that went keeps its info; its state says it is gone.
    for (auto it = _sent.begin(); it != _sent.end(); ++it) {
        // The comparison with the gone payload keeps it from being sent again on every run.
        // Storing it in _sent also lets a returning board's state differ and go out. Only values
        // change here, so the iterator stays valid.
        if (!present.contains(it.key()) && it.key().endsWith(QLatin1String("/state")) &&
            it.value() != goneStatePayload()) {
            it.value() = goneStatePayload();
            _publisher.setRetained(it.key(), it.value());
        }
    }
}

}  // namespace pravik::telemetry
