#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QWebSocket>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/gen3_board.h"
#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "platform/storage.h"
#include "protocol/protocol_runner.h"
#include "remote/remote_server.h"
#include "remote/request_reader.h"
#include "support/board_access.h"
#include "support/connected_model.h"
#include "support/qt_printers.h"
#include "support/sim_process.h"

namespace pravik::remote {
namespace {

using testing::gen3Of;
using testing::PendingInit;
using testing::SimProcess;
using testing::waitUntil;

// A client as another program would be: a real WebSocket over the loopback.
class TestClient {
  public:
    explicit TestClient(const QString& origin = {}) : _socket(origin) {
        QObject::connect(&_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            messages.push_back(Json::parse(text.toStdString()));
        });
        QObject::connect(&_socket, &QWebSocket::connected, [this] { _connected = true; });
        QObject::connect(&_socket, &QWebSocket::disconnected, [this] { _closed = true; });
    }

    // True when the handshake went through.
    bool open(quint16 port) {
        _socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
        waitUntil([&] { return _connected || _closed; }, 10000);
        return _connected && !_closed;
    }
    bool waitClosed() {
        return waitUntil([&] { return _closed; }, 10000);
    }
    void abort() { _socket.abort(); }

    void sendText(const QString& text) { _socket.sendTextMessage(text); }
    int send(const std::string& method, const Json& params = Json::object()) {
        const int id = _nextId++;
        Json request{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
        sendText(QString::fromStdString(request.dump()));
        return id;
    }
    // The answer to the request, or null when none came.
    Json answer(int id) {
        Json found;
        waitUntil(
            [&] {
                const auto it = std::find_if(messages.begin(), messages.end(), [&](const Json& m) {
                    return m.contains("id") && m["id"] == id;
                });
                if (it != messages.end()) {
                    found = *it;
                }
                return it != messages.end();
            },
            10000);
        return found;
    }
    Json call(const std::string& method, const Json& params = Json::object()) {
        return answer(send(method, params));
    }
    // The first message after the ones seen so far that passes.
    template <typename Test>
    Json waitFor(Test test, std::size_t from = 0) {
        Json found;
        waitUntil(
            [&] {
                for (std::size_t i = from; i < messages.size(); ++i) {
                    if (test(messages[i])) {
                        found = messages[i];
                        return true;
                    }
                }
                return false;
            },
            10000);
        return found;
    }

    std::vector<Json> messages;

  private:
    QWebSocket _socket;
    bool _connected = false;
    bool _closed = false;
    int _nextId = 1;
};

int errorCode(const Json& answer) {
    return answer.contains("error") ? answer["error"]["code"].get<int>() : 0;
}

std::string errorText(const Json& answer) {
    return answer.contains("error") ? answer["error"]["message"].get<std::string>() : "";
}

// The simulator's generation-2 board (drivers "4HD") named "Prime rig" and its demo generation-3
// board named "Chip station", as in the protocol tests; one simulator for the suite.
class RemoteServerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sim = new SimProcess({"--seed", "11", "--board", "gen2:4HD", "--board", "gen3"});
        model = new DeviceModel;
        const auto boards = sim->boards(2);
        ASSERT_EQ(boards.size(), 2);
        for (const auto& board : boards) {
            PendingInit::start(*model, board.port);
        }
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto open = model->boards();
                return open.size() == 2 &&
                       std::all_of(open.begin(), open.end(), [](const Board* b) {
                           const DeviceInfo* info = b->info();
                           return info != nullptr && info->deviceId.has_value() &&
                                  (info->isGen3() ? info->componentsOverview.has_value()
                                                  : info->components.has_value());
                       });
            },
            20000));
        for (Board* board : model->boards()) {
            board->rename(board->isGen3() ? QStringLiteral("Chip station")
                                          : QStringLiteral("Prime rig"));
            (board->isGen3() ? gen3Port : gen2Port) = board->port();
        }
        runner = new protocol::ProtocolRunner(*model);
    }
    static void TearDownTestSuite() {
        delete runner;
        delete model;
        delete sim;
        runner = nullptr;
        model = nullptr;
        sim = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(model->boards().size(), 2);
        server = std::make_unique<RemoteServer>(*model, runner);
        QString error;
        ASSERT_TRUE(server->listen(QHostAddress(QHostAddress::LocalHost), 0, &error))
            << error.toStdString();
    }
    void TearDown() override { server.reset(); }

    std::unique_ptr<TestClient> authenticated() {
        auto client = std::make_unique<TestClient>();
        EXPECT_TRUE(client->open(server->port()));
        const Json answer = client->call("authenticate", {{"token", token()}});
        EXPECT_EQ(answer["result"], true) << answer.dump();
        return client;
    }
    std::string token() const { return server->token().value().toStdString(); }

    static bool received(const QString& port, const QString& command) {
        return waitUntil([&] { return sim->commandsOf(port).contains(command); }, 10000);
    }

    static inline SimProcess* sim = nullptr;
    static inline DeviceModel* model = nullptr;
    static inline protocol::ProtocolRunner* runner = nullptr;
    static inline QString gen2Port;
    static inline QString gen3Port;
    std::unique_ptr<RemoteServer> server;
};

TEST_F(RemoteServerTest, NothingButTheRightTokenOpensTheDoorAndRepeatedFailuresClose) {
    TestClient stranger;
    ASSERT_TRUE(stranger.open(server->port()));
    EXPECT_EQ(errorCode(stranger.call("listBoards")), code::notAuthenticated);
    EXPECT_EQ(errorCode(stranger.call("authenticate", {{"token", std::string(64, '0')}})),
              code::notAuthenticated);
    EXPECT_EQ(errorCode(stranger.call("authenticate", {{"token", 5}})), code::notAuthenticated);
    EXPECT_TRUE(stranger.waitClosed());

    auto client = authenticated();
    const Json boards = client->call("listBoards")["result"];
    ASSERT_EQ(boards.size(), 2u);
    std::vector<std::string> names;
    for (const Json& board : boards) {
        names.push_back(board["name"]);
        EXPECT_TRUE(board["identified"].get<bool>());
        EXPECT_FALSE(board["id"].is_null());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Prime rig", "Chip station"}));
    EXPECT_EQ(boards[1]["generation"], 3);
    EXPECT_FALSE(boards[1]["inventory"]["pumps"].empty());
}

TEST_F(RemoteServerTest, AClientThatNeverAuthenticatesGivesUpItsPlace) {
    ScopedVirtualClock time;
    TestClient idle;
    ASSERT_TRUE(idle.open(server->port()));
    ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 1; }));
    time.clock.advance(RemoteServer::kAuthenticationTime - Millis{1});
    QCoreApplication::processEvents();
    EXPECT_EQ(server->clientCount(), 1);
    time.clock.advance(Millis{1});
    const Json closing = idle.waitFor([](const Json& m) { return m.contains("error"); });
    EXPECT_EQ(errorCode(closing), code::notAuthenticated);
    EXPECT_TRUE(idle.waitClosed());
    EXPECT_TRUE(waitUntil([&] { return server->clientCount() == 0; }));
}

TEST_F(RemoteServerTest, AWebPageIsRefusedUnlessItsOriginIsAllowed) {
    TestClient page(QStringLiteral("http://example.com"));
    EXPECT_FALSE(page.open(server->port()));
    EXPECT_EQ(server->clientCount(), 0);

    server->setAllowedOrigins({QStringLiteral("http://localhost:8888")});
    TestClient notebook(QStringLiteral("http://localhost:8888"));
    EXPECT_TRUE(notebook.open(server->port()));
}

TEST_F(RemoteServerTest, OversizeAndMalformedMessagesAreRefusedAndServingGoesOn) {
    auto client = authenticated();
    client->sendText(QString(kMaxMessageBytes + 1, QLatin1Char(' ')));
    const Json tooLarge = client->waitFor([](const Json& m) { return m.contains("error"); });
    EXPECT_EQ(errorCode(tooLarge), code::invalidRequest);
    EXPECT_TRUE(tooLarge["id"].is_null());

    const std::size_t seen = client->messages.size();
    client->sendText(QStringLiteral("{\"jsonrpc\": \"2.0\", \"id\": 1,"));
    const Json malformed = client->waitFor([](const Json& m) { return m.contains("error"); }, seen);
    EXPECT_EQ(errorCode(malformed), code::parseError);

    EXPECT_EQ(errorCode(client->call("noSuchMethod")), code::methodNotFound);
    EXPECT_EQ(client->call("listBoards")["result"].size(), 2u);
}

TEST_F(RemoteServerTest, ANinthClientIsRefusedWhileEightAreServed) {
    QSignalSpy counts(server.get(), &RemoteServer::clientsChanged);
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < RemoteServer::kMaxClients; ++i) {
        clients.push_back(std::make_unique<TestClient>());
        ASSERT_TRUE(clients.back()->open(server->port()));
    }
    ASSERT_TRUE(waitUntil([&] { return server->clientCount() == RemoteServer::kMaxClients; }));
    TestClient ninth;
    ninth.open(server->port());
    const Json refusal = ninth.waitFor([](const Json& m) { return m.contains("error"); });
    EXPECT_EQ(errorCode(refusal), code::tooManyClients);
    EXPECT_TRUE(ninth.waitClosed());
    EXPECT_EQ(server->clientCount(), RemoteServer::kMaxClients);
    EXPECT_EQ(counts.last().at(0).toInt(), RemoteServer::kMaxClients);

    server->disconnectAll();
    EXPECT_EQ(server->clientCount(), 0);
    EXPECT_EQ(counts.last().at(0).toInt(), 0);
}

TEST_F(RemoteServerTest, OperationsReachTheBoardsOrSayWhatWasWrong) {
    auto client = authenticated();
    EXPECT_EQ(
        client->call("setPumpVoltage",
                     {{"board", "Chip station"}, {"location", "P1"}, {"volts", 120}})["result"],
        true);
    EXPECT_TRUE(received(gen3Port, QStringLiteral("P1V120")));
    EXPECT_EQ(client->call("switchPump",
                           {{"board", "Prime rig"}, {"channel", 1}, {"on", false}})["result"],
              true);
    EXPECT_TRUE(received(gen2Port, QStringLiteral("P1OFF")));
    EXPECT_EQ(gen3Of(*model, gen3Port).channel(Location("P1"))->voltage, 120);

    struct Refusal {
        const char* method;
        Json params;
        int code;
        const char* says;
    };
    const Refusal refusals[] = {
        {"setPumpVoltage",
         {{"board", "nowhere"}, {"location", "P1"}, {"volts", 1}},
         code::noBoard,
         "no board named \"nowhere\""},
        {"setPumpVoltage",
         {{"board", "Chip station"}, {"location", "P1"}, {"volts", 300}},
         code::invalidParams,
         "\"volts\" 300 is out of range (0 to 250)"},
        {"setPumpVoltage",
         {{"board", "Chip station"}, {"location", "P1"}, {"volts", 200}},
         code::refused,
         "0 to 150 V"},
        {"switchPump",
         {{"board", "Chip station"}, {"location", "SC9P"}, {"on", true}},
         code::refused,
         "no pump at \"SC9P\""},
        {"setPumpVoltage",
         {{"board", "Prime rig"}, {"channel", 1}, {"volts", 10}},
         code::invalidParams,
         "is not one a generation-2 board offers"},
        {"switchPump",
         {{"board", "Chip station"}, {"location", "P1"}, {"on", true}, {"x", 1}},
         code::invalidParams,
         "unknown member \"x\""},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.says);
        const Json answer = client->call(r.method, r.params);
        EXPECT_EQ(errorCode(answer), r.code);
        EXPECT_NE(errorText(answer).find(r.says), std::string::npos) << errorText(answer);
    }
    // Nothing refused reached a board.
    EXPECT_FALSE(sim->commandsOf(gen3Port).contains(QStringLiteral("P1V200")));
}

TEST_F(RemoteServerTest, ReadingsStreamInBatchesAndAClientLeavingMidStreamIsForgotten) {
    const std::string pressure = gen3SensorKind(SensorType::pressure).name;
    auto client = authenticated();
    ASSERT_EQ(client->call("switchSensor", {{"board", "Chip station"},
                                            {"location", "SC12"},
                                            {"sensor", pressure},
                                            {"on", true}})["result"],
              true);
    const Json subscribed = client->call(
        "subscribe",
        {{"board", "Chip station"}, {"location", "SC12"}, {"sensor", pressure}, {"maxRate", 5}});
    ASSERT_TRUE(subscribed.contains("result")) << subscribed.dump();
    const int id = subscribed["result"]["subscription"];
    const Json batch = client->waitFor([](const Json& m) {
        return m.value("method", "") == "readings" && !m["params"]["readings"].empty();
    });
    ASSERT_FALSE(batch.is_null());
    EXPECT_EQ(batch["params"]["subscription"], id);
    EXPECT_EQ(batch["params"]["location"], "SC12");
    EXPECT_EQ(batch.find("id"), batch.end());
    const Json latest = client->call(
        "latest", {{"board", "Chip station"}, {"location", "SC12"}, {"sensor", pressure}});
    EXPECT_TRUE(latest["result"]["value"].is_number()) << latest.dump();

    QSignalSpy readings(model, &DeviceModel::readingsAdded);
    client->abort();
    ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 0; }));
    // Readings go on arriving for a subscription whose client is gone.
    EXPECT_TRUE(waitUntil([&] { return readings.count() >= 5; }, 10000));

    auto other = authenticated();
    EXPECT_EQ(other->call("switchSensor", {{"board", "Chip station"},
                                           {"location", "SC12"},
                                           {"sensor", pressure},
                                           {"on", false}})["result"],
              true);
    EXPECT_EQ(errorCode(other->call("unsubscribe", {{"subscription", id}})), code::invalidParams);
}

TEST_F(RemoteServerTest, LoggingAndProtocolsGoThroughTheWindowsOwnServices) {
    auto client = authenticated();
    QFile::remove(storagePath(QStringLiteral("remote-log.csv")));
    const Json started = client->call("startLogging", {{"path", "remote-log.csv"}, {"period", 1}});
    ASSERT_TRUE(started.contains("result")) << started.dump();
    EXPECT_EQ(QString::fromStdString(started["result"]["path"]),
              storagePath(QStringLiteral("remote-log.csv")));
    EXPECT_TRUE(model->csvLogger().isLogging());
    EXPECT_EQ(client->call("stopLogging")["result"], true);
    EXPECT_FALSE(model->csvLogger().isLogging());
    EXPECT_EQ(errorCode(client->call("startLogging", {{"path", "remote-log.csv"}, {"period", 1}})),
              code::refused);

    const std::string protocol =
        R"({"format": 1, "boards": {"chip": {"name": "Chip station", "generation": 3}},)"
        R"( "steps": [{"step": "set", "operation": "switchPump", "location": "P9", "on": true}]})";
    const Json checked = client->call("checkProtocol", {{"text", protocol}});
    EXPECT_EQ(checked["result"]["ok"], false) << checked.dump();
    EXPECT_EQ(checked["result"]["problems"].size(), 1u);
    EXPECT_EQ(errorCode(client->call("runProtocol", {{"text", protocol}})), code::refused);
    EXPECT_EQ(client->call("protocolStatus")["result"]["running"], false);
    EXPECT_EQ(errorCode(client->call("abortProtocol")), code::refused);

    RemoteServer without(*model, nullptr);
    ASSERT_TRUE(without.listen());
    TestClient bare;
    ASSERT_TRUE(bare.open(without.port()));
    EXPECT_EQ(bare.call("authenticate", {{"token", token()}})["result"], true);
    const Json unavailable = bare.call("protocolStatus");
    EXPECT_EQ(errorCode(unavailable), code::unavailable);
    EXPECT_EQ(errorText(unavailable), "protocols are unavailable here");
}

TEST_F(RemoteServerTest, AFloodIsAnsweredRequestByRequestWithoutLosingOne) {
    auto client = authenticated();
    constexpr int kRequests = 600;
    std::vector<int> ids;
    for (int i = 0; i < kRequests; ++i) {
        ids.push_back(client->send("protocolStatus"));
    }
    ASSERT_TRUE(waitUntil(
        [&] { return client->messages.size() >= static_cast<std::size_t>(kRequests + 1); }, 20000));
    std::map<int, int> answers;
    int busy = 0;
    for (const Json& m : client->messages) {
        if (m.contains("id") && m["id"].is_number()) {
            ++answers[m["id"].get<int>()];
        } else if (errorCode(m) == code::busy) {
            ++busy;
        }
    }
    int results = 0;
    for (int id : ids) {
        results += answers[id];
        EXPECT_LE(answers[id], 1);
    }
    // Each request is answered by its result or, beyond the queue's bound, by a busy error.
    EXPECT_EQ(results + busy, kRequests);
    EXPECT_EQ(client->call("protocolStatus")["result"]["running"], false);
}

}  // namespace
}  // namespace pravik::remote
