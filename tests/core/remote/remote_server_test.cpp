/*
 * Drives a RemoteServer over real WebSocket connections on the loopback and compares its JSON-RPC
 * answers with what the boards, the device model and the attached services then show. A test opens
 * a client, authenticates, sends a request and turns the event loop until a message with the same
 * id arrives; tables of refusals cover the error cases. RemoteServerTest shares one simulator,
 * model and protocol runner across its suite but makes a new server for each test, so what a test
 * does to a board outlives it. RemoteWaitTest works on pseudo-terminal boards and virtual time,
 * where deadlines pass only when the test advances the clock.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "alarm/alarm_service.h"
#include "board/gen3_board.h"
#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "platform/prompter.h"
#include "platform/storage.h"
#include "protocol/protocol_runner.h"
#include "remote/remote_server.h"
#include "remote/request_reader.h"
#include "session/session_service.h"
#include "support/board_access.h"
#include "support/connected_model.h"
#include "support/pty_board.h"
#include "support/qt_printers.h"
#include "support/sim_process.h"

namespace pravik::remote {
namespace {

using testing::boardOf;
using testing::gen3Of;
using testing::SimProcess;
using testing::waitUntil;

// A client as another program would be: a real WebSocket over the loopback.
class TestClient {
  public:
    // The handlers capture this and the socket is a member, so a client must stay where it was
    // made. QWebSocket cannot be copied or moved, which is why tests that hand clients around hold
    // them in a unique_ptr.
    explicit TestClient(const QString& origin = {}) : _socket(origin) {
        QObject::connect(&_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            // Messages are kept in the order they arrive, notifications and errors without an id
            // included. Nothing is removed, so an index into the list stays valid as a mark.
            messages.push_back(Json::parse(text.toStdString()));
        });
        QObject::connect(&_socket, &QWebSocket::connected, [this] { _connected = true; });
        // Neither flag is ever set back, so one TestClient serves for one connection; opening it a
        // second time after a close would report failure.
        QObject::connect(&_socket, &QWebSocket::disconnected, [this] { _closed = true; });
    }

    // True when the handshake went through.
    bool open(quint16 port) {
        _socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
        // Either flag ends the wait, so a connection the server turns away need not cost the whole
        // 10 seconds. A connection that opened and closed again within the same wait also counts
        // as not open.
        waitUntil([&] { return _connected || _closed; }, 10000);
        return _connected && !_closed;
    }
    bool waitClosed() {
        return waitUntil([&] { return _closed; }, 10000);
    }
    // Drops the connection without a closing handshake, as a program that crashed would.
    void abort() { _socket.abort(); }

    // Sends the text as it is, which lets a test send what is not valid JSON or is too long.
    void sendText(const QString& text) { _socket.sendTextMessage(text); }
    // Returns without waiting, so a test can have several requests open at once. The id it returns
    // is the key for answer() and answered(); ids count up from 1 for each client.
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
                // The pump comes before the look at the messages: on virtual time the server works
                // a request off only when its clock is advanced. The answer it then sends is
                // picked up on this pass or a later one.
                if (pump) {
                    pump();
                }
                found = answered(id);
                return !found.is_null();
            },
            10000);
        return found;
    }
    // The answer received so far, or null.
    Json answered(int id) const {
        // Matching by id steps over notifications, which have none, and over errors whose id is
        // null. Such errors have to be found with waitFor().
        const auto it = std::find_if(messages.begin(), messages.end(), [&](const Json& m) {
            return m.contains("id") && m["id"] == id;
        });
        return it != messages.end() ? *it : Json();
    }
    // Blocks until the answer is there and gives null after 10 seconds without one. Other messages
    // that arrive meanwhile stay in the list.
    Json call(const std::string& method, const Json& params = Json::object()) {
        return answer(send(method, params));
    }
    // The first message after the ones seen so far that passes.
    template <typename Test>
    Json waitFor(Test test, std::size_t from = 0) {
        Json found;
        waitUntil(
            [&] {
                // Only the from argument leaves messages out: with the default 0, one that arrived
                // before the call can match at once. A caller that wants a new message notes
                // messages.size() before it sends and passes that.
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

    // Everything received so far, oldest first; tests read it directly to count messages or to
    // mark a position.
    std::vector<Json> messages;
    // Run while waiting for an answer: on virtual time, lets the server's calls due now run.
    std::function<void()> pump;

  private:
    QWebSocket _socket;
    bool _connected = false;
    bool _closed = false;
    int _nextId = 1;
};

// Gives 0 for a result and also for null, so a request that was never answered shows up as a wrong
// code and does not throw.
int errorCode(const Json& answer) {
    return answer.contains("error") ? answer["error"]["code"].get<int>() : 0;
}

std::string errorText(const Json& answer) {
    return answer.contains("error") ? answer["error"]["message"].get<std::string>() : "";
}

// A request the server must refuse: its error code and a part of the message naming why.
struct Refusal {
    const char* method;
    Json params;
    int code;
    const char* says;
};

// N is deduced from the array, so a table needs no separate length. All rows go through the same
// client, which means a refusal must leave the connection open, and a row that fails does not stop
// the ones after it.
template <std::size_t N>
void expectRefused(TestClient& client, const Refusal (&refusals)[N]) {
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.says);
        const Json answer = client.call(r.method, r.params);
        EXPECT_EQ(errorCode(answer), r.code);
        // Only a part of the message is compared, so a row can name the words that matter; the
        // full text is printed when they are missing.
        EXPECT_NE(errorText(answer).find(r.says), std::string::npos) << errorText(answer);
    }
}

// The simulator's generation-2 board (drivers "4HD") named "Prime rig" and its demo generation-3
// board named "Chip station", as in the protocol tests; one simulator for the suite.
class RemoteServerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sim = new SimProcess({"--seed", "11", "--board", "gen2:4HD", "--board", "gen3"});
        model = new DeviceModel;
        // The simulator is asked for its two ports before the model opens them, since the model
        // connects to them by path.
        const auto boards = sim->boards(2);
        ASSERT_EQ(boards.size(), 2);
        ASSERT_TRUE(testing::openExampleBoards(*model, {boards[0].port, boards[1].port}));
        // The ports are sorted by what the model identified on them and not by their place in the
        // simulator's list, so a test that names gen3Port really reaches the generation-3 board.
        for (Board* board : model->boards()) {
            (board->isGen3() ? gen3Port : gen2Port) = board->port();
        }
        runner = new protocol::ProtocolRunner(*model);
    }
    static void TearDownTestSuite() {
        // Taken down in the reverse of the order of making: the runner refers to the model, and
        // the model has ports open on the simulator.
        delete runner;
        delete model;
        delete sim;
        runner = nullptr;
        model = nullptr;
        sim = nullptr;
    }

    void SetUp() override {
        // An assertion that fails in the suite's set-up leaves only that function, so a test
        // checks here that both boards are there before it relies on them.
        ASSERT_EQ(model->boards().size(), 2);
        server = std::make_unique<RemoteServer>(*model, runner);
        QString error;
        // Port 0 lets the system choose a free port, so test programs can run side by side;
        // clients ask server->port() for the number.
        ASSERT_TRUE(server->listen(QHostAddress(QHostAddress::LocalHost), 0, &error))
            << error.toStdString();
    }
    // The server goes after each test while the model and the runner it refers to are still alive.
    void TearDown() override { server.reset(); }

    std::unique_ptr<TestClient> authenticated() {
        auto client = std::make_unique<TestClient>();
        // The checks here are EXPECT because ASSERT cannot be used in a function that returns a
        // value. A failed authentication is reported, and the client is returned all the same.
        EXPECT_TRUE(client->open(server->port()));
        const Json answer = client->call("authenticate", {{"token", token()}});
        EXPECT_EQ(answer["result"], true) << answer.dump();
        return client;
    }
    std::string token() const { return server->token().value().toStdString(); }

    static bool received(const QString& port, const QString& command) {
        // A command crosses a serial line to another process, so it may show up some time after
        // the server answered. The list is polled for up to 10 seconds, and false means that it
        // never came.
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
    // Three attempts fail in different ways: a method called before authenticating, a token that
    // is wrong, and a number where text belongs. Each still gets its own answer, and the
    // connection closes after the third.
    EXPECT_EQ(errorCode(stranger.call("listBoards")), code::notAuthenticated);
    EXPECT_EQ(errorCode(stranger.call("authenticate", {{"token", std::string(64, '0')}})),
              code::notAuthenticated);
    EXPECT_EQ(errorCode(stranger.call("authenticate", {{"token", 5}})), code::notAuthenticated);
    EXPECT_TRUE(stranger.waitClosed());

    // The failures above count against that connection only: a new client from the same machine
    // with the right token is let in.
    auto client = authenticated();
    const Json boards = client->call("listBoards")["result"];
    ASSERT_EQ(boards.size(), 2u);
    std::vector<std::string> names;
    for (const Json& board : boards) {
        names.push_back(board["name"]);
        EXPECT_TRUE(board["identified"].get<bool>());
        EXPECT_FALSE(board["id"].is_null());
    }
    // The boards are listed in a fixed order, with the generation-2 board first; the checks on
    // index 1 below depend on it.
    EXPECT_EQ(names, (std::vector<std::string>{"Prime rig", "Chip station"}));
    EXPECT_EQ(boards[1]["generation"], 3);
    EXPECT_FALSE(boards[1]["inventory"]["pumps"].empty());
}

TEST_F(RemoteServerTest, AClientThatNeverAuthenticatesGivesUpItsPlace) {
    // Put in place before the client connects, so that the time allowed for authenticating is
    // counted on the clock the test moves.
    ScopedVirtualClock time;
    TestClient idle;
    ASSERT_TRUE(idle.open(server->port()));
    ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 1; }));
    // Stops one millisecond short of the limit, where the client must still have its place. The
    // millisecond added afterwards reaches the limit exactly, so the two steps together pin the
    // deadline down.
    time.clock.advance(RemoteServer::kAuthenticationTime - Millis{1});
    // Lets anything that is already due run; without this the count below would be read before a
    // closing that came too early could show.
    QCoreApplication::processEvents();
    EXPECT_EQ(server->clientCount(), 1);
    time.clock.advance(Millis{1});
    // The client is told why before it is closed. The error answers no request, so it is looked
    // for by its content and not by an id.
    const Json closing = idle.waitFor([](const Json& m) { return m.contains("error"); });
    EXPECT_EQ(errorCode(closing), code::notAuthenticated);
    EXPECT_TRUE(idle.waitClosed());
    EXPECT_TRUE(waitUntil([&] { return server->clientCount() == 0; }));
}

TEST_F(RemoteServerTest, AWebPageIsRefusedUnlessItsOriginIsAllowed) {
    // Other clients in these tests name no origin and are let in. This one names an origin, as a
    // browser does for a page, and is turned away during the handshake.
    TestClient page(QStringLiteral("http://example.com"));
    EXPECT_FALSE(page.open(server->port()));
    // Refused before it became a client, so it never takes a place, not even among those waiting
    // to authenticate.
    EXPECT_EQ(server->clientCount(), 0);

    // Set on a server that already listens: the list applies to the connections that come after
    // it.
    server->setAllowedOrigins({QStringLiteral("http://localhost:8888")});
    TestClient notebook(QStringLiteral("http://localhost:8888"));
    EXPECT_TRUE(notebook.open(server->port()));
}

TEST_F(RemoteServerTest, OversizeAndMalformedMessagesAreRefusedAndServingGoesOn) {
    auto client = authenticated();
    // A space takes one byte in UTF-8, so the number of characters is the number of bytes and the
    // message is exactly one byte over the limit.
    client->sendText(QString(kMaxMessageBytes + 1, QLatin1Char(' ')));
    const Json tooLarge = client->waitFor([](const Json& m) { return m.contains("error"); });
    EXPECT_EQ(errorCode(tooLarge), code::invalidRequest);
    // No id could be taken from the message, so the error carries null.
    EXPECT_TRUE(tooLarge["id"].is_null());

    // Marks the end of what has arrived. Without it the next waitFor() would find the error for
    // the oversize message again and never look at the new one.
    const std::size_t seen = client->messages.size();
    // The text breaks off after a comma. An id can be seen in it, but the message as a whole does
    // not parse, so the answer is a parse error.
    client->sendText(QStringLiteral("{\"jsonrpc\": \"2.0\", \"id\": 1,"));
    const Json malformed = client->waitFor([](const Json& m) { return m.contains("error"); }, seen);
    EXPECT_EQ(errorCode(malformed), code::parseError);

    // The same connection goes on to get an ordinary error and then a result, which shows that
    // neither bad message cost the client its place.
    EXPECT_EQ(errorCode(client->call("noSuchMethod")), code::methodNotFound);
    EXPECT_EQ(client->call("listBoards")["result"].size(), 2u);
}

// Eight clients that proved the token are served and a ninth is refused when it authenticates.
// Connections still to authenticate are a pool of their own, a few per user: sockets held open
// without a token take no client's place and cannot fill the pool for everyone.
TEST_F(RemoteServerTest, EightAuthenticatedClientsAreServedAndWaitingOnesArePooledPerUser) {
    QSignalSpy counts(server.get(), &RemoteServer::clientsChanged);
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < RemoteServer::kMaxClients; ++i) {
        clients.push_back(authenticated());
    }
    TestClient ninth;
    ASSERT_TRUE(ninth.open(server->port()));
    // The ninth connects without trouble and gives the right token. Only then is it turned away,
    // because the limit of eight is applied to clients that have authenticated.
    const Json refusal = ninth.call("authenticate", {{"token", token()}});
    EXPECT_EQ(errorCode(refusal), code::tooManyClients);
    EXPECT_EQ(errorText(refusal), "the server takes at most 8 clients");
    EXPECT_TRUE(ninth.waitClosed());

    // Connections without a token take none of the eight places, and only a few of them per
    // user wait at once.
    std::vector<std::unique_ptr<TestClient>> waiting;
    for (int i = 0; i < RemoteServer::kMaxPendingPerPeer; ++i) {
        waiting.push_back(std::make_unique<TestClient>());
        ASSERT_TRUE(waiting.back()->open(server->port()));
    }
    // clientCount() takes in both pools, the eight that authenticated and the ones still waiting.
    // The wait makes sure the waiting pool is full before one more connection is tried.
    ASSERT_TRUE(waitUntil([&] {
        return server->clientCount() ==
               RemoteServer::kMaxClients + RemoteServer::kMaxPendingPerPeer;
    }));
    TestClient overflowing;
    // The result is left unchecked on purpose: depending on how soon the server's close arrives,
    // open() may still see the connection up or already gone. The error message is what counts.
    overflowing.open(server->port());
    const Json pooled = overflowing.waitFor([](const Json& m) { return m.contains("error"); });
    // The code is the same as for the ninth client, so only the text tells which of the two limits
    // was met.
    EXPECT_EQ(errorCode(pooled), code::tooManyClients);
    EXPECT_EQ(errorText(pooled), "too many connections wait to authenticate");
    EXPECT_TRUE(overflowing.waitClosed());

    // A client that leaves makes room: a waiting one takes its place.
    clients.pop_back();
    // The server learns of the departure through its event loop. Authenticating before that would
    // still find eight clients and be refused.
    ASSERT_TRUE(waitUntil([&] {
        return server->clientCount() ==
               RemoteServer::kMaxClients - 1 + RemoteServer::kMaxPendingPerPeer;
    }));
    // The connection that has waited is promoted where it is: it leaves the waiting pool and fills
    // the free place without connecting again.
    EXPECT_EQ(waiting.front()->call("authenticate", {{"token", token()}})["result"], true);

    server->disconnectAll();
    // Read straight after the call without turning the event loop, so disconnectAll() must have
    // emptied both pools by the time it returns. The last signal must have reported 0 as well.
    EXPECT_EQ(server->clientCount(), 0);
    EXPECT_EQ(counts.last().at(0).toInt(), 0);
}

// A WebSocket client that writes and never reads: a raw socket whose own buffer takes one byte,
// so what the server sends stays in the kernel's buffers and then in the server's.
class DeafClient {
  public:
    bool open(quint16 port) {
        // With a buffer of one byte Qt stops taking data from the kernel almost at once, so the
        // server's answers pile up on its own side. Without this limit Qt would read everything
        // into memory and the client would not be deaf.
        _socket.setReadBufferSize(1);
        _socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        if (!_socket.waitForConnected(10000)) {
            return false;
        }
        // The upgrade request is written by hand and the response is never looked at, so a fixed
        // key is enough. True means only that the request was written; the test watches
        // clientCount() to learn that the server accepted it.
        _socket.write(
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\n\r\n");
        return _socket.waitForBytesWritten(10000);
    }
    // One masked text frame (a zero mask leaves the payload as it is).
    void send(const Json& message) {
        const std::string text = message.dump();
        // The first byte marks a final frame that carries text. The explicit length makes the
        // array hold just that one byte.
        QByteArray frame("\x81", 1);
        const auto size = static_cast<quint64>(text.size());
        // The frame format has three ways to give a length, and the high bit, 0x80, says that a
        // mask follows, as a client's frames must have. Up to 125 the length fits in this byte;
        // 126 announces two more bytes and 127 eight. A text of 300 bytes is sent as 0xFE, 0x01,
        // 0x2C.
        if (size < 126) {
            frame.append(static_cast<char>(0x80 | size));
        } else if (size < 65536) {
            frame.append(static_cast<char>(0x80 | 126));
            frame.append(static_cast<char>(size >> 8)).append(static_cast<char>(size & 0xff));
        } else {
            frame.append(static_cast<char>(0x80 | 127));
            // Eight bytes, highest first. A length of 900,000 becomes five zero bytes and then
            // 0x0D, 0xBB, 0xA0.
            for (int shift = 56; shift >= 0; shift -= 8) {
                frame.append(static_cast<char>((size >> shift) & 0xff));
            }
        }
        frame.append(QByteArray(4, '\0'));
        frame.append(text.data(), static_cast<qsizetype>(text.size()));
        // Only queues the frame: the bytes leave while the event loop runs, so the test has to
        // wait for something afterwards.
        _socket.write(frame);
    }

  private:
    QTcpSocket _socket;
};

// A client that asks for large answers and never reads them is cut off once a few megabytes wait
// for it; the program does not keep the rest for it, and other clients are served throughout.
TEST_F(RemoteServerTest, AClientThatNeverReadsIsCutOffAndTheOthersAreServed) {
    // This client must be connected first: the counts of 2 and then 1 below are read as both
    // clients, and then this one alone.
    auto reader = authenticated();
    DeafClient deaf;
    ASSERT_TRUE(deaf.open(server->port()));
    ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 2; }));
    // The answer to this cannot be seen, since the client does not read. If the token were
    // refused, the large requests after it would not be carried out.
    deaf.send({{"jsonrpc", "2.0"},
               {"id", 1},
               {"method", "authenticate"},
               {"params", {{"token", token()}}}});
    // Each answer repeats its id: 40 answers of 0.9 MB are far more than the kernel's buffers hold.
    const std::string big(900'000, 'x');
    for (int i = 0; i < 40; ++i) {
        deaf.send({{"jsonrpc", "2.0"}, {"id", big + std::to_string(i)}, {"method", "listBoards"}});
    }
    // A count of 1 means the deaf client is gone. The longer limit leaves time for tens of
    // megabytes to pass through the loopback.
    ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 1; }, 60000));
    EXPECT_EQ(reader->call("listBoards")["result"].size(), 2u);
}

TEST_F(RemoteServerTest, OperationsReachTheBoardsOrSayWhatWasWrong) {
    auto client = authenticated();
    // A generation-3 board is addressed by location and a generation-2 board, below, by channel
    // number. The answer true is checked first, and then the command that really reached the
    // simulator.
    EXPECT_EQ(
        client->call("setPumpVoltage",
                     {{"board", "Chip station"}, {"location", "P1"}, {"volts", 120}})["result"],
        true);
    EXPECT_TRUE(received(gen3Port, QStringLiteral("P1V120")));
    EXPECT_EQ(client->call("switchPump",
                           {{"board", "Prime rig"}, {"channel", 1}, {"on", false}})["result"],
              true);
    EXPECT_TRUE(received(gen2Port, QStringLiteral("P1OFF")));
    // The model holds the new voltage too, so whatever else reads the model sees what the remote
    // client set.
    EXPECT_EQ(gen3Of(*model, gen3Port).channel(Location("P1"))->voltage, 120);

    // The codes separate a request that is wrong in itself from one that the board cannot carry
    // out. 300 V is outside the 0 to 250 that the method accepts and gives invalidParams; 200 V
    // passes that test but is beyond the 0 to 150 V allowed at P1 and gives refused.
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
    expectRefused(*client, refusals);
    // Nothing refused reached a board.
    EXPECT_FALSE(sim->commandsOf(gen3Port).contains(QStringLiteral("P1V200")));
}

TEST_F(RemoteServerTest, ReadingsStreamInBatchesAndAClientLeavingMidStreamIsForgotten) {
    const std::string pressure = gen3SensorKind(SensorType::pressure).name;
    auto client = authenticated();
    // The sensor has to be switched on first; subscribing alone does not make a board send
    // readings.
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
    // Batches come as notifications, so they are recognised by their method. A batch without
    // readings is passed over because the checks below need one with content.
    const Json batch = client->waitFor([](const Json& m) {
        return m.value("method", "") == "readings" && !m["params"]["readings"].empty();
    });
    ASSERT_FALSE(batch.is_null());
    EXPECT_EQ(batch["params"]["subscription"], id);
    EXPECT_EQ(batch["params"]["location"], "SC12");
    // A notification has no id, so a client cannot mistake it for the answer to one of its
    // requests.
    EXPECT_EQ(batch.find("id"), batch.end());
    // The latest value can be asked for at any time while the subscription runs, without waiting
    // for the next batch.
    const Json latest = client->call(
        "latest", {{"board", "Chip station"}, {"location", "SC12"}, {"sensor", pressure}});
    EXPECT_TRUE(latest["result"]["value"].is_number()) << latest.dump();

    // The sensor stays on when its client vanishes. At least five more readings are let through so
    // that the server handles them with the subscriber gone; a subscription that still pointed at
    // the client would show here.
    QSignalSpy readings(model, &DeviceModel::readingsAdded);
    client->abort();
    ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 0; }));
    // Readings go on arriving for a subscription whose client is gone.
    EXPECT_TRUE(waitUntil([&] { return readings.count() >= 5; }, 10000));

    // The board is shared by the suite, so the sensor is switched off again for the tests that
    // follow. The new client also shows that the old subscription's number means nothing any more.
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
    // A file left over from an earlier run would make the start below fail, since logging does not
    // write over an existing file.
    QFile::remove(storagePath(QStringLiteral("remote-log.csv")));
    const Json started = client->call("startLogging", {{"path", "remote-log.csv"}, {"period", 1}});
    ASSERT_TRUE(started.contains("result")) << started.dump();
    // A bare file name is placed in the storage folder, and the answer gives the full path so that
    // the client knows where the file is.
    EXPECT_EQ(QString::fromStdString(started["result"]["path"]),
              storagePath(QStringLiteral("remote-log.csv")));
    EXPECT_TRUE(model->csvLogger().isLogging());
    EXPECT_EQ(client->call("stopLogging")["result"], true);
    EXPECT_FALSE(model->csvLogger().isLogging());
    // The first run left the file behind, so the same request that worked before is now refused.
    EXPECT_EQ(errorCode(client->call("startLogging", {{"path", "remote-log.csv"}, {"period", 1}})),
              code::refused);

    // The protocol is well formed and names a board that is there, but it switches a pump at P9,
    // which is the one problem expected below.
    const std::string protocol =
        R"({"format": 1, "boards": {"chip": {"name": "Chip station", "generation": 3}},)"
        R"( "steps": [{"step": "set", "operation": "switchPump", "location": "P9", "on": true}]})";
    // Checking succeeds as a request even when the protocol does not: the problems come in the
    // result. Running the same text is an error, and nothing is started.
    const Json checked = client->call("checkProtocol", {{"text", protocol}});
    EXPECT_EQ(checked["result"]["ok"], false) << checked.dump();
    EXPECT_EQ(checked["result"]["problems"].size(), 1u);
    EXPECT_EQ(errorCode(client->call("runProtocol", {{"text", protocol}})), code::refused);
    EXPECT_EQ(client->call("protocolStatus")["result"]["running"], false);
    EXPECT_EQ(errorCode(client->call("abortProtocol")), code::refused);

    // A second server on the same model, this one without a protocol runner. It listens on its own
    // port beside the fixture's server.
    RemoteServer without(*model, nullptr);
    ASSERT_TRUE(without.listen());
    TestClient bare;
    ASSERT_TRUE(bare.open(without.port()));
    // The token is read from the fixture's server and this server accepts it, so the token is
    // common to both and not made for each instance.
    EXPECT_EQ(bare.call("authenticate", {{"token", token()}})["result"], true);
    const Json unavailable = bare.call("protocolStatus");
    EXPECT_EQ(errorCode(unavailable), code::unavailable);
    EXPECT_EQ(errorText(unavailable), "protocols are unavailable here");
}

// A client's failed start never puts a question or a notice on screen: it would hold the answer
// until someone came by. The reply says why instead.
TEST_F(RemoteServerTest, AFailedLoggingStartAnswersAtOnceAndAsksNobody) {
    // Counts the questions and notices it is given. Both methods finish at once, so a server that
    // did ask would fail the check on the count and not hang the test.
    struct CountingPrompter : Prompter {
        QCoro::Task<bool> confirm(PromptRequest) override {
            ++asked;
            co_return true;
        }
        QCoro::Task<> showNotice(NoticeRequest) override {
            ++asked;
            co_return;
        }
        int asked = 0;
    } prompter;
    // The logger belongs to the suite's model and outlives this local object, so the pointer is
    // taken back at the end of the test.
    model->csvLogger().setPrompter(&prompter);
    auto client = authenticated();
    QTemporaryDir folder;
    // A name longer than any file system takes: the folder exists, the file cannot be made.
    const QString tooLong = folder.filePath(QString(300, QLatin1Char('n')) + ".csv");
    const QString existing = folder.filePath("existing.csv");
    // The temporary QFile closes at the end of the statement and leaves an empty file behind,
    // which is all this case needs.
    QFile(existing).open(QIODevice::WriteOnly);
    for (const QString& path : {tooLong, existing}) {
        const Json failed =
            client->call("startLogging", {{"path", path.toStdString()}, {"period", 1}});
        // The two failures have different codes: a file that exists is refused without being
        // touched, while a name that is too long fails when the file is opened. Both messages
        // contain the path.
        EXPECT_EQ(errorCode(failed), path == existing ? code::refused : code::failed);
        EXPECT_NE(errorText(failed).find(path.toStdString()), std::string::npos)
            << errorText(failed);
    }
    EXPECT_NE(
        errorText(client->call("startLogging", {{"path", tooLong.toStdString()}, {"period", 1}}))
            .find("cannot be opened for writing"),
        std::string::npos);
    EXPECT_EQ(prompter.asked, 0);
    EXPECT_FALSE(model->csvLogger().isLogging());
    model->csvLogger().setPrompter(nullptr);
}

TEST_F(RemoteServerTest, LimitsSetByAClientAreTheWindowsAndTheirAlarmsAreListedAndAcknowledged) {
    // The test holds the alarm service itself, so it can compare what the client is told with what
    // the service really keeps.
    alarm::AlarmService alarms(*model);
    server->setAlarmService(&alarms);
    QSignalSpy limitsChanged(&alarms, &alarm::AlarmService::limitsChanged);
    auto client = authenticated();
    const std::string pressure = gen3SensorKind(SensorType::pressure).name;
    const Json series{{"board", "Chip station"}, {"location", "SC12"}, {"sensor", pressure}};

    // Every reading is above this bound, so the first one fires.
    Json limit = series;
    // With a hold of 0 the alarm need not wait for the value to stay beyond the bound. The
    // hysteresis is given a value of its own so that the checks below can tell it was passed on.
    limit.update({{"upper", -1e6}, {"hysteresis", 2}, {"hold", 0}, {"action", "notify"}});
    const Json set = client->call("setLimit", limit);
    ASSERT_TRUE(set.contains("result")) << set.dump();
    // The request names the board by its display name, but the limit is kept under the device id.
    // The key is built here from the model, which checks that the server made that translation.
    const alarm::LimitKey key{boardOf(*model, gen3Port).info()->deviceId.value(),
                              SeriesKey{Location("SC12"), SensorKey{SensorType::pressure}}};
    ASSERT_TRUE(alarms.limit(key).has_value());
    EXPECT_EQ(alarms.limit(key)->upper, -1e6);
    EXPECT_EQ(alarms.limit(key)->hysteresis, 2);
    // One request gives one change signal, which is how a window showing the limits learns of it.
    EXPECT_EQ(limitsChanged.count(), 1);
    const Json listed = client->call("listLimits")["result"];
    ASSERT_EQ(listed.size(), 1u);
    // The answer to setLimit has the same form as an entry of the list, so a client can use
    // either.
    EXPECT_EQ(listed[0], set["result"]);
    EXPECT_EQ(listed[0]["board"], key.board.toStdString());
    // A bound that was not given is listed as null and not left out.
    EXPECT_TRUE(listed[0]["lower"].is_null());

    Json on = series;
    on["on"] = true;
    ASSERT_EQ(client->call("switchSensor", on)["result"], true);
    ASSERT_TRUE(waitUntil([&] { return !alarms.activeAlarms().empty(); }, 10000));
    // Switched off before the lists are compared, so that no new reading changes the alarms while
    // they are being checked.
    on["on"] = false;
    client->call("switchSensor", on);
    const Json active = client->call("listAlarms")["result"];
    // Many readings may have been above the bound by now, yet there is one alarm: it stays active
    // and is not raised again for each reading.
    ASSERT_EQ(active.size(), 1u) << active.dump();
    EXPECT_EQ(active[0]["board"], "Chip station");
    EXPECT_EQ(active[0]["location"], "SC12");
    EXPECT_EQ(active[0]["bound"], "upper");
    EXPECT_EQ(active[0]["limit"], -1e6);
    EXPECT_GT(active[0]["value"].get<double>(), -1e6);
    EXPECT_EQ(active[0]["taken"], "Notified only.");

    const Json acknowledged = client->call("acknowledgeAlarm", {{"id", active[0]["id"]}});
    EXPECT_EQ(acknowledged["result"]["acknowledged"], 1) << acknowledged.dump();
    // Acknowledging takes the alarm off the active list although the last value was still above
    // the bound. It stays in the history, which the call with "all" below returns.
    EXPECT_TRUE(alarms.activeAlarms().empty());
    EXPECT_TRUE(client->call("listAlarms")["result"].empty());
    EXPECT_EQ(client->call("listAlarms", {{"all", true}})["result"].size(), 1u);
    // With nothing left to acknowledge the answer is a count of 0 and not an error.
    EXPECT_EQ(client->call("acknowledgeAlarm", {{"all", true}})["result"]["acknowledged"], 0);

    EXPECT_EQ(client->call("removeLimit", series)["result"], true);
    EXPECT_FALSE(alarms.limit(key).has_value());
    // Removing is not repeatable in silence: the second request finds no limit and is refused.
    EXPECT_EQ(errorCode(client->call("removeLimit", series)), code::refused);
}

TEST_F(RemoteServerTest, ALimitOrAlarmRequestThatCannotBeMetSaysWhy) {
    alarm::AlarmService alarms(*model);
    server->setAlarmService(&alarms);
    auto client = authenticated();
    const std::string pressure = gen3SensorKind(SensorType::pressure).name;
    auto limit = [&](Json members) {
        Json params{{"board", "Chip station"}, {"location", "SC12"}, {"sensor", pressure}};
        // The defaults are filled in first and the row's members replace them, so a row with
        // location SC99 overrides SC12. An empty pair of braces arrives here as null, which
        // update() does not accept, hence the test.
        if (!members.is_null()) {
            params.update(members);
        }
        return params;
    };
    // The rows run from wrong members to things that do not exist. Equal bounds of 5 and 5 are
    // refused as well as reversed ones, and a hold of 90000 is above the largest allowed, 86400.
    const Refusal refusals[] = {
        {"setLimit", limit({{"board", "nowhere"}, {"upper", 1}}), code::noBoard,
         "no board named \"nowhere\""},
        {"setLimit", limit({}), code::invalidParams, "give \"lower\", \"upper\" or both"},
        {"setLimit", limit({{"lower", 5}, {"upper", 5}}), code::invalidParams,
         "\"lower\" must be below \"upper\""},
        {"setLimit", limit({{"upper", 1}, {"hold", 90000}}), code::invalidParams,
         "\"hold\" must be a number from 0 to 86400"},
        {"setLimit", limit({{"upper", 1}, {"hysteresis", -1}}), code::invalidParams,
         "\"hysteresis\" must be a number from 0 to"},
        {"setLimit", limit({{"upper", "high"}}), code::invalidParams, "\"upper\" must be a number"},
        {"setLimit", limit({{"upper", 1}, {"action", "explode"}}), code::invalidParams,
         "\"action\" \"explode\" is not one of notify, stopBoard"},
        {"setLimit", limit({{"location", "SC99"}, {"upper", 1}}), code::refused,
         "the board has no Pressure sensor at \"SC99\""},
        {"removeLimit", limit({}), code::refused, "has no limit"},
        {"removeLimit", limit({{"board", "F00F00"}}), code::noBoard, "no board named \"F00F00\""},
        {"acknowledgeAlarm", Json::object(), code::invalidParams, "give either \"id\" or \"all\""},
        {"acknowledgeAlarm", {{"id", 99}}, code::invalidParams, "no alarm 99"},
        {"listAlarms", {{"all", 1}}, code::invalidParams, "\"all\" must be true or false"},
    };
    expectRefused(*client, refusals);
    // A refused request leaves nothing behind, not even a limit with some of its members.
    EXPECT_TRUE(alarms.limits().empty());

    // Detached while the client is connected: its next request must notice and say so.
    server->setAlarmService(nullptr);
    const Json unavailable = client->call("listLimits");
    EXPECT_EQ(errorCode(unavailable), code::unavailable);
    EXPECT_EQ(errorText(unavailable), "limits are unavailable here");
}

TEST_F(RemoteServerTest, ASessionSavedByPathIsLoadedBackAndTheWindowIsTold) {
    ScopedVirtualClock time;
    alarm::AlarmService alarms(*model);
    SessionService sessions(*model);
    // The session service needs the alarm service to save and restore the limits, which this test
    // checks along with the voltage.
    sessions.setAlarmService(&alarms);
    server->setAlarmService(&alarms);
    server->setSessionService(&sessions);
    QSignalSpy loaded(server.get(), &RemoteServer::sessionLoaded);
    // authenticated() cannot be used here, because its call only waits and never moves the virtual
    // clock that the server's queue runs on.
    auto client = std::make_unique<TestClient>();
    ASSERT_TRUE(client->open(server->port()));
    // The server works its queue off on the program clock, and the restore pauses on it.
    const auto call = [&](const std::string& method, const Json& params, Millis step = Millis{1}) {
        const int id = client->send(method, params);
        Json answer;
        waitUntil(
            [&] {
                // Each pass moves time forward by a small step and then looks for the answer. The
                // default of one millisecond is enough for the queue to run and little enough that
                // a restore is not carried far.
                time.clock.advance(step);
                answer = client->answered(id);
                return !answer.is_null();
            },
            20000);
        return answer;
    };
    ASSERT_EQ(call("authenticate", {{"token", token()}})["result"], true);
    const auto voltage = [&] { return gen3Of(*model, gen3Port).channel(Location("P1"))->voltage; };
    const QString path = QDir(storageDirectory()).filePath(QStringLiteral("remote-session.json"));
    QFile::remove(path);

    // The plan is to save 90 V and a limit of 500, change the voltage to 40 and remove the limit,
    // and then load: both must come back.
    Json volts{{"board", "Chip station"}, {"location", "P1"}, {"volts", 90}};
    ASSERT_EQ(call("setPumpVoltage", volts)["result"], true);
    const Json limit{{"board", "Prime rig"}, {"sensor", "Pressure"}};
    ASSERT_TRUE(call("setLimit", {{"board", "Prime rig"}, {"sensor", "Pressure"}, {"upper", 500}})
                    .contains("result"));
    const Json saved = call("saveSession", {{"path", path.toStdString()}});
    ASSERT_TRUE(saved.contains("result")) << saved.dump();
    EXPECT_EQ(saved["result"]["path"], path.toStdString());
    // Saved again over the same file by its name in the storage folder: nobody is asked.
    EXPECT_EQ(call("saveSession", {{"path", "remote-session.json"}})["result"]["path"],
              path.toStdString());
    // A name that Qt would take for one of its resources is a name in the storage folder too.
    const QString odd = storageDirectory() + QStringLiteral("/:remote-session.json");
    EXPECT_EQ(call("saveSession", {{"path", ":remote-session.json"}})["result"]["path"],
              odd.toStdString());
    EXPECT_TRUE(QFile::remove(odd));

    volts["volts"] = 40;
    ASSERT_EQ(call("setPumpVoltage", volts)["result"], true);
    // The set-up now differs from the saved one in both respects. Without this the checks after
    // loading would pass even if nothing had been restored.
    ASSERT_EQ(call("removeLimit", limit)["result"], true);
    ASSERT_EQ(voltage(), 40);

    // Sent without waiting for the answer, so that the restore is still under way when the next
    // two requests arrive.
    const int load = client->send("loadSession", {{"path", path.toStdString()}});
    // A second load while the first restores is refused; so is a save, which would keep a
    // half-restored set-up.
    EXPECT_EQ(errorCode(call("loadSession", {{"path", path.toStdString()}})), code::refused);
    EXPECT_EQ(errorCode(call("saveSession", {{"path", path.toStdString()}})), code::refused);
    // The signal belongs to the end of a load: neither the one in progress nor the one just
    // refused may have sent it.
    EXPECT_EQ(loaded.count(), 0);
    Json answer;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Larger steps than before, to carry the restore through its pauses. The first request
            // is answered only now, when the settings have been applied.
            time.clock.advance(Millis{100});
            answer = client->answered(load);
            return !answer.is_null();
        },
        60000));
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
    EXPECT_EQ(answer["result"]["message"], "Session loaded and settings applied successfully!");
    // Voltage and limit are back at their saved values, and the one signal stands for the one load
    // that succeeded.
    EXPECT_EQ(voltage(), 90);
    EXPECT_EQ(alarms.limits().size(), 1u);
    EXPECT_EQ(loaded.count(), 1);
}

TEST_F(RemoteServerTest, ASessionRequestThatCannotBeMetSaysWhyAndChangesNothing) {
    SessionService sessions(*model);
    server->setSessionService(&sessions);
    alarm::AlarmService alarms(*model);
    server->setAlarmService(&alarms);
    QSignalSpy loaded(server.get(), &RemoteServer::sessionLoaded);
    auto client = authenticated();
    const QDir storage(storageDirectory());
    const QString garbled = storage.filePath(QStringLiteral("garbled-session.json"));
    QFile file(garbled);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // JSON that breaks off, so the file opens and can be read but cannot be parsed.
    file.write("{\"devices\": [");
    file.close();
    storage.mkpath(QStringLiteral("a-folder"));
    const std::string missing = storage.filePath(QStringLiteral("missing.json")).toStdString();
    const std::string nowhere =
        storage.filePath(QStringLiteral("no-such-folder/session.json")).toStdString();
    // What a client must not have the program write over: a FIFO, a device, a link to a file
    // elsewhere, and the program's own records.
    const QString fifo = storage.filePath(QStringLiteral("remote-fifo"));
    QFile::remove(fifo);
    // Opening a FIFO for writing can block until somebody reads from it, so the server has to see
    // what kind of file it is before it opens it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("outside.txt"));
    QFile kept(outside);
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("kept");
    kept.close();
    const QString link = storage.filePath(QStringLiteral("remote-link.json"));
    QFile::remove(link);
    // The link's name lies in the storage folder and its target outside. Writing through it would
    // change a file that the request never named.
    ASSERT_TRUE(QFile::link(outside, link));
    storage.mkpath(QStringLiteral("protocol runs"));

    // Errors found in trying, such as a missing file or folder, give failed; paths the server will
    // not write to give refused. The last row goes through a subfolder and back with "..", so the
    // path must be resolved before it is compared with the program's records. Logging is held to
    // the same rules as saving.
    const Refusal refusals[] = {
        {"loadSession", Json::object(), code::invalidParams, "\"path\" is missing"},
        {"saveSession", {{"path", ""}}, code::invalidParams, "\"path\" must be 1 to 4096"},
        {"loadSession", {{"path", missing}}, code::failed, "File not found at"},
        {"loadSession", {{"path", "a-folder"}}, code::failed, "Error loading session: "},
        {"loadSession", {{"path", garbled.toStdString()}}, code::failed, "Error loading session: "},
        {"saveSession", {{"path", nowhere}}, code::failed, "Error saving session: "},
        {"saveSession", {{"path", fifo.toStdString()}}, code::refused, "is not a regular file"},
        {"saveSession", {{"path", "/dev/null"}}, code::refused, "is not a regular file"},
        {"saveSession", {{"path", "remote-link.json"}}, code::refused, "is a symbolic link"},
        {"startLogging",
         {{"path", link.toStdString()}, {"period", 1}},
         code::refused,
         "is a symbolic link"},
        {"saveSession", {{"path", "alarms.jsonl"}}, code::refused, "the program's own records"},
        {"saveSession", {{"path", "remote-token"}}, code::refused, "the program's own records"},
        {"saveSession",
         {{"path", "protocol runs/run.jsonl"}},
         code::refused,
         "the program's own records"},
        {"startLogging",
         {{"path", "protocol runs/../alarms.jsonl"}, {"period", 1}},
         code::refused,
         "the program's own records"},
    };
    expectRefused(*client, refusals);
    EXPECT_EQ(loaded.count(), 0);
    // Reopened to look at the content itself: the refusals would be worth little if the file had
    // been emptied before they were given.
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept");
    QFileInfo fifoInfo(fifo);
    // The FIFO must not have been replaced by an ordinary file either, as could happen if a save
    // wrote a new file and renamed it into place.
    EXPECT_FALSE(fifoInfo.isFile());
    QFile::remove(fifo);
    QFile::remove(link);

    server->setSessionService(nullptr);
    const Json unavailable = client->call("saveSession", {{"path", "x.json"}});
    EXPECT_EQ(errorCode(unavailable), code::unavailable);
    EXPECT_EQ(errorText(unavailable), "sessions are unavailable here");
}

TEST_F(RemoteServerTest, AFloodIsAnsweredRequestByRequestWithoutLosingOne) {
    auto client = authenticated();
    // All are sent before any answer is read, which is meant to fill the server's queue beyond its
    // bound.
    constexpr int kRequests = 600;
    std::vector<int> ids;
    for (int i = 0; i < kRequests; ++i) {
        ids.push_back(client->send("protocolStatus"));
    }
    // One more than the requests, because the answer to authenticate is in the list too.
    ASSERT_TRUE(waitUntil(
        [&] { return client->messages.size() >= static_cast<std::size_t>(kRequests + 1); }, 20000));
    std::map<int, int> answers;
    int busy = 0;
    for (const Json& m : client->messages) {
        // An error sent because the queue is full carries no numeric id, so it can only be counted
        // and not matched to its request. Whatever has a numeric id counts as that request's
        // answer.
        if (m.contains("id") && m["id"].is_number()) {
            ++answers[m["id"].get<int>()];
        } else if (errorCode(m) == code::busy) {
            ++busy;
        }
    }
    int results = 0;
    for (int id : ids) {
        results += answers[id];
        // Looking up an id that was never answered gives 0, so a request turned away as busy
        // passes here and is made up for by the busy count. Two answers to one request would fail.
        EXPECT_LE(answers[id], 1);
    }
    // Each request is answered by its result or, beyond the queue's bound, by a busy error.
    EXPECT_EQ(results + busy, kRequests);
    // Once the queue has drained, the same client is served as usual.
    EXPECT_EQ(client->call("protocolStatus")["result"]["running"], false);
}

// Requests that answer once something happened, on virtual time: generation-2 boards on
// pseudo-terminals whose lines the test sends.
class RemoteWaitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = std::make_unique<RemoteServer>(boards.model, nullptr);
        QString error;
        ASSERT_TRUE(server->listen(QHostAddress(QHostAddress::LocalHost), 0, &error))
            << error.toStdString();
        client = std::make_unique<TestClient>();
        // Advancing by zero runs what is due now without letting time pass, so answers can be
        // waited for while the elapsed times stay exact. It is set before the client authenticates
        // because that request already needs it.
        client->pump = [this] { boards.time.clock.advance(Millis{0}); };
        ASSERT_TRUE(client->open(server->port()));
        const Json answer =
            client->call("authenticate", {{"token", server->token().value().toStdString()}});
        ASSERT_EQ(answer["result"], true) << answer.dump();
    }

    // Pressure of the generation-2 board, in mbar (the board sends bar).
    void pressure(const testing::PtyBoard& board, double mbar) {
        // The value is converted on the way: 250 mbar is sent as 0.25.
        boards.receive(board.path(),
                       testing::gen2ValueLine(Gen2Sensor::pressure,
                                              QByteArray::number(mbar / 1000.0).toStdString()));
    }
    // Whether the request is still unanswered once the server has answered a later one: the
    // server answers a client in order, so this needs no waiting on time.
    bool stillWaiting(int id) {
        // The second call makes a round trip. Because of the order of answers, an empty result for
        // the first request then means that it is really waiting and not just slow.
        EXPECT_FALSE(client->call("listBoards").is_null());
        return client->answered(id).is_null();
    }

    // Runs the event loop, and the server's calls due now, until the condition holds.
    template <typename Condition>
    bool pumpedUntil(Condition condition) {
        return waitUntil([&] {
            // The clock is advanced before the condition is tested, so the effect of a call that
            // is due now can already be seen in the same pass.
            boards.time.clock.advance(Millis{0});
            return condition();
        });
    }

    // Declared first and so destroyed last: the server refers to the model in here, and the
    // client's pump to the clock.
    testing::ConnectedModelFixture boards;
    std::unique_ptr<RemoteServer> server;
    std::unique_ptr<TestClient> client;
};

TEST_F(RemoteWaitTest, AConditionIsMetOnceItHeldForItsHoldWithoutABreak) {
    testing::PtyBoard board;
    boards.identifyGen2(board);
    const std::string port = board.path().toStdString();
    // A series that does not stream cannot be waited on, so the sensor is switched on before the
    // request is sent.
    ASSERT_EQ(client->call("switchSensor",
                           {{"board", port}, {"sensor", "Pressure"}, {"on", true}})["result"],
              true);
    // The location a generation-2 series is listed with is taken back.
    const int id = client->send("waitUntil", {{"board", port},
                                              {"location", ""},
                                              {"sensor", "Pressure"},
                                              {"below", 100},
                                              {"hold", 2},
                                              {"timeout", 30}});
    // Besides checking that there is no answer, this makes sure that the server has taken the
    // request up before the first value is sent and before time moves.
    ASSERT_TRUE(stillWaiting(id));
    // The hold of 2 s starts with this value at 0 s and is broken at 1.5 s by 250. It starts again
    // with 60 at the same moment, has lasted 1.9 s at 3.4 s and is complete at 3.5 s, which is the
    // elapsed time checked below.
    pressure(board, 50);
    boards.time.clock.advance(Millis{1500});
    pressure(board, 250);  // breaks the hold: it starts again with the next value below
    pressure(board, 60);
    boards.time.clock.advance(Millis{1900});
    EXPECT_TRUE(stillWaiting(id));
    boards.time.clock.advance(Millis{100});
    const Json met = client->answer(id);
    ASSERT_TRUE(met.contains("result")) << met.dump();
    EXPECT_EQ(met["result"]["met"], true);
    EXPECT_DOUBLE_EQ(met["result"]["elapsed"].get<double>(), 3.5);
    // The summary covers the whole wait and not only the final hold: all three values count,
    // including the 250 that broke it.
    EXPECT_EQ(met["result"]["seen"],
              (Json{{"readings", 3}, {"last", 60.0}, {"lowest", 50.0}, {"highest", 250.0}}));

    // A timeout is an answer too: the condition was not met.
    const int late = client->send(
        "waitUntil",
        {{"board", port}, {"sensor", "Pressure"}, {"within", {10, 20}}, {"timeout", 5}});
    ASSERT_TRUE(stillWaiting(late));
    // 30 lies outside the range from 10 to 20, so the condition is never met, but the value is
    // still reported as the last one seen.
    pressure(board, 30);
    boards.time.clock.advance(Millis{5000});
    const Json timedOut = client->answer(late);
    EXPECT_EQ(timedOut["result"]["met"], false) << timedOut.dump();
    EXPECT_EQ(timedOut["result"]["seen"]["last"], 30.0);

    // A board that goes away ends the wait with why.
    const int gone =
        client->send("waitUntil", {{"board", port}, {"sensor", "Pressure"}, {"above", 1e6}});
    // This wait gives no timeout and asks for a value that will not come, so only the board's
    // going away can end it.
    ASSERT_TRUE(stillWaiting(gone));
    boards.model.closePort(board.path());
    const Json closed = client->answer(gone);
    EXPECT_EQ(errorCode(closed), code::failed);
    EXPECT_NE(errorText(closed).find("was disconnected"), std::string::npos) << closed.dump();
}

TEST_F(RemoteWaitTest, AConditionThatCannotBeMetIsRefusedNamingTheChoices) {
    testing::PtyBoard board;
    boards.identifyGen2(board);
    const std::string port = board.path().toStdString();
    // The sensor is still off here, and only the first row is refused for that. The other rows get
    // invalidParams, so the members are checked before the state of the board.
    const Refusal refusals[] = {
        {"waitUntil",
         {{"board", port}, {"sensor", "Pressure"}, {"above", 1}},
         code::refused,
         "does not stream; switch it on first"},
        {"waitUntil",
         {{"board", port}, {"sensor", "Presure"}, {"above", 1}},
         code::invalidParams,
         "\"sensor\" \"Presure\" is not one of LiquidFlowRate, Pressure"},
        {"waitUntil",
         {{"board", port}, {"location", "SC11"}, {"sensor", "Pressure"}, {"above", 1}},
         code::invalidParams,
         "a generation-2 board has no places"},
        {"waitUntil",
         {{"board", port}, {"sensor", "Pressure"}, {"above", 1}, {"below", 5}},
         code::invalidParams,
         "give exactly one condition: \"above\", \"below\" or \"within\""},
        {"waitUntil",
         {{"board", port}, {"sensor", "Pressure"}, {"above", 1}, {"onTimeout", "pause"}},
         code::invalidParams,
         "unknown member \"onTimeout\" (the members are board, location, sensor, above, "
         "below, within, hold, timeout)"},
    };
    expectRefused(*client, refusals);
    // From here the sensor streams, so the rows below can fail only because of their own values: a
    // range given the wrong way round and a negative hold.
    ASSERT_EQ(client->call("switchSensor",
                           {{"board", port}, {"sensor", "Pressure"}, {"on", true}})["result"],
              true);
    const Refusal afterSwitch[] = {
        {"waitUntil",
         {{"board", port}, {"sensor", "Pressure"}, {"within", {5, 1}}},
         code::invalidParams,
         "\"within\""},
        {"waitUntil",
         {{"board", port}, {"sensor", "Pressure"}, {"above", 1}, {"hold", -1}},
         code::invalidParams,
         "\"hold\""},
    };
    expectRefused(*client, afterSwitch);
}

TEST_F(RemoteWaitTest, AConnectThatWaitsAnswersOnceTheBoardIdentifiedOrSaysItDidNot) {
    testing::PtyBoard board;
    // Sent without waiting, because the answer depends on lines that the test itself sends as the
    // board further down.
    const int id = client->send("connect", {{"port", board.path().toStdString()}, {"wait", true}});
    ASSERT_TRUE(pumpedUntil([&] { return boards.model.isPortOpen(board.path()); }));
    board.send("System ready\r\n");
    // The line must have been read before the clock moves; otherwise the time advanced below could
    // run out as if the board had said nothing.
    ASSERT_TRUE(
        waitUntil([&] { return boards.logged(board.path(), QStringLiteral("System ready")); }));
    boards.time.clock.advance(Millis{600});
    // An open port and a boot banner are not enough for an answer: the request waits for the lines
    // that identify the board.
    EXPECT_TRUE(stillWaiting(id));
    boards.receive(board.path(), "Tessaro v2.7\r\nDriver:4HD\r\n");
    const Json identified = client->answer(id);
    ASSERT_TRUE(identified.contains("result")) << identified.dump();
    EXPECT_EQ(identified["result"]["port"], board.path().toStdString());
    EXPECT_EQ(identified["result"]["board"]["generation"], 2);
    EXPECT_EQ(identified["result"]["board"]["identified"], true);

    testing::PtyBoard silent;
    const int quiet = client->send(
        "connect", {{"port", silent.path().toStdString()}, {"wait", true}, {"timeout", 5}});
    ASSERT_TRUE(pumpedUntil([&] { return boards.model.isPortOpen(silent.path()); }));
    // 3.6 s is still within the timeout of 5 s, so the request must be open. The next 5 s bring
    // the total to 8.6 s, past the timeout even if it is counted from the opening of the port.
    boards.time.clock.advance(Millis{3600});  // no boot banner: the port opens without one
    EXPECT_TRUE(stillWaiting(quiet));
    boards.time.clock.advance(Millis{5000});
    const Json refused = client->answer(quiet);
    EXPECT_EQ(errorCode(refused), code::failed) << refused.dump();
    EXPECT_NE(errorText(refused).find("did not identify within 5 s"), std::string::npos);

    // The port named here already belongs to an identified board, but the parameters are found
    // wrong before that matters. A timeout without a wait is refused and not ignored.
    const Refusal refusals[] = {
        {"connect",
         {{"port", board.path().toStdString()}, {"timeout", 5}},
         code::invalidParams,
         "\"timeout\" needs \"wait\": true"},
        {"connect",
         {{"port", board.path().toStdString()}, {"wait", "yes"}},
         code::invalidParams,
         "\"wait\" must be true or false"},
    };
    expectRefused(*client, refusals);
}

}  // namespace
}  // namespace pravik::remote

namespace pravik::remote {
namespace {

// The recording's two methods read what the recorder wrote: a range at the points asked for, and
// events by range and kind; bad parameters are refused, and without a recording they say so.
TEST_F(RemoteServerTest, HistoryAndEventsReadTheRecording) {
    auto client = authenticated();
    // Without a recorder the method is unavailable, whichever board is named; that comes before
    // the search for the board.
    EXPECT_EQ(errorCode(client->call(
                  "history", {{"board", "B7"}, {"sensor", "Pressure"}, {"from", 0}, {"to", 1}})),
              code::unavailable);

    // The folder is declared before the recorder and so is removed after it, when no file in it is
    // in use any more.
    QTemporaryDir folder;
    record::Recorder recorder{record::RecorderOptions(folder.path())};
    recorder.start();
    server->setRecorder(&recorder);
    const int series =
        recorder.addSeries({"B7", "/dev/ttyACM3", "Rig", "SC11", "Pressure", "Pressure", "mbar"});
    const std::int64_t start = 1'800'000'000'000'000;
    // Ten thousand values 0.1 s apart cover 1000 s. They run from 0 to 6, except for a spike of
    // 900 once in every hundred, at 50, 150 and so on.
    for (int i = 0; i < 10'000; ++i) {
        recorder.append(series, record::fromMicros(start + i * 100'000),
                        i % 100 == 50 ? 900 : i % 7);
    }
    // Two events of different kinds, 5 s and 6 s after the start. The note belongs to no board, so
    // those fields stay empty.
    recorder.addEvent(
        {record::fromMicros(start + 5'000'000), record::event::kNote, {}, {}, "flushed the chip"});
    recorder.addEvent({record::fromMicros(start + 6'000'000), record::event::kCommand, "B7",
                       "remote", "SC11PON"});
    // The requests below read what has been recorded, so what was appended has to be written out
    // first.
    ASSERT_TRUE(recorder.flush());

    // The recorder is fed microseconds while the methods take seconds, so the start becomes
    // 1800000000.0.
    const double t0 = static_cast<double>(start) / 1e6;
    // A range of 0.25 s takes in the values at 0, 0.1 and 0.2 s; the next, at 0.3 s, lies outside.
    // Three points need no thinning, so they come back as they were recorded.
    const Json few = client->call("history", {{"board", "B7"},
                                              {"location", "SC11"},
                                              {"sensor", "Pressure"},
                                              {"from", t0},
                                              {"to", t0 + 0.25}});
    ASSERT_TRUE(few.contains("result")) << few.dump();
    EXPECT_EQ(few["result"]["decimated"], false);
    EXPECT_EQ(few["result"]["unit"], "mbar");
    EXPECT_EQ(few["result"]["points"], Json::parse("[[1800000000.0,0.0],[1800000000.1,1.0],"
                                                   "[1800000000.2,2.0]]"));
    // By port as well, decimated to what was asked.
    const Json many = client->call("history", {{"board", "/dev/ttyACM3"},
                                               {"location", "SC11"},
                                               {"sensor", "Pressure"},
                                               {"from", t0},
                                               {"to", t0 + 1000},
                                               {"maxPoints", 200}});
    ASSERT_TRUE(many.contains("result")) << many.dump();
    EXPECT_EQ(many["result"]["decimated"], true);
    // The number asked for is an upper bound, and fewer points are allowed.
    EXPECT_LE(many["result"]["points"].size(), 200u);
    // Thinning must keep the peaks. Averaging 50 values into a point would turn a spike of 900
    // among values of about 3 into roughly 21, and a client would never learn of it.
    double highest = 0;
    for (const Json& point : many["result"]["points"]) {
        highest = std::max(highest, point[1].get<double>());
    }
    EXPECT_EQ(highest, 900);

    const Json notes =
        client->call("events", {{"from", t0}, {"to", t0 + 1000}, {"kinds", Json::array({"note"})}});
    ASSERT_TRUE(notes.contains("result")) << notes.dump();
    ASSERT_EQ(notes["result"]["events"].size(), 1u);
    EXPECT_EQ(notes["result"]["events"][0]["text"], "flushed the chip");
    // False says that the list is complete and was not cut short.
    EXPECT_EQ(notes["result"]["more"], false);
    const Json all = client->call("events", {{"from", t0}, {"to", t0 + 1000}});
    // Without a list of kinds both events are returned, in order of time, so the command is the
    // second.
    ASSERT_EQ(all["result"]["events"].size(), 2u);
    EXPECT_EQ(all["result"]["events"][1]["source"], "remote");

    // In turn: no end of the range, a start before zero, no points allowed, an unknown member,
    // kinds given as text and not as a list, and a list holding a number. Only the code is
    // compared, so the rows carry no text.
    const std::vector<std::pair<const char*, Json>> refused{
        {"history", {{"board", "B7"}, {"sensor", "Pressure"}, {"from", t0}}},
        {"history", {{"board", "B7"}, {"sensor", "Pressure"}, {"from", -1}, {"to", t0}}},
        {"history",
         {{"board", "B7"}, {"sensor", "Pressure"}, {"from", t0}, {"to", t0}, {"maxPoints", 0}}},
        {"history", {{"board", "B7"}, {"sensor", "Pressure"}, {"from", t0}, {"to", t0}, {"x", 1}}},
        {"events", {{"from", t0}, {"to", t0}, {"kinds", "note"}}},
        {"events", {{"from", t0}, {"to", t0}, {"kinds", Json::array({1})}}},
    };
    for (const auto& [method, params] : refused) {
        EXPECT_EQ(errorCode(client->call(method, params)), code::invalidParams) << params.dump();
    }
    // The request is well formed but names a board that was never recorded, which has a code of
    // its own.
    EXPECT_EQ(errorCode(client->call(
                  "history", {{"board", "B8"}, {"sensor", "Pressure"}, {"from", t0}, {"to", t0}})),
              code::noBoard);
    // The recorder is local to this test, while the server lives until TearDown, so the server
    // must let go of it first.
    server->setRecorder(nullptr);
}

}  // namespace
}  // namespace pravik::remote
