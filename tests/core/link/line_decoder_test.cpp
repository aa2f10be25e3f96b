/*
 * Checks how one line from a board is decoded into an event and which events may belong to an
 * inventory block. An event is one of several types, so describe() turns it into text and the
 * table compares that text with the expected one. The generation goes in with the line because a
 * form such as "V=" gives a different event for each. The second test passes decoded events to
 * mayContinueInventory() and checks the boot banner on raw text.
 */
#include <gtest/gtest.h>

#include <string>

#include "link/line_decoder.h"
#include "support/qt_printers.h"

namespace pravik {
namespace {

// One line form and what it decodes to, written out as text so a table row reads like the line.
std::string describe(const line::Event& event) {
    // std::visit needs a matching call for each type the event can hold. There is no catch-all
    // here, so a new event type fails to compile until its text is added.
    struct Describer {
        std::string operator()(const line::Nothing&) const { return "nothing"; }
        std::string operator()(const line::Gen2Reading& r) const {
            // std::to_string writes a floating-point value with six decimals, hence the trailing
            // zeros in the table.
            return "gen2 " + sensorName(r.sensor).toStdString() + " " + std::to_string(r.value);
        }
        std::string operator()(const line::Gen3Reading& r) const {
            return "gen3 [" + r.tag.location().text().toStdString() + "] " +
                   sensorName(r.sensor).toStdString() + " " + std::to_string(r.value);
        }
        std::string operator()(const line::UnknownTag& t) const {
            return "unknown tag " + t.letter.toStdString();
        }
        std::string operator()(const line::UnreadableValue&) const { return "unreadable value"; }
        std::string operator()(const line::DoseDone& d) const {
            return "dose done [" + d.channel.text().toStdString() + "] " + std::to_string(d.volume);
        }
        std::string operator()(const line::DeviceId& i) const { return "id " + i.id.toStdString(); }
        std::string operator()(const line::Drivers& d) const {
            return "drivers " + d.codes.join(QLatin1Char(',')).toStdString();
        }
        std::string operator()(const line::InventoryStart&) const { return "inventory"; }
        // The number before the dot joins the device type and the one after it is the firmware
        // version: "Tessaro v3.2#abc" gives Tessaro3 and 2. The X in "vX.5" gives Tessaro2, while
        // the third number in "v3.2.1" makes the version unreadable.
        std::string operator()(const line::Version& v) const {
            return "version " + v.deviceType.toStdString() + " " + v.firmwareVersion.toStdString();
        }
        std::string operator()(const line::UnreadableVersion&) const {
            return "unreadable version";
        }
        std::string operator()(const line::ActivationFailed&) const { return "activation failed"; }
        std::string operator()(const line::BoardError& e) const {
            return "error " + e.text.toStdString();
        }
        std::string operator()(const line::Other& o) const {
            return "other " + o.text.toStdString();
        }
    };
    return std::visit(Describer{}, event);
}

struct DecodeCase {
    const char* line;
    Generation generation;
    const char* expected;
};

TEST(LineDecoderTest, EveryLineFormDecodesToItsEvent) {
    constexpr auto g2 = Generation::gen2;
    constexpr auto g3 = Generation::gen3;
    // Flow is multiplied by 1000 and rounded: 0.0123456 gives 12.346. The pressure 1e308 is finite
    // as sent but overflows once scaled, so it is unreadable. For "A=" and "A2=" the form decides
    // the event, not the generation: A=1.25 gives a gen3 reading under gen2 too. A tag loses its
    // inner C, so SC1C2 becomes SC12, whereas a line that starts with SC12 itself ends up as
    // other.
    const DecodeCase cases[] = {
        {"", g2, "nothing"},
        {"   \r", g2, "nothing"},
        // Generation-2 value forms, scaled and rounded as shown.
        {"V=0.0123456", g2, "gen2 LiquidFlowRate 12.346000"},
        {"p=0.1", g2, "gen2 Pressure 100.000000"},
        {"A2=2048", g2, "gen2 Analog 2 2.501000"},
        {"CO2=415", g2, "gen2 CO2 415.000000"},
        // A value that is no finite number is no reading, also once scaled to millibar.
        {"V=abc", g2, "unreadable value"},
        {"p=inf", g2, "unreadable value"},
        {"p=nan", g3, "unreadable value"},
        {"p=1e308", g2, "unreadable value"},
        {"A=1e999", g3, "unreadable value"},
        {"SC1C2 p=-inf", g3, "unreadable value"},
        // The forms both generations send belong to the base board of a generation-3 board.
        {"V=0.012", g3, "gen3 [] LiquidFlowRate 12.000000"},
        {"G=3", g3, "gen3 [] GasFlowRate 3.000000"},
        {"A2=2048", g3, "gen2 Analog 2 2.501000"},
        {"A=1.25", g2, "gen3 [] Analog 1.250000"},
        // Tagged values of extension channels.
        {"SC12 p=0.2", g3, "other SC12 p=0.2"},
        {"SC1C2 p=0.2", g3, "gen3 [SC12] Pressure 200.000000"},
        {"SE1C1 CO2=415", g3, "gen3 [SE11] CO2 415.000000"},
        {"SW2C3 V=1", g2, "gen3 [SW23] LiquidFlowRate 1000.000000"},
        {"SE1C1 Z=4", g3, "unknown tag Z"},
        {"SE1C1 CO2=", g3, "nothing"},
        // Dose done, plain and tagged; a malformed one is no dose.
        {"  DOSE_DONE=41 ", g3, "dose done [] 41"},
        {"SC2C1 DOSE_DONE=250", g3, "dose done [SC21] 250"},
        {"SC2C DOSE_DONE=1", g3, "other SC2C DOSE_DONE=1"},
        {"DOSE_DONE=many", g3, "other DOSE_DONE=many"},
        // Identity and inventory.
        {"ID=  RIG-7 ", g2, "id RIG-7"},
        {"Driver:HHL extra", g2, "drivers H,H,L"},
        {"OK: EXTs=2", g3, "inventory"},
        {"Tessaro v3.2.1#abc", g2, "unreadable version"},
        {"Tessaro v3.2#abc", g2, "version Tessaro3 2"},
        {"Boot: Tessaro v2.17 ", g2, "version Tessaro2 17"},
        {"Tessaro vX.5", g2, "version Tessaro2 5"},
        // Reports and everything else.
        {"FAIL", g2, "activation failed"},
        {"ERROR: bad", g2, "error ERROR: bad"},
        {"OK: END", g3, "other OK: END"},
        {"System ready", g2, "other System ready"},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(describe(line::decode(c.line, c.generation)), c.expected) << "line: " << c.line;
    }
}

TEST(LineDecoderTest, OnlyTheLateFormsMayContinueAnInventoryBlock) {
    // The answer depends on the decoded event, so a line has to go through decode() first. The END
    // line and an error report may still come within a block; a tagged reading, an ID or a new
    // "OK: EXTs" line may not.
    EXPECT_TRUE(line::mayContinueInventory(line::decode("Base: Drivers=L|H", Generation::gen3)));
    EXPECT_TRUE(line::mayContinueInventory(line::decode("OK: END", Generation::gen3)));
    EXPECT_TRUE(line::mayContinueInventory(line::decode("ERROR: x", Generation::gen3)));
    EXPECT_FALSE(line::mayContinueInventory(line::decode("SE1C1 CO2=4", Generation::gen3)));
    EXPECT_FALSE(line::mayContinueInventory(line::decode("ID=A", Generation::gen3)));
    EXPECT_FALSE(line::mayContinueInventory(line::decode("OK: EXTs=1", Generation::gen3)));
    // Blanks and the carriage return around the banner do not matter, but a banner cut short is
    // not recognised.
    EXPECT_TRUE(line::isBootBanner("  System ready\r"));
    EXPECT_FALSE(line::isBootBanner("System rea"));
}

}  // namespace
}  // namespace pravik
