#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <map>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "record/recorder.h"
#include "record/recording_reader.h"
#include "support/mqtt_broker.h"
#include "support/pty_board.h"
#include "telemetry/publisher.h"
#include "telemetry/topics.h"

namespace pravik::telemetry {
namespace publisher_test {
namespace {

using testing::MosquittoBroker;
using testing::MqttSubscriber;
using testing::waitUntil;

const QString kPrefix = QStringLiteral("lab/rig1");

PublisherLimits quickLimits() {
    PublisherLimits limits;
    limits.retryFirst = std::chrono::milliseconds(100);
    limits.retryMost = std::chrono::milliseconds(300);
    limits.connectTimeout = std::chrono::milliseconds(2000);
    return limits;
}

PublisherSettings toBroker(quint16 port) {
    PublisherSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.prefix = kPrefix;
    settings.interval = std::chrono::milliseconds(250);
    return settings;
}

record::SeriesDescription describe(const QString& location, const QString& sensor) {
    return {QStringLiteral("ID/7+"),
            QStringLiteral("/dev/ttyACM0"),
            QStringLiteral("Rig"),
            location,
            sensor,
            sensor,
            QStringLiteral("mbar")};
}

// A recorder with two series taking a reading each every 5 ms while streaming.
struct Stream {
    QTemporaryDir dir;
    record::Recorder recorder{record::RecorderOptions(dir.filePath(QStringLiteral("recordings")))};
    QTimer timer;
    int a = -1;
    int b = -1;
    int count = 0;
    Stream() {
        recorder.start();
        a = recorder.addSeries(describe(QStringLiteral("SC1"), QStringLiteral("Pressure")));
        b = recorder.addSeries(describe(QString(), QStringLiteral("LiquidFlowRate")));
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const TimePoint now = Clock::instance().now();
            recorder.append(a, now, count * 0.5);
            recorder.append(b, now, -count / 3.0);
            ++count;
        });
    }
};

using Received = std::map<std::pair<std::string, std::int64_t>, double>;

Received readingsOf(const std::vector<MqttSubscriber::Message>& messages) {
    Received received;
    for (const auto& message : messages) {
        const auto json = nlohmann::json::parse(message.payload, nullptr, false);
        if (json.is_object() && json.contains("readings")) {
            for (const auto& row : json["readings"]) {
                received[{message.topic, row[0].get<std::int64_t>()}] = row[1].get<double>();
            }
        }
    }
    return received;
}

// What the recording holds from `from` on, keyed like readingsOf.
Received recorded(const QString& path, TimePoint from) {
    record::RecordingReader reader;
    EXPECT_TRUE(reader.open(path));
    Received all;
    for (const auto& series : reader.series()) {
        const std::string topic =
            seriesTopic(kPrefix, seriesFacts(series.description)).toStdString();
        const auto points = reader.read(series.id, from, Clock::instance().now(), 0);
        for (const auto& sample : points->points) {
            all[{topic, sample.time}] = sample.value;
        }
    }
    return all;
}

std::size_t missing(const Received& want, const Received& got) {
    std::size_t count = 0;
    for (const auto& [key, value] : want) {
        const auto found = got.find(key);
        count += found == got.end() || found->second != value ? 1 : 0;
    }
    return count;
}

TEST(TelemetryPublisher, TopicsPayloadsRetainedStatusAndLastWill) {
    MosquittoBroker broker;
    Stream stream;
    Publisher publisher(quickLimits());
    const TimePoint from = Clock::instance().now();
    publisher.setRecording(stream.recorder.path(), from);
    publisher.setRetained(QStringLiteral("boards/ID_7_/info"), QByteArray(R"({"name":"Rig"})"));
    publisher.configure(toBroker(broker.port()));
    ASSERT_TRUE(waitUntil([&] { return publisher.status().state == LinkState::connected; }));

    stream.timer.start();
    stream.recorder.addEvent({Clock::instance().now(), QLatin1String(record::event::kAlarm),
                              QStringLiteral("ID/7+"), QStringLiteral("alarm"),
                              QStringLiteral("Pressure above 10 mbar")});
    stream.recorder.addEvent({Clock::instance().now(), QLatin1String(record::event::kProtocolStep),
                              QString(), QStringLiteral("protocol"), QStringLiteral("3.2")});
    MqttSubscriber subscriber(broker.port(), "lab/rig1/#", "payloads", false);
    const std::string pressure = "lab/rig1/boards/ID_7_/SC1/Pressure";
    ASSERT_TRUE(waitUntil(
        [&] {
            return subscriber.last(pressure) && subscriber.last("lab/rig1/alarms") &&
                   subscriber.last("lab/rig1/protocol") &&
                   subscriber.last("lab/rig1/boards/ID_7_/base/LiquidFlowRate");
        },
        10000));
    // A subscriber that comes later gets the retained ones from the broker.
    EXPECT_EQ(subscriber.last("lab/rig1/status")->payload, "online");
    EXPECT_TRUE(subscriber.last("lab/rig1/status")->retained);
    EXPECT_EQ(subscriber.last("lab/rig1/boards/ID_7_/info")->payload, R"({"name":"Rig"})");

    const auto readings = nlohmann::json::parse(subscriber.last(pressure)->payload);
    EXPECT_EQ(readings["unit"], "mbar");
    EXPECT_EQ(readings["place"], "SC1");
    EXPECT_FALSE(readings["readings"].empty());
    EXPECT_FALSE(subscriber.last(pressure)->retained);
    const auto alarm = nlohmann::json::parse(subscriber.last("lab/rig1/alarms")->payload);
    EXPECT_EQ(alarm["text"], "Pressure above 10 mbar");
    EXPECT_EQ(alarm["board"], "ID/7+");
    EXPECT_EQ(nlohmann::json::parse(subscriber.last("lab/rig1/protocol")->payload)["text"], "3.2");
    for (const auto& message : subscriber.messages()) {
        EXPECT_EQ(message.topic.find_first_of("+#"), std::string::npos) << message.topic;
    }

    // Killed without a goodbye: the broker says offline for it.
    publisher.abandonConnection();
    EXPECT_TRUE(
        waitUntil([&] { return subscriber.last("lab/rig1/status")->payload == "offline"; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return publisher.status().state == LinkState::connected; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return subscriber.last("lab/rig1/status")->payload == "online"; }));
    stream.timer.stop();
}

TEST(TelemetryPublisher, StoppingSaysOffline) {
    MosquittoBroker broker;
    {
        Publisher publisher(quickLimits());
        publisher.configure(toBroker(broker.port()));
        ASSERT_TRUE(waitUntil([&] { return publisher.status().state == LinkState::connected; }));
    }
    MqttSubscriber subscriber(broker.port(), "lab/rig1/status", "status", false);
    ASSERT_TRUE(waitUntil([&] { return subscriber.last("lab/rig1/status").has_value(); }));
    EXPECT_EQ(subscriber.last("lab/rig1/status")->payload, "offline");
}

// The broker goes away mid-stream and comes back: the readings recorded meanwhile reach a
// subscriber with a persistent session, and none is missing.
TEST(TelemetryPublisher, NothingLostAcrossABrokerOutage) {
    MosquittoBroker broker;
    MqttSubscriber subscriber(broker.port(), "lab/rig1/boards/#", "outage");
    Stream stream;
    Publisher publisher(quickLimits());
    const TimePoint from = Clock::instance().now();
    publisher.setRecording(stream.recorder.path(), from);
    publisher.configure(toBroker(broker.port()));
    stream.timer.start();
    ASSERT_TRUE(waitUntil([&] { return readingsOf(subscriber.messages()).size() > 200; }, 10000));

    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return publisher.status().state != LinkState::connected; }, 10000));
    const int atStop = stream.count;
    // An outage of about three seconds of readings.
    ASSERT_TRUE(waitUntil([&] { return stream.count > atStop + 600; }, 20000));
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(waitUntil([&] { return stream.count > atStop + 900; }, 20000));
    stream.timer.stop();
    ASSERT_TRUE(stream.recorder.flush());

    const Received want = recorded(stream.recorder.path(), from);
    ASSERT_GT(want.size(), 1800U);
    EXPECT_TRUE(
        waitUntil([&] { return missing(want, readingsOf(subscriber.messages())) == 0; }, 30000))
        << missing(want, readingsOf(subscriber.messages())) << " of " << want.size()
        << " readings missing";
}

TEST(TelemetryPublisher, AWrongPasswordGivesAProblemThatStays) {
    MosquittoBroker broker({QStringLiteral("rig"), QStringLiteral("right"), QString()});
    Publisher publisher(quickLimits());
    PublisherSettings settings = toBroker(broker.port());
    settings.user = QStringLiteral("rig");
    settings.password = QStringLiteral("Xq9-bad");
    publisher.configure(settings);
    ASSERT_TRUE(waitUntil([&] { return publisher.status().lasting; }, 10000));
    EXPECT_EQ(publisher.status().state, LinkState::failed);
    EXPECT_TRUE(
        publisher.status().problem.contains(QStringLiteral("refused the login: wrong user name")))
        << publisher.status().problem.toStdString();
    EXPECT_FALSE(publisher.status().problem.contains(QStringLiteral("Xq9-bad")));

    settings.password = QStringLiteral("right");
    publisher.configure(settings);
    EXPECT_TRUE(waitUntil([&] { return publisher.status().state == LinkState::connected; }, 10000));
    EXPECT_TRUE(publisher.status().problem.isEmpty());
}

// Brokers that refuse, hang up at once, never answer or answer garbage: the publisher says why,
// keeps its bounds and connects once a real broker is there.
TEST(TelemetryPublisher, MisbehavingBrokersNeverBlockIt) {
    QTcpServer nothing;
    nothing.listen(QHostAddress::LocalHost, 0);
    const quint16 refusing = nothing.serverPort();
    nothing.close();

    QTcpServer garbage;
    garbage.listen(QHostAddress::LocalHost, 0);
    std::mt19937 random(7);
    QObject::connect(&garbage, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = garbage.nextPendingConnection()) {
            QByteArray bytes(4096, '\0');
            for (char& byte : bytes) {
                byte = static_cast<char>(random());
            }
            // A CONNACK first, then noise, as a broken broker might send.
            socket->write(QByteArray::fromHex("20020000") + bytes);
        }
    });
    QTcpServer hangsUp;
    hangsUp.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&hangsUp, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = hangsUp.nextPendingConnection()) {
            socket->close();
        }
    });
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);

    PublisherLimits limits = quickLimits();
    limits.connectTimeout = std::chrono::milliseconds(500);
    Publisher publisher(limits);
    for (const quint16 port :
         {refusing, garbage.serverPort(), hangsUp.serverPort(), silent.serverPort()}) {
        publisher.configure(toBroker(port));
        EXPECT_TRUE(waitUntil(
            [&] {
                return publisher.status().state == LinkState::failed &&
                       publisher.status().problem.contains(QString::number(port));
            },
            10000))
            << port;
        EXPECT_LE(publisher.status().inFlight, limits.maxInFlight);
    }
    MosquittoBroker broker;
    publisher.configure(toBroker(broker.port()));
    EXPECT_TRUE(waitUntil([&] { return publisher.status().state == LinkState::connected; }, 10000));
}

}  // namespace
}  // namespace publisher_test
}  // namespace pravik::telemetry

namespace pravik::telemetry {
namespace publisher_test {
namespace {

// A broker that lets the client in and then never acknowledges anything: what waits for it stays
// in the recording, and no more than the cap of messages is ever out.
TEST(TelemetryPublisher, ABrokerThatNeverAcknowledgesHoldsAtMostTheCap) {
    QTcpServer swallower;
    swallower.listen(QHostAddress::LocalHost, 0);
    std::size_t swallowed = 0;
    QObject::connect(&swallower, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = swallower.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead,
                             [&swallowed, socket] { swallowed += socket->readAll().size(); });
            socket->write(QByteArray::fromHex("20020000"));  // CONNACK, accepted
        }
    });
    Stream stream;
    PublisherLimits limits = quickLimits();
    limits.maxInFlight = 8;
    limits.maxReadingsPerMessage = 5;
    Publisher publisher(limits);
    publisher.setRecording(stream.recorder.path(), Clock::instance().now());
    publisher.configure(toBroker(swallower.serverPort()));
    stream.timer.start();
    ASSERT_TRUE(
        waitUntil([&] { return publisher.status().inFlight == limits.maxInFlight; }, 10000));
    int readings = stream.count;
    ASSERT_TRUE(waitUntil([&] { return stream.count > readings + 200; }, 10000));
    // Nothing more goes out while the cap is reached, however long the stream goes on.
    const std::size_t settled = swallowed;
    readings = stream.count;
    ASSERT_TRUE(waitUntil([&] { return stream.count > readings + 200; }, 10000));
    EXPECT_EQ(swallowed, settled);
    EXPECT_EQ(publisher.status().inFlight, limits.maxInFlight);
    EXPECT_EQ(publisher.status().messagesAcknowledged, 0U);
    stream.timer.stop();
}

}  // namespace
}  // namespace publisher_test
}  // namespace pravik::telemetry

namespace pravik::telemetry {
namespace publisher_test {
namespace {

// A certificate the CA file does not vouch for is a problem that stays, saying so; the right CA
// file connects.
TEST(TelemetryPublisher, AnUntrustedCertificateGivesAProblemThatStays) {
    QTemporaryDir right;
    QTemporaryDir other;
    ASSERT_TRUE(testing::makeTestCertificates(right.path()));
    ASSERT_TRUE(testing::makeTestCertificates(other.path()));
    MosquittoBroker broker({QString(), QString(), right.path()});
    Publisher publisher(quickLimits());
    PublisherSettings settings = toBroker(broker.port());
    settings.tls = true;
    settings.caFile = QDir(other.path()).filePath(QStringLiteral("ca.crt"));
    publisher.configure(settings);
    ASSERT_TRUE(waitUntil([&] { return publisher.status().lasting; }, 10000))
        << publisher.status().problem.toStdString();
    EXPECT_EQ(publisher.status().state, LinkState::failed);
    EXPECT_TRUE(publisher.status().problem.contains(QStringLiteral("secure connection")))
        << publisher.status().problem.toStdString();

    settings.caFile = QDir(right.path()).filePath(QStringLiteral("ca.crt"));
    publisher.configure(settings);
    EXPECT_TRUE(waitUntil([&] { return publisher.status().state == LinkState::connected; }, 10000))
        << publisher.status().problem.toStdString();
}

}  // namespace
}  // namespace publisher_test
}  // namespace pravik::telemetry

namespace pravik::telemetry {
namespace publisher_test {
namespace {

// A new prefix: the old one's status says offline, not online for ever.
TEST(TelemetryPublisher, ANewPrefixLeavesTheOldOneOffline) {
    MosquittoBroker broker;
    MqttSubscriber subscriber(broker.port(), "#", "prefixes", false);
    Publisher publisher(quickLimits());
    PublisherSettings settings = toBroker(broker.port());
    publisher.configure(settings);
    ASSERT_TRUE(waitUntil([&] {
        const auto status = subscriber.last("lab/rig1/status");
        return status && status->payload == "online";
    }));
    settings.prefix = QStringLiteral("lab/rig2");
    publisher.configure(settings);
    EXPECT_TRUE(waitUntil([&] {
        const auto before = subscriber.last("lab/rig1/status");
        const auto now = subscriber.last("lab/rig2/status");
        return before && before->payload == "offline" && now && now->payload == "online";
    }));
}

}  // namespace
}  // namespace publisher_test
}  // namespace pravik::telemetry
