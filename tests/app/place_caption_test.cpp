/*
 * Collects the captions that the pages print beside pumps, sockets, valves, control loops and
 * sensors, and checks that they work as addresses. A test identifies a board, opens its pages and
 * gathers caption and operation pairs as Use entries. expectAccepted then turns a caption back
 * into JSON members with membersOf, adds the remaining members and asks refusals what the protocol
 * reader and the board check object to; no objection is a pass. The objections are gathered at the
 * end of a test, so they depend on the state the earlier clicks and settings left the board in.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/gen2_board.h"
#include "model/device_model.h"
#include "pages/gen2_pumps/gen2_pump_page.h"
#include "pages/gen2_pumps/slider_control.h"
#include "pages/gen2_valves/gen2_valve_page.h"
#include "pages/gen3_control/closed_loop_card.h"
#include "pages/gen3_control/gen3_control_page.h"
#include "pages/gen3_pumps/channel_controls.h"
#include "pages/gen3_pumps/gen3_pump_page.h"
#include "pages/gen3_valves/gen3_valve_page.h"
#include "pages/gen3_valves/socket_card.h"
#include "pages/sensors/sensor_controls.h"
#include "pages/sensors/sensors_page.h"
#include "protocol/operations.h"
#include "protocol/protocol_check.h"
#include "protocol/protocol_reader.h"
#include "support/board_access.h"
#include "support/connected_model.h"
#include "support/pty_board.h"
#include "widgets/section_shell.h"

namespace pravik::ui {
namespace place_caption_test {
namespace {

using Json = nlohmann::ordered_json;
using testing::ConnectedModelFixture;
using testing::gen2Of;
using testing::PtyBoard;

// Pumps on the base board and a scale extension (one channel empty), a switch extension with two
// sockets and a sense extension: every kind of place a caption names.
const QStringList kInventory{"OK: EXTs=3",
                             "Base: Drivers=L|H, Sensors=V|p",
                             "SC1 Drivers=L|n|H, Sensors=V|n|p",
                             "SW1 Sockets=1|1",
                             "SE1 Sensors=V,p",
                             "OK: END"};

// A caption read as the members a protocol file or a remote call would write: `location ""`, a
// bare location ("SC12P"), or member and value pairs joined by " · " ("group 1 · shape sine").
Json membersOf(const QString& caption) {
    // For example, "group 1 · shape sine" becomes {"group": 1, "shape": "sine"}: a value that
    // reads as a whole number is stored as a JSON number, other values as strings.
    Json members = Json::object();
    for (const QString& part : caption.split(QStringLiteral(" · "))) {
        // The split is at the first blank, so a value may contain blanks of its own. A part
        // without a blank, such as SC12P, has no member name and is taken as the location.
        const qsizetype blank = part.indexOf(' ');
        if (blank < 0) {
            members["location"] = part.toStdString();
            continue;
        }
        const QString member = part.left(blank);
        const QString value = part.mid(blank + 1);
        bool number = false;
        const int whole = value.toInt(&number);
        // The quotes let a caption show an empty location. `location ""` has a value of two
        // characters, and cutting one from each end leaves the empty string, which is stored as
        // the location.
        if (member == QStringLiteral("location")) {
            EXPECT_TRUE(value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                << caption.toStdString();
            members["location"] = value.mid(1, value.size() - 2).toStdString();
        } else if (number) {
            members[member.toStdString()] = whole;
        } else {
            members[member.toStdString()] = value.toStdString();
        }
    }
    return members;
}

// What the remote interface does with a call's members: read them as a protocol's set step,
// then check them against the board. Empty when the board takes the call.
QStringList refusals(Board& board, const char* operation, Json members) {
    // A board whose gen2() is null is treated as generation 3. The generation picks the operation
    // row as well as the reader's rules, so both see the same one.
    const Generation generation = board.gen2() != nullptr ? Generation::gen2 : Generation::gen3;
    const protocol::OperationRow* row =
        protocol::operationRow(QString::fromLatin1(operation), generation);
    if (row == nullptr) {
        return {QStringLiteral("no operation %1").arg(QLatin1String(operation))};
    }
    const protocol::SetActionRead read =
        protocol::readSetAction(row->operation, members, generation);
    QStringList out;
    for (const protocol::ReadError& error : read.errors) {
        out << error.text;
    }
    // The board check needs a parsed action, so a call that fails to read reports its read errors
    // and can skip the check.
    if (read.action) {
        for (const QString& problem : protocol::checkAction(*read.action, board)) {
            out << problem;
        }
    }
    return out;
}

// Takes the members by value, so the caller's object stays as it was. A key present in both ends
// up with the value from `more`, and an empty `more` changes nothing.
Json with(Json members, const Json& more) {
    for (const auto& [key, value] : more.items()) {
        members[key] = value;
    }
    return members;
}

// One call to try at a captioned place. The same caption may stand in several uses with different
// operations.
struct Use {
    QString caption;
    const char* operation;
    Json value;  // the members besides the place
};

class PlaceCaptionTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    // Every use takes its caption's place back: the caption is an address the board accepts.
    void expectAccepted(const std::vector<Use>& uses, std::size_t places) {
        // Without the count, a page that showed no captions would pass, as the loop below would
        // have nothing to check. A wrong count does not end the test, so refused captions are
        // still reported.
        EXPECT_EQ(uses.size(), places) << "a page shows other places than its hardware has";
        Board* target = model.find(board.path());
        ASSERT_NE(target, nullptr);
        for (const Use& use : uses) {
            const Json members = with(membersOf(use.caption), use.value);
            // Comparing with an empty list, not testing for emptiness, makes a failure print the
            // refusal texts.
            EXPECT_EQ(refusals(*target, use.operation, members), QStringList{})
                << use.caption.toStdString() << " for " << use.operation << ": " << members.dump();
        }
    }
    // The caller owns the page and has to keep it while it uses widgets found inside it. The
    // captions put into a Use are string copies and don't depend on the page.
    template <class Page>
    std::unique_ptr<Page> open() {
        auto page = std::make_unique<Page>(model, board.path());
        page->resize(1294, 900);
        page->show();
        return page;
    }
    template <class Page>
    void expandAll(Page& page) {
        for (SectionShell* shell : page.sections()) {
            // Toggling flips a section, so one that is already open is left alone; otherwise it
            // would be closed.
            if (!shell->isExpanded()) {
                page.toggleSection(shell->identifier());
            }
        }
    }

    PtyBoard board;
};

TEST_F(PlaceCaptionTest, EveryGenerationThreeCaptionIsAnAddressTheBoardTakes) {
    identifyGen3(board, kInventory);
    std::vector<Use> uses;

    auto pumps = open<Gen3PumpPage>();
    expandAll(*pumps);
    // The inventory gives two drivers on the base and two on SC1, whose middle channel is empty,
    // so four cards are expected here.
    for (ChannelControls* card : pumps->findChildren<ChannelControls*>()) {
        uses.push_back({card->placeCaptionLabel()->text(), "switchPump", {{"on", true}}});
        // A card without a shape choice returns null and adds one use instead of two. The shape
        // stands in the caption itself, so no further member is added.
        if (QLabel* shape = card->shapeCaptionLabel()) {
            uses.push_back(
                {card->placeCaptionLabel()->text() + QStringLiteral(" · ") + shape->text(),
                 "setPumpSignalShape",
                 {}});
        }
    }

    auto valves = open<Gen3ValvePage>();
    expandAll(*valves);
    for (SocketCard* card : valves->findChildren<SocketCard*>()) {
        const QString socket = card->placeCaptionLabel()->text();
        uses.push_back({socket, "configureSocket", {{"type", "monostable"}}});
        ASSERT_NE(card->monostableButton(), nullptr) << socket.toStdString();
        // The socket is made monostable before its valve captions are read. Two sockets with two
        // valves each give the four valve uses in the total.
        card->monostableButton()->click();
        for (int valve = 0; valve < 2; ++valve) {
            ASSERT_NE(card->valveCaption(valve), nullptr) << socket.toStdString();
            uses.push_back({socket + QStringLiteral(" · ") + card->valveCaption(valve)->text(),
                            "switchSocketValve",
                            {{"on", true}}});
        }
    }

    auto control = open<Gen3ControlPage>();
    expandAll(*control);
    for (ClosedLoopCard* card : control->findChildren<ClosedLoopCard*>()) {
        uses.push_back({card->placeCaptionLabel()->text(), "switchControl", {{"on", false}}});
    }

    auto sensors = std::make_unique<SensorsPage>(model);
    sensors->resize(1294, 900);
    sensors->show();
    // The switch extension is left out because its inventory line names sockets and no sensors.
    for (const char* section : {"base", "sc1", "se1"}) {
        sensors->toggleBoard(board.path(), QString::fromLatin1(section));
    }
    for (QWidget* row : sensors->findChildren<QWidget*>(QStringLiteral("channelRow"))) {
        const auto places = row->findChildren<QLabel*>(QStringLiteral("placeCaption"));
        ASSERT_EQ(places.size(), 1);
        // A row shows its place once for several sensors, so the address is put together from the
        // row's caption and the name beside each check box.
        for (SeriesCheck* check : row->findChildren<SeriesCheck*>()) {
            uses.push_back(
                {places.front()->text() + QStringLiteral(" · sensor ") + check->caption(),
                 "switchSensor",
                 {{"on", true}}});
        }
    }
    // 4 pumps and 2 shapes, 2 sockets and 4 valves, 3 loops, 7 sensors.
    expectAccepted(uses, 22);
}

TEST_F(PlaceCaptionTest, EveryGenerationTwoCaptionIsAnAddressTheBoardTakes) {
    identifyGen2(board);
    // The valve type is set before the valves page is opened and stays set for the checks at the
    // end.
    gen2Of(model, board.path()).setValveType(ValveDriverType::monostable);
    std::vector<Use> uses;

    auto pumps = open<Gen2PumpPage>();
    for (SliderControl* control : pumps->findChildren<SliderControl*>()) {
        const QString caption = control->captionLabel()->text();
        // A frequency slider drives a whole group, so the part before the first separator is the
        // address for the frequency. The full caption, which adds the shape, is used where the
        // group has a shape choice.
        if (control->spec().isFrequency) {
            const QString group = caption.section(QStringLiteral(" · "), 0, 0);
            uses.push_back({group, "setPumpFrequency", {{"hertz", 100}}});
            if (control->shapeChoice() != nullptr) {
                uses.push_back({caption, "setPumpSignalShape", {}});
            }
        } else {
            uses.push_back({caption, "setPumpAmplitude", {{"volts", 100}}});
            uses.push_back({caption, "switchPump", {{"on", true}}});
        }
    }

    auto valves = open<Gen2ValvePage>();
    // Valves count from 1, and the first null caption ends the loop.
    for (int n = 1; valves->valveCaption(n) != nullptr; ++n) {
        uses.push_back({valves->valveCaption(n)->text(), "switchValve", {{"open", true}}});
    }

    auto sensors = std::make_unique<SensorsPage>(model);
    sensors->show();
    sensors->toggleBoard(board.path(), QStringLiteral("v2sensors"));
    for (SeriesCheck* check : sensors->findChildren<SeriesCheck*>()) {
        // Here the sensor's name is the whole address; no location is added to it.
        uses.push_back(
            {QStringLiteral("sensor ") + check->caption(), "switchSensor", {{"on", true}}});
    }
    // 3 groups (2 with a shape), 6 channels twice, 2 valves, 9 sensors.
    expectAccepted(uses, 28);
}

}  // namespace
}  // namespace place_caption_test
}  // namespace pravik::ui
