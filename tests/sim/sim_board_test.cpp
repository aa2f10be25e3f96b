/*
 * Drives simulated boards in memory: command strings go in, and the tests check the reply lines,
 * the lines the board sends by itself, and the state read back through its accessors. Time passes
 * only through tick(), which run() calls in fixed steps, so several simulated seconds cost no real
 * waiting. An accepted command answers with nothing and a refused one with a single error line,
 * and the helpers and tables rely on that. The table tests build a fresh board for each case, so
 * the order of the cases does not matter. An empty location string means the base board, while
 * names such as SC12 select a channel on an extension.
 */
#include "sim/sim_board.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "sim/chatter.h"

namespace pravik::sim {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Seed 1 at position 1, while gen3Board() takes seed 1 at position 0. Both therefore belong to one
// simulated run and differ in position, which the identification test needs when it expects their
// ids to differ.
SimBoard gen2Board() {
    return SimBoard::gen2("4HD", 1, 1);
}
SimBoard gen3Board() {
    return SimBoard::gen3(demoInventory(), 1, 0);
}

// For commands that must be accepted. A reply ends this helper at once and leaves the remaining
// commands unsent, but the calling test goes on, because ASSERT_TRUE returns only from the
// function it stands in. The front() call is safe on the failure path since the message is built
// only when the reply has a line.
void send(SimBoard& board, std::initializer_list<const char*> commands) {
    for (const auto* command : commands) {
        const auto reply = board.handleCommand(command);
        ASSERT_TRUE(reply.empty()) << command << " -> " << reply.front();
    }
}

// Runs the board for `seconds` in steps like the server's timer and collects what it sends.
Lines run(SimBoard& board, double seconds) {
    Lines out;
    // One second is 100 ticks of 10 ms, so 0.2 gives 20 ticks. A remainder below 10 ms is cut off
    // by the cast.
    for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
        const auto lines = board.tick(10ms);
        out.insert(out.end(), lines.begin(), lines.end());
    }
    return out;
}

// The cast turns the signed result of count_if into the unsigned type of the 0U and 1U it is
// compared with.
std::size_t countStartingWith(const Lines& lines, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

TEST(SimBoardTest, IdentificationReplies) {
    auto two = gen2Board();
    auto three = gen3Board();
    EXPECT_EQ(two.handleCommand("V"), Lines{"Tessaro v2.7"});
    // The line ending may still be attached to the command; it must not become part of the command
    // name.
    EXPECT_EQ(three.handleCommand("V\r\n"), Lines{"Tessaro v3.2"});
    EXPECT_EQ(two.handleCommand("#"), Lines{"Driver:4HD"});
    EXPECT_EQ(SimBoard::gen2("4LD", 1, 0).handleCommand("#"), Lines{"Driver:4LD"});
    EXPECT_EQ(three.handleCommand("#"), demoInventory().lines);
    EXPECT_TRUE(two.handleCommand("").empty());
    // A line with nothing but blanks and a carriage return counts as empty and gets no reply, not
    // even an error.
    EXPECT_TRUE(three.handleCommand(" \r").empty());
    EXPECT_EQ(two.typeName(), "Tessaro2");
    EXPECT_EQ(three.typeName(), "Tessaro3");

    // Goes over pointers so that the ids come from the same two boards that are compared with each
    // other below.
    for (auto* board : {&two, &three}) {
        const auto id = board->handleCommand("GETID");
        ASSERT_EQ(id.size(), 1U);
        EXPECT_TRUE(std::regex_match(id[0], std::regex("ID=[0-9A-F]{12}"))) << id[0];
        EXPECT_EQ(id[0], "ID=" + board->id());
    }
    // Stable for a seed and position, different between boards of one run.
    EXPECT_EQ(SimBoard::gen2("4HD", 1, 1).id(), two.id());
    // The boards differ in position here, and in the next check only the seed or only the position
    // may not be what makes an id unique: changing the first number from 1 to 2 must change it
    // too.
    EXPECT_NE(two.id(), three.id());
    EXPECT_NE(SimBoard::gen2("4HD", 2, 1).id(), two.id());
}

TEST(SimBoardTest, UnknownCommandsAreRefusedOnBothGenerations) {
    // Elements of an initializer list are const, so each board is copied to get one that can take
    // commands.
    for (auto board : {gen2Board(), gen3Board()}) {
        // Near misses as well as nonsense: lower case "v" and "getid" show that names are case
        // sensitive, and "P1", "SC1" and "LED" are beginnings of real commands that lack their
        // action. The reply must repeat the command unchanged.
        for (const auto* command : {"XYZ", "v", "getid", "P1", "SC1", "DXON", "LED"}) {
            EXPECT_EQ(board.handleCommand(command),
                      Lines{"ERR: unknown command " + std::string(command)});
        }
    }
}

TEST(SimBoardTest, LedFollowsSelection) {
    auto board = gen3Board();
    EXPECT_FALSE(board.led());
    send(board, {"LEDON"});
    EXPECT_TRUE(board.led());
    send(board, {"LEDOFF"});
    EXPECT_FALSE(board.led());
}

// One row of a command table. The commands run in order on a new board and must each be accepted
// in silence; holds then judges the state they leave together.
struct EffectCase {
    std::vector<const char*> commands;
    std::function<bool(const SimBoard&)> holds;
};

TEST(SimBoardTest, Gen2CommandsChangeTheBoard) {
    // Returns a copy of the pump state. The lookup result is dereferenced unchecked, so the name
    // must exist on the board under test.
    const auto pump = [](const SimBoard& b, const char* name) { return *b.pump(name); };
    // On this generation setting an amplitude also switches the pump on, and switching it off
    // keeps the amplitude. Rows that need an earlier state, such as P3OFF or RP, create it with
    // their own first commands, because no row inherits anything from the one before.
    const std::vector<EffectCase> cases = {
        {{"P3V120"}, [&](auto& b) { return pump(b, "P3").amplitude == 120 && pump(b, "P3").on; }},
        {{"P3V120", "P3OFF"},
         [&](auto& b) { return !pump(b, "P3").on && pump(b, "P3").amplitude == 120; }},
        {{"F0=250"},
         [&](auto& b) {
             // Frequency and shape are set by group, not by pump. F0 reaches P1 to P4, tested at
             // both ends; F1 reaches P5 and F2 reaches P6. The pump outside the group must still
             // show the power-on frequency of 100.
             return pump(b, "P1").frequency == 250 && pump(b, "P4").frequency == 250 &&
                    pump(b, "P5").frequency == 100;
         }},
        {{"F1=50"},
         [&](auto& b) { return pump(b, "P5").frequency == 50 && pump(b, "P6").frequency == 100; }},
        {{"F2=75"},
         [&](auto& b) { return pump(b, "P6").frequency == 75 && pump(b, "P4").frequency == 100; }},
        {{"CS0=3"}, [&](auto& b) { return pump(b, "P2").shape == 3 && pump(b, "P5").shape == 0; }},
        {{"CS2=1"}, [&](auto& b) { return pump(b, "P6").shape == 1; }},
        {{"V2ON"}, [](auto& b) { return b.valve(2) && !b.valve(1); }},
        {{"V2ON", "V2OFF"}, [](auto& b) { return !b.valve(2); }},
        {{"VBON"}, [](auto& b) { return b.bistableOpen(); }},
        {{"VBON", "VBOFF"}, [](auto& b) { return !b.bistableOpen(); }},
        {{"RSVD", "RT250", "RKP1e-7", "RKI0.05", "RKD2.0"},
         [](auto& b) {
             // The kind of loop is stored as a number: RSVD gives 4, RSSPC gives 6 and RSNONE goes
             // back to 0. The gains are compared exactly, so parsing "1e-7" must yield the same
             // double as the literal. Choosing a type and a target must not start the loop; only
             // RR does.
             const auto loop = *b.loop("");
             return loop.type == 4 && loop.target == 250 && loop.kp == 1e-7 && loop.ki == 0.05 &&
                    loop.kd == 2.0 && !loop.running;
         }},
        {{"RSSPC", "RR"}, [](auto& b) { return b.loop("")->type == 6 && b.loop("")->running; }},
        {{"RSLF", "RR", "RP"}, [](auto& b) { return !b.loop("")->running; }},
        {{"RSLF", "RR", "RSNONE"},
         [](auto& b) { return !b.loop("")->running && b.loop("")->type == 0; }},
        {{"DA2ON", "DCON", "DCO2ON", "DVOCON"},
         [](auto& b) {
             // The whole set is compared, so a stream that opens without being asked for fails the
             // row just like a missing one.
             return b.streams() == std::set<StreamId>{{"", Sensor::Analog2},
                                                      {"", Sensor::Thermal},
                                                      {"", Sensor::Co2},
                                                      {"", Sensor::Voc}};
         }},
        {{"DFON", "DPON", "DGON", "DA1ON", "DA3ON", "DFOFF", "DA1OFF"},
         [](auto& b) {
             // Five streams are switched on and two off again, which must leave exactly the other
             // three.
             return b.streams() == std::set<StreamId>{{"", Sensor::Pressure},
                                                      {"", Sensor::Gas},
                                                      {"", Sensor::Analog3}};
         }},
    };
    for (const auto& c : cases) {
        // A new board for each row keeps leftover pumps, loops and streams from making a later row
        // pass or fail.
        auto board = gen2Board();
        for (const auto* command : c.commands) {
            EXPECT_TRUE(board.handleCommand(command).empty()) << command;
        }
        EXPECT_TRUE(c.holds(board)) << c.commands.front();
    }
}

TEST(SimBoardTest, Gen3CommandsChangeTheBoard) {
    const auto pump = [](const SimBoard& b, const char* name) { return *b.pump(name); };
    // Here pumps are set one by one, with amplitude, frequency, shape and switching as separate
    // commands. A prefix such as SC13 or SW12 names an extension and a channel or socket on it:
    // SW12 is socket 2 of extension 1, read back as socket(1, 2).
    const std::vector<EffectCase> cases = {
        {{"P2V121", "P2F400", "P2S2", "P2ON"},
         [&](auto& b) {
             const auto p = pump(b, "P2");
             return p.amplitude == 121 && p.frequency == 400 && p.shape == 2 && p.on &&
                    !pump(b, "P1").on;
         }},
        {{"P1ON", "P1OFF"}, [&](auto& b) { return !pump(b, "P1").on; }},
        {{"SC13PON", "SC13PV80"},
         [&](auto& b) { return pump(b, "SC13P").on && pump(b, "SC13P").amplitude == 80; }},
        {{"SW12T2", "SW12OPEN"},
         [](auto& b) { return b.socket(1, 2)->mode == 2 && b.socket(1, 2)->open; }},
        {{"SW12OPEN", "SW12CLOSE"}, [](auto& b) { return !b.socket(1, 2)->open; }},
        {{"SW11T1", "SW11AON", "SW11BON", "SW11AOFF"},
         [](auto& b) {
             // Valve B must stay on when valve A is switched off, so the two valves of one socket
             // are held separately.
             const auto s = *b.socket(1, 1);
             return s.mode == 1 && !s.valveA && s.valveB;
         }},
        // Valve channels count over the board: 3 and 4 are valves A and B of socket 2.
        {{"SW13ON"},
         [](auto& b) {
             // Two channels belong to each socket, the odd one being valve A. Channel 3 is
             // therefore valve A of socket 2, and channel 8 in the next row is valve B of socket
             // 4. The check on socket 1 catches a channel that is taken for a socket number.
             return b.socket(1, 2)->valveA && !b.socket(1, 2)->valveB && !b.socket(1, 1)->valveA;
         }},
        {{"SW18ON"}, [](auto& b) { return b.socket(1, 4)->valveB; }},
        {{"CT4", "CV12.5", "CP1.5", "CI0.25", "CD1e-7", "CH7"},
         [](auto& b) {
             // Without a prefix the loop commands address the base loop. All values are set but
             // CON is not sent, so the loop must still be stopped.
             const auto l = *b.loop("");
             return l.type == 4 && l.target == 12.5 && l.kp == 1.5 && l.ki == 0.25 &&
                    l.kd == 1e-7 && l.hysteresis == 7 && !l.running;
         }},
        {{"SC12CT5", "SC12CV100.0", "SC12CON"},
         [](auto& b) {
             // Every location has its own loop: starting the one on SC12 must leave the base loop
             // alone.
             return b.loop("SC12")->running && b.loop("SC12")->type == 5 && !b.loop("")->running;
         }},
        {{"SC12CT5", "SC12CON", "SC12COFF"}, [](auto& b) { return !b.loop("SC12")->running; }},
        {{"DFON", "DPON", "SC12DPON", "SE13DFON", "SE13DAON"},
         [](auto& b) {
             // Pressure is open twice, on the base and on SC12. The location is part of the
             // stream's identity, so neither replaces the other.
             return b.streams() == std::set<StreamId>{{"", Sensor::Flow},
                                                      {"", Sensor::Pressure},
                                                      {"SC12", Sensor::Pressure},
                                                      {"SE13", Sensor::Flow},
                                                      {"SE13", Sensor::Analog}};
         }},
        // The combined switch takes whichever gas sensor the channel has.
        {{"SE11DSON", "SE12DSON"},
         [](auto& b) {
             // Channel SE11 carries a CO2 sensor and SE12 a VOC sensor, so one and the same switch
             // opens different streams.
             return b.streams() == std::set<StreamId>{{"SE11", Sensor::Co2}, {"SE12", Sensor::Voc}};
         }},
        {{"SE11DCO2ON", "SE12DVOCON", "SE11DSOFF"},
         [](auto& b) {
             // The combined switch also closes a stream that was opened by its specific name,
             // which means both ways of naming it lead to the same stream.
             return b.streams() == std::set<StreamId>{{"SE12", Sensor::Voc}};
         }},
    };
    for (const auto& c : cases) {
        auto board = gen3Board();
        for (const auto* command : c.commands) {
            EXPECT_TRUE(board.handleCommand(command).empty()) << command;
        }
        EXPECT_TRUE(c.holds(board)) << c.commands.front();
    }
}

TEST(SimBoardTest, BadValuesAndMissingHardwareAreRefusedWithoutChangingTheBoard) {
    // The rows fall into three groups: numbers outside the range or of the wrong form, pumps,
    // sockets and sensors the board does not have, and commands that come too early. Shapes end at
    // 3, so CS0=4 and P2S4 are refused. A generation 2 target must be a whole number, so RT12.5 is
    // refused although generation 3 accepts CV12.5. RR and CON need a control type first.
    const std::vector<std::pair<Generation, const char*>> cases = {
        {Generation::Two, "P7V100"},     {Generation::Two, "P0OFF"},
        {Generation::Two, "P1Vx"},       {Generation::Two, "F3=100"},
        {Generation::Two, "F0=-1"},      {Generation::Two, "CS0=4"},
        {Generation::Two, "CS3=0"},      {Generation::Two, "V3ON"},
        {Generation::Two, "RSXX"},       {Generation::Two, "RT12.5"},
        {Generation::Two, "RKPabc"},     {Generation::Two, "RR"},
        {Generation::Three, "P3ON"},     // the demo base board has no zx-Driver
        {Generation::Three, "SC14PON"},  // empty slot
        {Generation::Three, "SC21PON"},  {Generation::Three, "SC15CT1"},
        {Generation::Three, "SW19ON"},   {Generation::Three, "SW25T1"},
        {Generation::Three, "SW15OPEN"}, {Generation::Three, "SE14DFON"},
        {Generation::Three, "SE11DFON"},  // only CO2 and analog there
        {Generation::Three, "SC11DPON"}, {Generation::Three, "DGON"},
        {Generation::Three, "SC14DFON"}, {Generation::Three, "CON"},  // no control type chosen
        {Generation::Three, "CT8"},      {Generation::Three, "CVabc"},
        {Generation::Three, "P2S4"},     {Generation::Three, "P2F"},
    };
    for (const auto& [generation, command] : cases) {
        auto board = generation == Generation::Two ? gen2Board() : gen3Board();
        const auto reply = board.handleCommand(command);
        // Has to be an ASSERT, because the next line reads reply[0].
        ASSERT_EQ(reply.size(), 1U) << command;
        EXPECT_TRUE(reply[0].starts_with("ERR: ")) << command << " -> " << reply[0];
        EXPECT_TRUE(board.streams().empty()) << command;
        EXPECT_FALSE(board.loop("")->running) << command;
    }
}

TEST(SimBoardTest, ResetRestoresPowerOnState) {
    auto board = gen3Board();
    // Touches each part of the state that is checked after the reset: LED, pump, socket mode and
    // valve, loop and stream. A part left at its power-on value here would prove nothing below.
    send(board, {"LEDON", "P2V200", "P2ON", "SW11T1", "SW11AON", "CT1", "CV5.0", "CON", "DFON"});
    board.reset();
    EXPECT_FALSE(board.led());
    EXPECT_FALSE(board.pump("P2")->on);
    EXPECT_EQ(board.pump("P2")->amplitude, 0.0);
    EXPECT_EQ(board.socket(1, 1)->mode, 0);
    EXPECT_FALSE(board.socket(1, 1)->valveA);
    EXPECT_EQ(board.loop("")->type, 0);
    EXPECT_FALSE(board.loop("")->running);
    EXPECT_TRUE(board.streams().empty());
    // A stream that only looked closed, or a loop still running inside, would show up as a line
    // during this second.
    EXPECT_TRUE(run(board, 1.0).empty());
}

TEST(SimBoardTest, StreamsSendAtTheRateAndStopWhenSwitchedOff) {
    auto board = gen2Board();
    // With no stream open, ticking alone must not produce any line.
    EXPECT_TRUE(run(board, 1.0).empty());
    send(board, {"DFON", "DPON"});
    auto lines = run(board, 2.0);
    // The default rate is 10 lines per second for each stream, not shared between them, so 2
    // seconds give 20 of each. One line either way is allowed for where the first one falls.
    EXPECT_NEAR(static_cast<double>(countStartingWith(lines, "V=")), 20.0, 1.0);
    EXPECT_NEAR(static_cast<double>(countStartingWith(lines, "p=")), 20.0, 1.0);

    // The new rate must also apply to the flow stream that is already open: 1 second at 50 per
    // second gives 50 lines. The closed pressure stream must give exactly none.
    board.setRate(50.0);
    send(board, {"DPOFF"});
    lines = run(board, 1.0);
    EXPECT_NEAR(static_cast<double>(countStartingWith(lines, "V=")), 50.0, 1.0);
    EXPECT_EQ(countStartingWith(lines, "p="), 0U);

    send(board, {"DFOFF"});
    EXPECT_TRUE(run(board, 1.0).empty());
}

TEST(SimBoardTest, ValueLinesHaveTheFormsTheProgramReads) {
    auto two = gen2Board();
    // All nine sensors of the board are open at once, with pumps running so that the values are
    // not just those of a board at rest.
    send(two, {"DFON", "DPON", "DGON", "DA1ON", "DA2ON", "DA3ON", "DCON", "DVOCON", "DCO2ON",
               "P1V250", "F0=300"});
    // Flow, pressure, gas and TC carry decimals, while the analog, VOC and CO2 values are whole
    // numbers. No sign is allowed in either form, so variation around zero must never print a
    // negative value.
    const std::regex gen2Form(R"(^(V|p|G|TC)=\d+\.\d+$|^(A1|A2|A3|VOC|CO2)=\d+$)");
    auto lines = run(two, 2.0);
    // Nine streams over 2 seconds at 10 lines per second give 20 lines each; one missing line per
    // stream is accepted, hence 19. This also keeps the loop below from passing on an empty list.
    EXPECT_GE(lines.size(), 9U * 19U);
    for (const auto& line : lines) {
        EXPECT_TRUE(std::regex_match(line, gen2Form)) << line;
    }
    for (const auto& line : lines) {
        // Only the analog lines begin with A, and "A1=" is three characters long, so the number
        // starts at index 3. The form above already rules out negative values, which leaves the
        // upper limit of 4095 to check.
        if (line.starts_with("A")) {
            EXPECT_LE(std::stoi(line.substr(3)), 4095) << line;
        } else if (line.starts_with("CO2=")) {
            const int ppm = std::stoi(line.substr(4));
            EXPECT_TRUE(ppm >= 400 && ppm <= 450) << line;
        }
    }

    auto three = gen3Board();
    send(three,
         {"DFON", "DPON", "SC11DFON", "SC12DPON", "SE11DSON", "SE12DSON", "SE13DAON", "SE13DPON"});
    // Base lines carry the bare name, while extension lines carry a tag written differently from
    // the command: data switched on with SC12DPON arrives as "SC1C2 p=". Each tag is tied to its
    // own sensor, so a value sent under the wrong channel does not match.
    const std::regex gen3Form(
        R"(^(V|p)=\d+\.\d+$|^(SC1C1 V|SC1C2 p|SE1C3 p|SE1C3 A)=\d+\.\d+$|^(SE1C1 CO2|SE1C2 VOC)=\d+$)");
    lines = run(three, 1.0);
    // Eight streams for 1 second give about 10 lines each, and 9 are required.
    EXPECT_GE(lines.size(), 8U * 9U);
    for (const auto& line : lines) {
        EXPECT_TRUE(std::regex_match(line, gen3Form)) << line;
    }
}

// Four simulated seconds let the flow settle before it is read. The value comes straight from the
// model, so neither the line format nor the unit conversion plays a part.
double steadyFlow(std::initializer_list<const char*> commands) {
    auto board = gen2Board();
    send(board, commands);
    (void)run(board, 4.0);
    return board.fluid("")->flow;
}

TEST(SimBoardTest, FlowGrowsWithAmplitudeAndFrequencyAndPressureFollows) {
    // Each call changes one thing against the one before: amplitude from 100 to 200, frequency
    // from 100 to 300, then a second pump. The order checked below therefore tests each influence
    // by itself.
    const double low = steadyFlow({"P1V100", "F0=100"});
    const double louder = steadyFlow({"P1V200", "F0=100"});
    const double faster = steadyFlow({"P1V200", "F0=300"});
    const double twoPumps = steadyFlow({"P1V200", "P2V200", "F0=300"});
    // Without this floor the comparisons could hold between flows that are all close to nothing.
    EXPECT_GT(low, 1.0);
    EXPECT_LT(low, louder);
    EXPECT_LT(louder, faster);
    EXPECT_LT(faster, twoPumps);

    auto board = gen2Board();
    send(board, {"P5V250", "DFON", "DPON"});
    (void)run(board, 4.0);
    // A copy taken before the board runs on, so that the line read next is compared with the state
    // just before it.
    const auto running = *board.fluid("");
    EXPECT_GT(running.pressure, 0.1 * running.flow);
    // The lines carry ml/min and bar: a thousandth of the model's µl/min and mbar.
    const auto lines = run(board, 0.2);
    // At 10 lines per second the short run above yields about two flow lines, and the first is the
    // closest in time to the copied state.
    const auto flowLine =
        std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("V="); });
    ASSERT_NE(flowLine, lines.end());
    // A printed 0.5 stands for 500 in the model. The 5 % margin leaves room for rounding and
    // measurement variation.
    EXPECT_NEAR(std::stod(flowLine->substr(2)) * 1000.0, running.flow, 0.05 * running.flow);

    // Once the only pump is off, both flow and pressure must fall away rather than stay at their
    // last value.
    send(board, {"P5OFF"});
    (void)run(board, 5.0);
    EXPECT_LT(board.fluid("")->flow, 0.01);
    EXPECT_LT(board.fluid("")->pressure, 0.01);
}

TEST(SimBoardTest, ClosedLoopsSettleOnTheirTargets) {
    struct Case {
        Generation generation;
        std::vector<const char*> commands;
        const char* location;
        // A pointer to member, so that one loop body can check flow, pressure or gas as each row
        // asks.
        double FluidState::*quantity;
        double target;
    };
    // No row sends a pump command, so a loop has to drive the pumps itself to get anywhere near
    // its target.
    const std::vector<Case> cases = {
        {Generation::Two, {"RSLF", "RT300", "RR"}, "", &FluidState::flow, 300.0},
        {Generation::Two, {"RSSPC", "RT200", "RR"}, "", &FluidState::pressure, 200.0},
        {Generation::Two, {"RSGF", "RT5", "RR"}, "", &FluidState::gas, 5.0},
        {Generation::Three, {"CT1", "CV20.0", "CON"}, "", &FluidState::flow, 20.0},
        {Generation::Three,
         {"SC12CT5", "SC12CV150.0", "SC12CON"},
         "SC12",
         &FluidState::pressure,
         150.0},
    };
    for (const auto& c : cases) {
        auto board = c.generation == Generation::Two ? gen2Board() : gen3Board();
        for (const auto* command : c.commands) {
            EXPECT_TRUE(board.handleCommand(command).empty()) << command;
        }
        (void)run(board, 4.0);
        // The margin grows with the target: 2 % is 6 for a flow of 300, but only 0.1 for the gas
        // target of 5.
        EXPECT_NEAR(board.fluid(c.location).value().*c.quantity, c.target, 0.02 * c.target)
            << c.commands.front();
    }
}

TEST(SimBoardTest, VolumeDosingReportsOnceAndStops) {
    // The last entry of each row is the complete line expected. The target is reported without
    // decimals, so CV50.0 ends in "DOSE_DONE=50", and a dose on an extension carries that
    // channel's tag in front.
    const std::vector<std::tuple<Generation, std::vector<const char*>, const char*, std::string>>
        cases = {
            {Generation::Two, {"RSVD", "RT100", "RR"}, "", "DOSE_DONE=100"},
            {Generation::Three, {"CT4", "CV50.0", "CON"}, "", "DOSE_DONE=50"},
            {Generation::Three,
             {"SC11CT4", "SC11CV250.0", "SC11CON"},
             "SC11",
             "SC1C1 DOSE_DONE=250"},
        };
    for (const auto& [generation, commands, location, expected] : cases) {
        auto board = generation == Generation::Two ? gen2Board() : gen3Board();
        for (const auto* command : commands) {
            EXPECT_TRUE(board.handleCommand(command).empty()) << command;
        }
        const auto lines = run(board, 8.0);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1) << expected;
        // The exact line was counted just before; this counts whatever shares the text up to the
        // equals sign, for instance "SC1C1 DOSE_DONE=". Together they rule out a second report
        // with a different amount.
        EXPECT_EQ(countStartingWith(lines, expected.substr(0, expected.find('=') + 1)), 1U);
        EXPECT_FALSE(board.loop(location)->running) << expected;
        // Dosing again starts a new run with a fresh count.
        EXPECT_TRUE(
            board
                .handleCommand(generation == Generation::Two ? "RR" : std::string(location) + "CON")
                .empty());
        // Only the start command was sent again, so the type and target must outlive a finished
        // dose. The same amount has to be reported once more.
        const auto again = run(board, 8.0);
        EXPECT_EQ(std::count(again.begin(), again.end(), expected), 1) << expected;
    }
}

TEST(SimBoardTest, SameSeedGivesTheSameLines) {
    auto first = gen3Board();
    auto second = gen3Board();
    for (auto* board : {&first, &second}) {
        send(*board, {"P2V200", "P2ON", "DFON", "DPON", "SE11DSON"});
    }
    // Both boards have the same seed and position, received the same commands and are ticked in
    // the same steps, so even the variation in the values must agree. The boot lines are compared
    // afterwards, when both boards have the same calls behind them.
    EXPECT_EQ(run(first, 2.0), run(second, 2.0));
    EXPECT_EQ(first.bootLines(), second.bootLines());
}

TEST(SimBoardTest, ChatterNeverLooksLikeAProtocolLine) {
    // Matches the tag of extension lines, such as "SC1C2 ". Chatter with such a start could be
    // taken for a measured value.
    const std::regex tagged(R"(^(SC|SW|SE)\d+C\d+ )");
    // The bare "A" covers the three analog names and also bars any chatter that begins with a
    // capital A. New kinds of protocol lines need an entry here to be covered.
    const std::vector<std::string> forbiddenStarts = {
        "V=",  "p=",  "G=",     "A",    "TC=",          "VOC=",      "CO2=", "ID=", "Driver:",
        "OK:", "ERR", "ERROR:", "FAIL", "System ready", "DOSE_DONE", "SC",   "SE"};
    // The fixed seed makes the 2000 rounds repeatable, so a failing line appears again on the next
    // run.
    std::mt19937_64 rng(7);
    Lines lines;
    for (int i = 0; i < 2000; ++i) {
        lines.push_back(noiseLine(rng));
        const auto chatter = bootChatter(rng);
        lines.insert(lines.end(), chatter.begin(), chatter.end());
    }
    for (const auto& line : lines) {
        EXPECT_FALSE(line.empty());
        // Searched for anywhere in the line and not only at its start, unlike the prefixes below.
        // The newline check matters because a reader would split such a line into two, and the
        // second part would escape these checks.
        EXPECT_EQ(line.find("Tessaro v"), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_FALSE(std::regex_search(line, tagged)) << line;
        for (const auto& start : forbiddenStarts) {
            EXPECT_FALSE(line.starts_with(start)) << line;
        }
    }
    auto board = gen2Board();
    const auto boot = board.bootLines();
    // "System ready" has to come last, since a client may take it as the end of the boot output.
    // At most two lines may stand before it.
    EXPECT_EQ(boot.back(), "System ready");
    EXPECT_LE(boot.size(), 3U);
}

}  // namespace
}  // namespace pravik::sim
