/*
 * Runs the device model against boards that a simulator process serves on serial ports, from
 * connecting through streaming to closing and loss. A test starts the simulator, takes the port
 * names from it and hands each to connectAndIdentify, which returns once the model holds the
 * board's details. Commands then go out through the model, and since answers arrive later, tests
 * poll the model's state with waitUntil instead of reading it straight after a command. Readings
 * are checked by range, by count or against the model's own serial log.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include <cmath>

#include "inventory/components_overview.h"
#include "inventory/sensor_kinds.h"
#include "model/device_model.h"
#include "support/connected_model.h"
#include "support/sim_process.h"

namespace pravik {
namespace {

using testing::boardOf;
using testing::gen2Of;
using testing::gen3Of;
using testing::PendingInit;
using testing::SimProcess;
using testing::waitUntil;

// Real boards from the simulator, the real serial backend and the real clock.
class LinkE2eTest : public ::testing::Test {
  protected:
    // Waits in two stages of up to 10 s each: first for the pending init to finish with a usable
    // result, then for the details to be complete. A timeout in either gives false, so callers
    // wrap it in ASSERT_TRUE before they dereference any device info.
    bool connectAndIdentify(const QString& port) {
        auto pending = PendingInit::start(model, port);
        return waitUntil([&] { return pending.done(); }, 10000) && pending.value() &&
               waitUntil(
                   [&] {
                       // Looked up afresh on each poll; null just means not yet. The components
                       // list is required only of boards that are not gen3.
                       const DeviceInfo* info = model.deviceInfoFor(port);
                       return info != nullptr && info->isFullyIdentified() &&
                              (info->isGen3() || info->components.has_value()) &&
                              info->deviceId.has_value();
                   },
                   10000);
    }

    // Every value line the model logged for a sensor, processed as the model processes it.
    std::vector<double> loggedValues(const QString& port, const QString& prefix,
                                     const SensorKey& sensor) const {
        // Keeps the log's order, so the result can be compared one to one with the stored
        // readings. With the prefix "p=", a line "p=12.5" leaves "12.5", which is parsed and then
        // processed for the sensor. The prefix must start the line, so "SC1C2 p=" lines do not
        // match "p=".
        std::vector<double> out;
        for (const auto& entry : boardOf(model, port).serialLog()) {
            if (entry.message.startsWith(prefix)) {
                out.push_back(
                    processedSensorValue(sensor, entry.message.mid(prefix.size()).toDouble()));
            }
        }
        return out;
    }

    // A null list, as for a sensor that has no readings yet, gives an empty vector.
    static std::vector<double> valuesOf(const ReadingList* list) {
        std::vector<double> out;
        if (list != nullptr) {
            for (const auto& reading : *list) {
                out.push_back(reading.value());
            }
        }
        return out;
    }

    DeviceModel model;
};

TEST_F(LinkE2eTest, BothGenerationsConnectAndIdentify) {
    SimProcess sim({"--seed", "1", "--board", "gen3", "--board", "gen2"});
    const auto boards = sim.boards(2);
    ASSERT_EQ(boards.size(), 2);
    const QString gen3 = boards[0].port;
    const QString gen2 = boards[1].port;
    EXPECT_EQ(boards[0].type, "Tessaro3");

    ASSERT_TRUE(connectAndIdentify(gen3));
    ASSERT_TRUE(connectAndIdentify(gen2));
    // The board connected last holds the selection, while the list of identified ports has the one
    // connected first in front.
    EXPECT_EQ(model.selectedPort(), gen2);
    EXPECT_EQ(model.identifiedPorts(), (QStringList{gen3, gen2}));

    const DeviceInfo* g2 = model.deviceInfoFor(gen2);
    EXPECT_EQ(g2->deviceType, "Tessaro2");
    EXPECT_EQ(model.displayName(gen2), "Tessaro2");
    EXPECT_EQ(g2->firmwareVersion, "7");
    EXPECT_EQ(g2->deviceId->size(), 12);
    // One entry per driver letter: 4, H and D.
    EXPECT_EQ(g2->components, (QStringList{"4", "H", "D"}));

    const DeviceInfo* g3 = model.deviceInfoFor(gen3);
    EXPECT_EQ(g3->deviceType, "Tessaro3");
    EXPECT_EQ(model.displayName(gen3), "Cirrex");
    EXPECT_EQ(g3->firmwareVersion, "2");
    const ComponentsOverview& inventory = *g3->componentsOverview;
    EXPECT_TRUE(inventory.mainboard.drivers.contains(DriverType::minidriver));
    EXPECT_TRUE(inventory.mainboard.drivers.contains(DriverType::maxdriver));
    EXPECT_EQ(inventory.scaleBoards.keys(), std::vector<QString>{"sc1"});
    EXPECT_EQ(inventory.scaleBoards.get("sc1")->channels.size(), 4u);
    EXPECT_EQ(inventory.switchBoards.keys(), std::vector<QString>{"sw1"});
    EXPECT_EQ(inventory.senseBoards.keys(), std::vector<QString>{"se1"});

    // Only the first four commands are compared, so whatever follows the identification does not
    // matter here.
    EXPECT_EQ(sim.commandsOf(gen3).mid(0, 4), (QStringList{"V", "GETID", "", "#"}));
}

TEST_F(LinkE2eTest, ClosingTheSelectedBoardLeavesTheOtherStreaming) {
    SimProcess sim({"--seed", "2", "--rate", "40", "--board", "gen2", "--board", "gen3"});
    const auto boards = sim.boards(2);
    ASSERT_EQ(boards.size(), 2);
    const QString gen2 = boards[0].port;
    const QString gen3 = boards[1].port;
    ASSERT_TRUE(connectAndIdentify(gen2));
    ASSERT_TRUE(connectAndIdentify(gen3));

    // Connecting gen3 last moved the selection to it. Without this line the close below would not
    // hit the selected board, and the selection check after it would prove nothing.
    model.setSelectedPort(gen2);

    // readings() stays null until a sensor's first value is stored, so the two waits below show
    // that both boards are streaming before one is closed.
    model.sendCommand(gen2, "DFON");
    model.sendCommand(gen3, "SE11DCO2ON");
    ASSERT_TRUE(
        waitUntil([&] { return gen2Of(model, gen2).readings(Gen2Sensor::liquidFlow) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] {
        return gen3Of(model, gen3).readings(Location("SE11"), SensorType::co2) != nullptr;
    }));

    // A QPointer turns null when its object is destroyed. It is taken before the close, as find()
    // afterwards can only tell that the model no longer lists the board, not that the object is
    // gone.
    QPointer<Board> closed = model.find(gen2);
    model.closePort(gen2);
    EXPECT_EQ(model.selectedPort(), gen3);
    // Counted after the close, so the growth comes from readings that arrived without the other
    // board: from 12, the wait ends at 18.
    const auto before = gen3Of(model, gen3).readings(Location("SE11"), SensorType::co2)->size();
    ASSERT_TRUE(waitUntil([&] {
        return gen3Of(model, gen3).readings(Location("SE11"), SensorType::co2)->size() > before + 5;
    }));
    const auto co2 =
        gen3Of(model, gen3).readings(Location("SE11"), SensorType::co2)->back().value();
    EXPECT_GE(co2, 350);
    EXPECT_LE(co2, 500);
    // The closed board's record went whole, its readings with it.
    EXPECT_EQ(model.find(gen2), nullptr);
    EXPECT_EQ(closed, nullptr);
}

TEST_F(LinkE2eTest, KilledSimulatorClosesItsPorts) {
    QSignalSpy snackBars(&model, &DeviceModel::snackBarRequested);
    SimProcess sim({"--seed", "3", "--board", "gen2", "--board", "gen3"});
    const auto boards = sim.boards(2);
    ASSERT_EQ(boards.size(), 2);
    ASSERT_TRUE(connectAndIdentify(boards[0].port));
    ASSERT_TRUE(connectAndIdentify(boards[1].port));
    sim.kill();
    // Nothing here calls closePort: the model has to notice the loss by itself.
    ASSERT_TRUE(waitUntil([&] { return model.openPorts().isEmpty(); }, 10000));
    EXPECT_FALSE(model.selectedPort());
    EXPECT_TRUE(model.identifiedPorts().isEmpty());
    // One matching message is enough, whatever else was shown and in whatever order. Only the
    // first board's port is looked for.
    bool reported = false;
    for (const auto& args : snackBars) {
        reported |= args.at(0).toString() == "Failed to open port " + boards[0].port;
    }
    EXPECT_TRUE(reported);
}

// Chunked, noisy output must give exactly the readings that the clean lines carry.
TEST_F(LinkE2eTest, ChunkingAndNoiseDoNotChangeWhatIsStored) {
    model.preferences().setDevModeEnabled(true);  // keeps the received lines for comparison
    SimProcess sim({"--seed", "4", "--rate", "30", "--chunking", "random", "--noise", "--board",
                    "gen2", "--board", "gen3"});
    const auto boards = sim.boards(2);
    ASSERT_EQ(boards.size(), 2);
    const QString gen2 = boards[0].port;
    const QString gen3 = boards[1].port;
    ASSERT_TRUE(connectAndIdentify(gen2));
    ASSERT_TRUE(connectAndIdentify(gen3));
    EXPECT_EQ(model.deviceInfoFor(gen2)->components, (QStringList{"4", "H", "D"}));

    model.sendCommand(gen2, "DPON");
    model.sendCommand(gen3, "SC12DPON");
    // Two empty lists would compare equal below, so at least 15 readings from each board are
    // required first.
    ASSERT_TRUE(waitUntil([&] {
        const auto* a = gen2Of(model, gen2).readings(Gen2Sensor::pressure);
        const auto* b = gen3Of(model, gen3).readings(Location("SC12"), SensorType::pressure);
        return a != nullptr && b != nullptr && a->size() >= 15 && b->size() >= 15;
    }));
    model.sendCommand(gen2, "DPOFF");
    model.sendCommand(gen3, "SC12DPOFF");
    // Let the lines already under way arrive before comparing.
    const auto settled = [&] {
        // Exact comparison of doubles works because both sides come from the same received text
        // through the same processing. Vectors are equal only if length, order and each value
        // agree, so a lost, doubled or altered reading keeps this false.
        const auto a = valuesOf(gen2Of(model, gen2).readings(Gen2Sensor::pressure));
        const auto b =
            valuesOf(gen3Of(model, gen3).readings(Location("SC12"), SensorType::pressure));
        return a == loggedValues(gen2, "p=", Gen2Sensor::pressure) &&
               b == loggedValues(gen3, "SC1C2 p=", SensorType::pressure);
    };
    EXPECT_TRUE(waitUntil(settled));
    for (double v : valuesOf(gen2Of(model, gen2).readings(Gen2Sensor::pressure))) {
        // The lower bound alone would let positive infinity pass.
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, 0.0);
    }
}

}  // namespace
}  // namespace pravik
