#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include "support/connected_model.h"

namespace pravik {
namespace {

using testing::ConnectedModelFixture;
using testing::PtyBoard;

class BoardRecordTest : public ::testing::Test, public ConnectedModelFixture {};

constexpr char kInventory[] =
    "OK: EXTs=2\r\n"
    "Base: Drivers=H, Sensors=V\r\n"
    "SC1 Drivers=H|n,Sensors=p|n\r\n"
    "SW1 Sockets=1|0\r\n"
    "OK: END\r\n";

TEST_F(BoardRecordTest, AReconnectStartsFromACleanRecordAndIdentifiesNormally) {
    PtyBoard board;
    const QString port = board.path();
    ASSERT_TRUE(connect(board));
    receive(port, QByteArray("Tessaro v3.2\r\n") + kInventory);
    ASSERT_NE(model.deviceInfoFor(port), nullptr);
    ASSERT_TRUE(model.deviceInfoFor(port)->componentsOverview.has_value());

    // Touch every kind of state the model keeps for a board.
    model.setVoltage(port, 0, 120.0);
    model.setSelectedValveType(port, "bistable");
    model.setSelectedFlowControlType(port, "Low Flow Control");
    model.lockChannel(port, 4);
    model.setCheckboxState(port, "Pressure", true);
    model.setGen3PumpVoltage(port, "P2", 80.0);
    model.configureGen3Socket(port, "SW11", ValveDriverType::bistable);
    model.setGen3ControlType(port, "SC11", 4);
    model.switchGen3Sensor(port, "SC11", "Pressure", true);
    model.setGen3SensorCharted(port, "SC11", "Pressure", true);
    receive(port, "V=0.5\r\nSC1C1 p=0.2\r\nSC1C1 DOSE_DONE=40\r\n");
    // An inventory block cut off by the unplug: its capture must not swallow the next version.
    receive(port, "OK: EXTs=1\r\nBase: Drivers=L, Sensors=\r\n");
    ASSERT_NE(model.gen3Readings(port, "SC11", "Pressure"), nullptr);
    ASSERT_NE(model.gen3Readings(port, "", "LiquidFlowRate"), nullptr);
    ASSERT_TRUE(model.getGen3DoseDoneVolume(port, "SC11"));

    model.closePort(port);
    EXPECT_FALSE(model.isPortOpen(port));
    EXPECT_EQ(model.deviceInfoFor(port), nullptr);
    EXPECT_EQ(model.serialLog(port), nullptr);

    ASSERT_TRUE(connect(board));
    receive(port, QByteArray("Tessaro v3.2\r\n") + kInventory);
    const DeviceInfo* info = model.deviceInfoFor(port);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->componentsOverview.has_value()) << "identified after the cut-off block";

    EXPECT_FALSE(model.hasDeviceParameters(port));
    EXPECT_FALSE(model.getSelectedValveType(port));
    EXPECT_FALSE(model.getSelectedFlowControlType(port));
    EXPECT_TRUE(model.inUseChannels(port).isEmpty());
    EXPECT_FALSE(model.getCheckboxState(port, "Pressure"));
    EXPECT_FALSE(model.hasGen3ChannelState(port, "P2"));
    EXPECT_EQ(model.getGen3ValveSocketState(port, "SW11").configuredAs, ValveDriverType::none);
    EXPECT_EQ(model.getGen3RegulanePlusState(port, "SC11").type, 0);
    EXPECT_FALSE(model.getGen3SensorSelected(port, "SC11", "Pressure"));
    EXPECT_FALSE(model.getGen3SensorCharted(port, "SC11", "Pressure"));
    EXPECT_EQ(model.gen3Readings(port, "SC11", "Pressure"), nullptr);
    EXPECT_EQ(model.readings(port, "LiquidFlowRate"), nullptr);
    EXPECT_FALSE(model.getGen3DoseDoneVolume(port, "SC11"));
    EXPECT_FALSE(logged(port, "> SW11T2")) << "the serial log started anew";
}

TEST_F(BoardRecordTest, UserActionsStoreAndSendTogether) {
    PtyBoard board;
    const QString port = board.path();
    ASSERT_TRUE(connect(board));
    board.pump();
    const auto before = board.commands().size();
    model.preferences().setDevModeEnabled(
        false);  // the serial log would notify each echoed command
    QSignalSpy settings(&model, &DeviceModel::boardSettingsChanged);
    QSignalSpy changed(&model, &DeviceModel::changed);

    model.setGen3PumpFrequency(port, "SC12P", 400.0);
    model.switchGen3Pump(port, "SC12P", true);
    model.switchGen3SocketValve(port, "SW21", 'B', true);
    model.setGen3ControlGain(port, "", 'I', 0.05);
    model.switchGen3Control(port, "", true);
    model.setPumpFrequency(port, 1, 250.0);
    model.switchPump(port, 4, true);
    model.switchValve(port, 1, true);
    board.pump();

    const std::vector<std::string> sent(board.commands().begin() + static_cast<long>(before),
                                        board.commands().end());
    EXPECT_EQ(sent, (std::vector<std::string>{"SC12PF400", "SC12PON", "SW21BON", "CI0.05", "CON",
                                              "F1=250", "P5V150", "V2ON"}));
    EXPECT_DOUBLE_EQ(model.getGen3ChannelState(port, "SC12P", 0).frequency, 400.0);
    EXPECT_TRUE(model.getGen3ChannelState(port, "SC12P", 0).on);
    EXPECT_TRUE(model.getGen3ValveSocketState(port, "SW21").monoB);
    EXPECT_DOUBLE_EQ(model.getGen3RegulanePlusState(port, "").ki, 0.05);
    EXPECT_TRUE(model.getGen3RegulanePlusState(port, "").enabled);
    EXPECT_DOUBLE_EQ(model.getFrequency(port, 1), 250.0);
    EXPECT_TRUE(model.getState(port, 4));
    EXPECT_TRUE(model.getValveStates(port)[1]);
    EXPECT_EQ(settings.count(), 8);
    EXPECT_EQ(changed.count(), 3) << "generation-3 records notify only their narrow signal";
}

TEST_F(BoardRecordTest, ReadingABoardThatClosedCreatesNothing) {
    PtyBoard board;
    const QString port = board.path();
    ASSERT_TRUE(connect(board));
    receive(port, QByteArray("Tessaro v3.2\r\n") + kInventory + "SC1C1 p=0.2\r\nV=0.5\r\n");
    QPointer<Board> held = model.find(port);
    ASSERT_NE(held, nullptr);
    model.closePort(port);

    // Everything a view reads while it catches up with the close.
    (void)model.getVoltage(port, 0);
    (void)model.getSignalShape(port, 1);
    (void)model.getValveStates(port);
    (void)model.getSelectedValveType(port);
    (void)model.getCheckboxState(port, "Pressure");
    (void)model.getSensorValue(port, "Pressure");
    (void)model.getGen3ChannelState(port, "P2", 250.0);
    (void)model.getGen3ValveSocketState(port, "SW11");
    (void)model.getGen3RegulanePlusState(port, "SC11");
    (void)model.getGen3SensorSelected(port, "SC11", "Pressure");
    (void)model.getGen3DoseDoneVolume(port, "SC11");
    (void)model.gen3Readings(port, "SC11", "Pressure");
    (void)model.inUseChannels(port);
    // And what a late click sends: nothing, to nobody.
    model.setGen3PumpVoltage(port, "P2", 80.0);
    model.switchSensor(port, "Pressure", true);

    EXPECT_EQ(model.find(port), nullptr);
    EXPECT_TRUE(model.boards().isEmpty());
    EXPECT_TRUE(model.openPorts().isEmpty());
    int series = 0;
    model.forEachReadingList([&](auto&&...) { ++series; });
    model.forEachGen3Selected([&](auto&&...) { ++series; });
    EXPECT_EQ(series, 0);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(held, nullptr) << "the closed board is gone once control is back in the loop";
}

}  // namespace
}  // namespace pravik
