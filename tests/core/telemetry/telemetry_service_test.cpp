#include <gtest/gtest.h>

#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include "platform/preferences.h"
#include "support/connected_model.h"
#include "support/mqtt_broker.h"
#include "support/pty_board.h"
#include "telemetry/secret_file.h"
#include "telemetry/telemetry_service.h"

namespace pravik::telemetry {
namespace telemetry_service_test {
namespace {

using testing::MosquittoBroker;
using testing::MqttSubscriber;
using testing::PtyBoard;
using testing::waitUntil;

class TelemetryServiceTest : public ::testing::Test, public testing::ConnectedModelFixture {
  protected:
    void SetUp() override {
        QString why;
        ASSERT_TRUE(writeSecret(passwordPath(), QString(), &why));
    }
    void TearDown() override {
        model.preferences().setTelemetry({});
        QString why;
        (void)writeSecret(passwordPath(), QString(), &why);
    }
    TelemetryPreferences to(const MosquittoBroker& broker) {
        TelemetryPreferences wanted;
        wanted.enabled = true;
        wanted.host = QStringLiteral("127.0.0.1");
        wanted.port = broker.port();
        wanted.prefix = QStringLiteral("lab/rig1");
        return wanted;
    }
    PtyBoard board;
};

TEST_F(TelemetryServiceTest, BoardsGetRetainedInfoAndStateThatSayWhenTheyAreGone) {
    MosquittoBroker broker;
    TelemetryService service(model, nullptr);
    identifyGen2(board);
    receive(board.path(), "ID=RIG/8\r\n");
    model.preferences().setTelemetry(to(broker));
    MqttSubscriber subscriber(broker.port(), "lab/rig1/#", "boards", false);
    const std::string info = "lab/rig1/boards/RIG_8/info";
    const std::string state = "lab/rig1/boards/RIG_8/state";
    ASSERT_TRUE(waitUntil([&] { return subscriber.last(info) && subscriber.last(state); }, 10000));
    const auto json = nlohmann::json::parse(subscriber.last(info)->payload);
    EXPECT_EQ(json["id"], "RIG/8");
    EXPECT_EQ(json["generation"], 2);
    // One who subscribes later has them from the broker.
    MqttSubscriber later(broker.port(), "lab/rig1/boards/#", "later", false);
    ASSERT_TRUE(waitUntil([&] { return later.last(info).has_value(); }, 10000));
    EXPECT_TRUE(later.last(info)->retained);
    EXPECT_EQ(nlohmann::json::parse(subscriber.last(state)->payload)["connected"], true);

    model.closePort(board.path());
    EXPECT_TRUE(waitUntil(
        [&] { return subscriber.last(state)->payload == R"({"connected":false})"; }, 10000));
}

TEST_F(TelemetryServiceTest, AWrongPasswordIsANoticeAndThePasswordIsNeverInThePreferences) {
    MosquittoBroker broker({QStringLiteral("rig"), QStringLiteral("right"), QString()});
    TelemetryService service(model, nullptr);
    QSignalSpy notices(&service, &TelemetryService::notice);
    QString why;
    ASSERT_TRUE(service.setPassword(QStringLiteral("Xq9-bad"), &why));
    TelemetryPreferences wanted = to(broker);
    wanted.user = QStringLiteral("rig");
    model.preferences().setTelemetry(wanted);
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }, 10000));
    EXPECT_TRUE(notices.front().front().toString().contains(QStringLiteral("refused the login")));
    EXPECT_FALSE(notices.front().front().toString().contains(QStringLiteral("Xq9-bad")));

    ASSERT_TRUE(service.setPassword(QStringLiteral("right"), &why));
    EXPECT_TRUE(waitUntil([&] { return service.status().state == LinkState::connected; }, 10000));
    EXPECT_TRUE(service.hasPassword());
    const auto store = prefs::open();
    for (const QString& key : store->allKeys()) {
        EXPECT_NE(store->value(key).toString(), QStringLiteral("right")) << key.toStdString();
    }
}

TEST_F(TelemetryServiceTest, CommandLineBrokerRulesUntilTheUserChangesSettings) {
    MosquittoBroker broker;
    TelemetryService service(model, nullptr);
    EXPECT_EQ(service.status().state, LinkState::off);
    service.startForThisRun({QStringLiteral("127.0.0.1"), broker.port(), false});
    EXPECT_TRUE(waitUntil([&] { return service.status().state == LinkState::connected; }, 10000));
    EXPECT_TRUE(service.startedByCommandLine());
    EXPECT_FALSE(model.preferences().telemetry().enabled);

    model.preferences().setTelemetry({});  // the same as before: nothing changes
    EXPECT_TRUE(service.startedByCommandLine());
    TelemetryPreferences off;
    off.host = QStringLiteral("elsewhere");
    model.preferences().setTelemetry(off);
    EXPECT_FALSE(service.startedByCommandLine());
    EXPECT_TRUE(waitUntil([&] { return service.status().state == LinkState::off; }, 10000));
}

}  // namespace
}  // namespace telemetry_service_test
}  // namespace pravik::telemetry
