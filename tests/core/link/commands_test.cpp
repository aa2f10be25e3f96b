/*
 * Pins the exact text of board commands, the rule for characters that keep a line from a board,
 * and the base pump prefixes. The builders in cmd turn typed arguments into a line, for generation
 * 3 mostly with a Location from the location helpers, and the first test compares each with a
 * literal. firstUnsendable scans a line and reports the first character that bars it. No test here
 * needs a board.
 */
#include <gtest/gtest.h>

#include "link/commands.h"

namespace pravik {
namespace {

// The built text is filled in while the table is initialised, so every builder has run before the
// first comparison.
struct CommandCase {
    QString built;
    const char* expected;
};

// The vocabulary as the boards understand it, including the prefixes of every location kind.
TEST(Commands, BuildsEveryFormOfTheVocabulary) {
    // The generations treat numbers differently. Generation 2 cuts off the fraction of frequency
    // and amplitude, so 100.9 becomes 100, while generation 3 rounds 120.5 to 121. Gains and the
    // generation-3 target keep at least one decimal, 12 as 12.0 and 0 as 0.0, and 0.06 keeps both
    // of its decimals. Shapes are written as the number of the enum, hence the casts from plain
    // numbers; control types are words in generation 2 and numbers in generation 3. Prefixes come
    // out in upper case: sc2 with pump 3 gives SC23.
    const CommandCase cases[] = {
        // Generation 2.
        {cmd::gen2Frequency(0, 100.9), "F0=100"},
        {cmd::gen2Frequency(2, 55), "F2=55"},
        {cmd::gen2Amplitude(3, 120.9), "P3V120"},
        {cmd::gen2PumpOff(6), "P6OFF"},
        {cmd::gen2SignalShape(1, static_cast<SignalShape>(3)), "CS1=3"},
        {cmd::gen2Valve(2, true), "V2ON"},
        {cmd::gen2Valve(1, false), "V1OFF"},
        {cmd::gen2BistableValve(true), "VBON"},
        {cmd::gen2BistableValve(false), "VBOFF"},
        {cmd::gen2SensorStream(Gen2Sensor::liquidFlow, true), "DFON"},
        {cmd::gen2SensorStream(Gen2Sensor::analog3, false), "DA3OFF"},
        {cmd::gen2SensorStream(Gen2Sensor::thermalConductivity, true), "DCON"},
        {cmd::gen2SensorStream(Gen2Sensor::voc, true), "DVOCON"},
        {cmd::gen2SensorStream(Gen2Sensor::co2, false), "DCO2OFF"},
        {cmd::gen2ControlType(ControlType::none), "RSNONE"},
        {cmd::gen2ControlType(ControlType::staticPressure), "RSSPC"},
        {cmd::gen2ControlType(ControlType::gasFlow), "RSGF"},
        {cmd::gen2Target(250), "RT250"},
        {cmd::gen2Gain(GainTerm::proportional, 1.0), "RKP1.0"},
        {cmd::gen2Gain(GainTerm::integral, 0.1), "RKI0.1"},
        // Generation 3 pumps.
        {cmd::gen3PumpVoltage(location::basePump(DriverType::maxdriver), 120.5), "P2V121"},
        {cmd::gen3PumpFrequency(location::basePump(DriverType::minidriver), 399.5), "P1F400"},
        {cmd::gen3PumpShape(location::basePump(DriverType::std), static_cast<SignalShape>(2)),
         "P3S2"},
        {cmd::gen3PumpSwitch(location::scalePump("sc2", 3), true), "SC23PON"},
        {cmd::gen3PumpSwitch(location::scalePump("sc1", 2), false), "SC12POFF"},
        // Generation 3 valves.
        {cmd::gen3SocketType(location::valveSocket("sw1", 2), ValveDriverType::monostable),
         "SW12T1"},
        {cmd::gen3SocketType(location::valveSocket("sw1", 2), ValveDriverType::bistable), "SW12T2"},
        {cmd::gen3ValveChannel("sw1", 3, true), "SW13ON"},
        {cmd::gen3ValveChannel("sw2", 4, false), "SW24OFF"},
        {cmd::gen3SocketValve(location::valveSocket("sw1", 2), SocketValve::a, true), "SW12AON"},
        {cmd::gen3SocketValve(location::valveSocket("sw1", 2), SocketValve::b, false), "SW12BOFF"},
        {cmd::gen3Bistable(location::valveSocket("sw1", 1), true), "SW11OPEN"},
        {cmd::gen3Bistable(location::valveSocket("sw1", 1), false), "SW11CLOSE"},
        // Generation 3 sensors.
        {cmd::gen3SensorStream(Location(), SensorType::flow, true), "DFON"},
        {cmd::gen3SensorStream(location::scaleChannel("sc1", 2), SensorType::pressure, false),
         "SC12DPOFF"},
        {cmd::gen3SensorStream(location::senseChannel("se1", 1), SensorType::co2, true),
         "SE11DCO2ON"},
        {cmd::gen3SensorStream(Location(), SensorType::voc, false), "DVOCOFF"},
        {cmd::gen3SensorStream(Location("SE12"), SensorType::analog, true), "SE12DAON"},
        {cmd::gen3SensorStream(Location("SE12"), SensorType::gas, true), "SE12DGON"},
        {cmd::gen3SensorRestore(Location("SE11")), "SE11DSON"},
        // Generation 3 closed loop.
        {cmd::gen3ControlType(Location(), static_cast<ControlType>(4)), "CT4"},
        {cmd::gen3ControlType(location::scaleChannel("sc1", 1), static_cast<ControlType>(1)),
         "SC11CT1"},
        {cmd::gen3Target(Location(), 12), "CV12.0"},
        {cmd::gen3Target(Location(), 12.5), "CV12.5"},
        {cmd::gen3Gain(Location(), GainTerm::proportional, 0.5), "CP0.5"},
        {cmd::gen3Gain(Location("SC11"), GainTerm::integral, 0.06), "SC11CI0.06"},
        {cmd::gen3Gain(Location(), GainTerm::derivative, 0), "CD0.0"},
        {cmd::gen3Hysteresis(Location(), 5), "CH5"},
        {cmd::gen3Regulation(location::scaleChannel("sc2", 3), true), "SC23CON"},
        {cmd::gen3Regulation(Location(), false), "COFF"},
    };
    for (const auto& c : cases) {
        // The whole text must match, and no expected text has a line end, so a builder must not
        // add one.
        EXPECT_EQ(c.built, QLatin1String(c.expected));
    }
}

// The one rule for what may go to a board, shared by the board's send and the serial monitor.
TEST(Commands, AControlOrNonLatin1CharacterKeepsALineFromTheBoard) {
    struct Case {
        QString command;
        qsizetype at;  // -1: the board may be sent all of it
        // This is the full code point, not a UTF-16 unit: a surrogate pair gives one code.
        char32_t code;
        bool control;
    };
    // The rows stand on the edges of the allowed ranges: 0x20, 0x7E, 0xA0 and 0xFF pass, while
    // 0x1F, 0x7F, 0x9F and 0x100 do not. Only the first offender is reported: with CR at 4 and LF
    // at 5 the answer is 4. An empty command has nothing to refuse.
    const Case cases[] = {
        {"", -1, 0, false},
        {"P1V100", -1, 0, false},
        {" ~", -1, 0, false},
        {QString(QChar(0xA0)) + QChar(0xB5) + QChar(0xFF), -1, 0, false},  // all one byte each
        {"P1ON\r\nP2ON", 4, 0x0D, true},
        {"P1V\t100", 3, 0x09, true},
        {QString("\x1F"), 0, 0x1F, true},
        {QString("P1") + QChar(0x7F), 2, 0x7F, true},
        {QString("P1") + QChar(0x85), 2, 0x85, true},  // C1 controls are controls too
        {QString(QChar(0x9F)), 0, 0x9F, true},
        {QString("P1V") + QChar(0x100), 3, 0x100, false},
        {QString("CV") + QChar(0x2192), 2, 0x2192, false},
        {QString::fromUtf8("P1\xF0\x9F\x98\x80"), 2, 0x1F600, false},  // a surrogate pair
    };
    for (const Case& c : cases) {
        const auto found = cmd::firstUnsendable(c.command);
        // The code and control columns are mere fillers in these rows, so the checks below are
        // skipped.
        if (c.at < 0) {
            EXPECT_FALSE(found.has_value()) << c.command.toStdString();
            continue;
        }
        // The test must stop here on failure, as the next lines dereference the result.
        ASSERT_TRUE(found.has_value()) << c.command.toStdString();
        EXPECT_EQ(found->at, c.at) << c.command.toStdString();
        EXPECT_EQ(found->code, c.code) << c.command.toStdString();
        // The size counts UTF-16 units, as the position does, so a character beyond 0xFFFF takes
        // two.
        EXPECT_EQ(found->size, c.code > 0xFFFF ? 2 : 1) << c.command.toStdString();
        EXPECT_EQ(found->control, c.control) << c.command.toStdString();
    }
}

TEST(Commands, BasePumpPrefixFollowsTheDriverModule) {
    EXPECT_EQ(location::basePump(DriverType::minidriver), Location("P1"));
    EXPECT_EQ(location::basePump(DriverType::maxdriver), Location("P2"));
    EXPECT_EQ(location::basePump(DriverType::std), Location("P3"));
    // Without a driver module the pump has no prefix at all.
    EXPECT_EQ(location::basePump(DriverType::none), Location(""));
}

}  // namespace
}  // namespace pravik
