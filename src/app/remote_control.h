#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <optional>

#include "remote/remote_server.h"

namespace pravik {
class DeviceModel;
namespace protocol {
class ProtocolRunner;
}
}  // namespace pravik

namespace pravik::ui {

// The programming interface as the window runs it: on and off with the "Remote control"
// preference and its address and port, or on for one run with --api PORT; what Settings and the
// header's chip show. The application shell owns it and hands it to the windows and pages.
class RemoteControl : public QObject {
    Q_OBJECT
  public:
    RemoteControl(DeviceModel& model, protocol::ProtocolRunner* runner);
    ~RemoteControl() override;

    // --api PORT: listening on the loopback at that port (0 picks a free one) for this run, until
    // the user changes the remote preferences in Settings. False when it cannot listen.
    bool startForThisRun(quint16 port);

    // The user set the remote preferences in Settings: they rule from now on, even where a value
    // stayed what it was (switching off a server --api started, whose preference was off already).
    void followPreferences();

    [[nodiscard]] bool isListening() const { return _server.isListening(); }
    // Where it listens (or was last asked to); the port is the one in use while listening.
    [[nodiscard]] QString address() const { return _address.toString(); }
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] bool isOnlyLocal() const;
    [[nodiscard]] int clientCount() const { return _server.clientCount(); }
    // Why the last start failed; empty while listening or off.
    [[nodiscard]] const QString& error() const { return _error; }
    [[nodiscard]] bool startedByCommandLine() const { return _commandLinePort.has_value(); }

    // The token, loaded (or made) on first use.
    [[nodiscard]] QString token();
    [[nodiscard]] QString tokenPath() const { return _server.token().path(); }
    // A new token, and every client out: whoever held the old one is locked out, connected or not.
    bool renewToken(QString* error);
    void disconnectAll() { _server.disconnectAll(); }

    [[nodiscard]] remote::RemoteServer& server() { return _server; }

  signals:
    // Listening started or stopped, the address, the port or the number of clients changed.
    void changed();

  private:
    struct Wanted {
        bool on = false;
        QString address;
        int port = 0;
        bool operator==(const Wanted&) const = default;
    };
    [[nodiscard]] Wanted fromPreferences() const;
    void apply(const Wanted& wanted);
    void onPreferencesChanged();

    DeviceModel& _model;
    remote::RemoteServer _server;
    QHostAddress _address{QHostAddress::LocalHost};
    QString _error;
    std::optional<quint16> _commandLinePort;
    Wanted _preferred;
    Wanted _applied;
};

}  // namespace pravik::ui
