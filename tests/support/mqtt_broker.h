#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <mosquitto.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "support/pty_board.h"

namespace pravik::testing {

// A real Mosquitto broker on a free loopback port with a configuration of its own, persistent
// sessions kept in its temporary folder across stop() and start(). It is killed with the test.
class MosquittoBroker {
  public:
    struct Options {
        // user and password: anonymous clients are refused, that one is let in.
        QString user;
        QString password;
        // TLS: a folder holding ca.crt, server.crt and server.key (see makeTestCertificates).
        QString certificates;
    };

    explicit MosquittoBroker(Options options = {}) : _options(std::move(options)) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        _port = probe.serverPort();
        probe.close();
        QStringList config{QStringLiteral("listener %1 127.0.0.1").arg(_port),
                           QStringLiteral("persistence true"),
                           QStringLiteral("persistence_location %1/").arg(_dir.path()),
                           QStringLiteral("max_queued_messages 1000000"),
                           QStringLiteral("log_dest file %1/broker.log").arg(_dir.path())};
        if (!_options.certificates.isEmpty()) {
            const QDir certificates(_options.certificates);
            config
                << QStringLiteral("cafile %1").arg(certificates.filePath(QStringLiteral("ca.crt")))
                << QStringLiteral("certfile %1")
                       .arg(certificates.filePath(QStringLiteral("server.crt")))
                << QStringLiteral("keyfile %1")
                       .arg(certificates.filePath(QStringLiteral("server.key")));
        }
        if (::geteuid() == 0) {
            // Started as root it would become the "mosquitto" user, who cannot read this folder.
            config << QStringLiteral("user root");
        }
        if (_options.user.isEmpty()) {
            config << QStringLiteral("allow_anonymous true");
        } else {
            const QString passwords = _dir.filePath(QStringLiteral("passwords"));
            QProcess::execute(QStringLiteral("/usr/bin/mosquitto_passwd"),
                              {QStringLiteral("-c"), QStringLiteral("-b"), passwords, _options.user,
                               _options.password});
            config << QStringLiteral("allow_anonymous false")
                   << QStringLiteral("password_file %1").arg(passwords);
        }
        QFile file(_dir.filePath(QStringLiteral("mosquitto.conf")));
        file.open(QIODevice::WriteOnly);
        file.write(config.join(u'\n').toUtf8() + '\n');
        file.close();
        start();
    }

    ~MosquittoBroker() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts it and waits until it takes connections.
    bool start() {
        _process.start(QStringLiteral("/usr/sbin/mosquitto"),
                       {QStringLiteral("-c"), _dir.filePath(QStringLiteral("mosquitto.conf"))});
        if (!_process.waitForStarted(5000)) {
            return false;
        }
        return waitUntil(
            [this] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, _port);
                return socket.waitForConnected(100);
            },
            10000);
    }

    // Ends it as a service manager does (its sessions are saved on the way out).
    void stop() {
        _process.terminate();
        _process.waitForFinished(10000);
    }

    [[nodiscard]] quint16 port() const { return _port; }
    [[nodiscard]] QString log() const {
        QFile file(QDir(_dir.path()).filePath(QStringLiteral("broker.log")));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

  private:
    Options _options;
    QTemporaryDir _dir;
    quint16 _port = 0;
    QProcess _process;
};

// A certificate authority (ca.crt) and a certificate it signed for 127.0.0.1 (server.crt and
// server.key) in folder, made with openssl; false when it failed.
inline bool makeTestCertificates(const QString& folder) {
    const QDir dir(folder);
    const auto run = [&](const QStringList& arguments) {
        QProcess openssl;
        openssl.setWorkingDirectory(folder);
        openssl.start(QStringLiteral("openssl"), arguments);
        return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
    };
    QFile extensions(dir.filePath(QStringLiteral("server.ext")));
    extensions.open(QIODevice::WriteOnly);
    extensions.write("subjectAltName=IP:127.0.0.1\n");
    extensions.close();
    const QStringList key{QStringLiteral("-newkey"), QStringLiteral("ec"),
                          QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    return run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key +
               QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                           QStringLiteral("-out"), QStringLiteral("ca.crt"),
                           QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=Test CA")}) &&
           run(QStringList{QStringLiteral("req")} + key +
               QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                           QStringLiteral("-out"), QStringLiteral("server.csr"),
                           QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")}) &&
           run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                QStringLiteral("server.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-extfile"), QStringLiteral("server.ext")});
}

// A subscriber with a persistent session (QoS 1, the same client name on every connection), on
// libmosquitto's own thread, that keeps every message it gets.
class MqttSubscriber {
  public:
    struct Message {
        std::string topic;
        std::string payload;
        bool retained = false;
        std::chrono::system_clock::time_point arrived;
    };

    MqttSubscriber(quint16 port, std::string filter, std::string clientId = "test-subscriber",
                   bool persistent = true)
        : _filter(std::move(filter)) {
        mosquitto_lib_init();
        _mosq = mosquitto_new(clientId.c_str(), !persistent, this);
        mosquitto_connect_callback_set(_mosq, [](mosquitto* mosq, void* self, int rc) {
            if (rc == 0) {
                auto* subscriber = static_cast<MqttSubscriber*>(self);
                mosquitto_subscribe(mosq, nullptr, subscriber->_filter.c_str(), 1);
            }
        });
        mosquitto_message_callback_set(
            _mosq, [](mosquitto*, void* self, const mosquitto_message* message) {
                auto* subscriber = static_cast<MqttSubscriber*>(self);
                const std::lock_guard lock(subscriber->_mutex);
                subscriber->_messages.push_back(
                    {message->topic,
                     std::string(static_cast<const char*>(message->payload),
                                 static_cast<std::size_t>(message->payloadlen)),
                     message->retain, std::chrono::system_clock::now()});
            });
        mosquitto_reconnect_delay_set(_mosq, 1, 1, false);
        mosquitto_connect(_mosq, "127.0.0.1", port, 10);
        mosquitto_loop_start(_mosq);
    }

    ~MqttSubscriber() {
        mosquitto_disconnect(_mosq);
        // Its thread ends once the disconnection is out; cancelling it could leave a lock held.
        mosquitto_loop_stop(_mosq, false);
        mosquitto_destroy(_mosq);
    }
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    [[nodiscard]] std::vector<Message> messages() const {
        const std::lock_guard lock(_mutex);
        return _messages;
    }
    // The messages from index from on.
    [[nodiscard]] std::vector<Message> messagesFrom(std::size_t from) const {
        const std::lock_guard lock(_mutex);
        return from < _messages.size()
                   ? std::vector<Message>(_messages.begin() + static_cast<std::ptrdiff_t>(from),
                                          _messages.end())
                   : std::vector<Message>{};
    }
    // The last message on topic; empty when none came.
    [[nodiscard]] std::optional<Message> last(const std::string& topic) const {
        const std::lock_guard lock(_mutex);
        for (auto it = _messages.rbegin(); it != _messages.rend(); ++it) {
            if (it->topic == topic) {
                return *it;
            }
        }
        return std::nullopt;
    }

  private:
    std::string _filter;
    mosquitto* _mosq = nullptr;
    mutable std::mutex _mutex;
    std::vector<Message> _messages;
};

}  // namespace pravik::testing
