#include <gtest/gtest.h>

#include <QByteArray>

#include <vector>

#include "board/gen2_board.h"
#include "model/device_model.h"
#include "remote/remote_methods.h"
#include "support/board_access.h"
#include "support/connected_model.h"

namespace pravik::remote {
namespace client_session_test {
namespace {

using testing::boardOf;
using testing::gen2Of;
using testing::gen2ValueLine;
using testing::PtyBoard;
using testing::waitUntil;
using Json = nlohmann::json;

class ClientSessionTest : public ::testing::Test, public testing::ConnectedModelFixture {
  protected:
    // A generation-2 board with an ID, its pressure sensor streaming.
    void identify(PtyBoard& board, const QByteArray& id) {
        identifyGen2(board);
        receive(board.path(), "ID=" + id + "\r\n");
        gen2Of(model, board.path()).switchSensor(Gen2Sensor::pressure, true);
    }
    // The pressure readings the client was sent, per board as the notification names it.
    std::vector<std::pair<std::string, double>> received() const {
        std::vector<std::pair<std::string, double>> out;
        for (const Json& message : sent) {
            for (const Json& reading : message["params"]["readings"]) {
                out.emplace_back(message["params"]["board"], reading[1]);
            }
        }
        return out;
    }
    void stream(const PtyBoard& board, std::string_view value) {
        receive(board.path(), gen2ValueLine(Gen2Sensor::pressure, value));
        time.clock.advance(Millis{200});
    }

    std::vector<Json> sent;
    ClientSession session{model, [this](const QByteArray& message) {
                              sent.push_back(Json::parse(message.toStdString()));
                          }};
};

// A board that resets and comes back under another device name is the same board to a client:
// its subscription goes on with the readings from the new port, and another board's never
// reach it.
TEST_F(ClientSessionTest, ASubscriptionFollowsItsBoardBackOnAnotherPort) {
    PtyBoard first;
    identify(first, "5E11AB");
    PtyBoard other;
    identify(other, "0FF1CE");
    PtyBoard again;  // made now, so the device name differs from the first's
    ASSERT_GT(session.subscribe(boardOf(model, first.path()),
                                Gen2Board::series(Gen2Sensor::pressure), 10),
              0);
    stream(first, "1.5");

    first.hangUp();
    ASSERT_TRUE(waitUntil([&] { return model.find(first.path()) == nullptr; }));
    identify(again, "5E11AB");
    stream(other, "9.0");
    stream(again, "2.5");

    ASSERT_NE(again.path(), first.path());
    const auto expected = std::vector<std::pair<std::string, double>>{
        {first.path().toStdString(), 1500}, {again.path().toStdString(), 2500}};  // in mbar
    EXPECT_EQ(received(), expected);
}

}  // namespace
}  // namespace client_session_test
}  // namespace pravik::remote
