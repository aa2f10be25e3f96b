/*
 * Runs one remote server from either the preferences or a port given for this run. Starts and
 * restarts go through apply. _preferred holds the preferences as last read and _applied what the
 * server was last asked to do; keeping them apart lets a run started by port survive changes to
 * unrelated preferences.
 */
#include "remote_control.h"

#include "model/device_model.h"
#include "platform/preferences.h"

namespace pravik::ui {

RemoteControl::RemoteControl(DeviceModel& model, protocol::ProtocolRunner* runner)
    : _model(model), _server(model, runner) {
    connect(&_server, &remote::RemoteServer::clientsChanged, this, &RemoteControl::changed);
    connect(&model.preferences(), &Preferences::changed, this,
            &RemoteControl::onPreferencesChanged);
    _server.setAllowedOrigins(model.preferences().remote().origins);
    _preferred = fromPreferences();
    apply(_preferred);
}

RemoteControl::~RemoteControl() {
    _server.close();
}

RemoteControl::Wanted RemoteControl::fromPreferences() const {
    const RemotePreferences& remote = _model.preferences().remote();
    return {remote.enabled, remote.address, remote.port};
}

// Leaves _preferred alone, so only a real change of the remote preferences ends this. The result
// is whether the server listens now.
bool RemoteControl::startForThisRun(quint16 port) {
    _commandLinePort = port;
    apply({true, QString::fromLatin1(prefs::kDefaultRemoteAddress), port});
    return isListening();
}

void RemoteControl::onPreferencesChanged() {
    // Takes effect at the next handshake; no restart needed.
    _server.setAllowedOrigins(_model.preferences().remote().origins);
    const Wanted preferred = fromPreferences();
    if (preferred == _preferred) {
        return;  // another preference moved
    }
    // The user took over in Settings: from now on the preferences say what runs.
    _preferred = preferred;
    _commandLinePort.reset();
    apply(preferred);
}

void RemoteControl::followPreferences() {
    _commandLinePort.reset();
    _preferred = fromPreferences();
    apply(_preferred);
}

void RemoteControl::apply(const Wanted& wanted) {
    // An unchanged request is skipped only if it is already met; after a failed start, the same
    // request tries again.
    if (wanted == _applied && (isListening() || !wanted.on)) {
        return;
    }
    _applied = wanted;
    _error.clear();
    _server.close();
    const QHostAddress address(wanted.address);
    // An unreadable address is shown as the loopback, but nothing listens there: the branch below
    // reports an error instead.
    _address = address.isNull() ? QHostAddress(QHostAddress::LocalHost) : address;
    if (wanted.on) {
        if (address.isNull()) {
            _error = QStringLiteral("\"%1\" is not an IP address.").arg(wanted.address);
        } else {
            QString why;
            if (!_server.listen(address, static_cast<quint16>(wanted.port), &why)) {
                _error = why;
            }
        }
        if (!_error.isEmpty()) {
            _model.showSnackBar(QStringLiteral("Remote control could not start: %1").arg(_error));
        }
    }
    emit changed();
}

// With port 0 requested, the server's own port tells which one was picked.
quint16 RemoteControl::port() const {
    return isListening() ? _server.port() : static_cast<quint16>(_applied.port);
}

bool RemoteControl::isOnlyLocal() const {
    return _address.isLoopback();
}

// Empty when the token cannot be loaded.
QString RemoteControl::token() {
    if (_server.token().value().isEmpty()) {
        QString why;
        if (!_server.loadToken(&why)) {
            return {};
        }
    }
    return _server.token().value();
}

bool RemoteControl::renewToken(QString* error) {
    if (!_server.renewToken(error)) {
        return false;
    }
    // Reached only after a successful renewal; a failed one leaves the clients connected.
    _server.disconnectAll();
    return true;
}

}  // namespace pravik::ui
