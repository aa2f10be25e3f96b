/*
 * Checks how a session is written as JSON text and read back, covering the whole file, alarm
 * limits, display names and the saved settings of Gen2 and Gen3 boards. Text goes through
 * parseSessionFile, which yields either a value or an error; the board decoders then take a JSON
 * value that is already parsed. Gen3 decoding also needs the hardware keys derived from a board's
 * component overview, because an entry is read only when its hardware is there. Results that are
 * dereferenced are asserted first, so a failed read ends the test with its error text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "inventory/components_overview.h"
#include "session/session_format.h"

namespace pravik::session {
namespace {

// Goes straight to the JSON library, so the decoder tests can pass a bare fragment such as [1] or
// 3 without the top-level checks of parseSessionFile.
Json parsed(const char* text) {
    return Json::parse(text);
}

TEST(SessionEncodeTest, DecimalsTakeTheShortestRoundTripFormWithAPoint) {
    struct Case {
        double value;
        const char* text;
    };
    // The trailing ".0" keeps a whole decimal distinct from an integer when it is read again. The
    // sum 0.1 + 0.2 needs all 17 digits, as "0.3" would read back as a different double. The small
    // values pin the switch in notation: 1e-6 is written out as 0.000001, while 1e-7 takes an
    // exponent.
    const Case cases[] = {
        {100.0, "100.0"}, {150.7, "150.7"},   {0.06, "0.06"},  {0.1 + 0.2, "0.30000000000000004"},
        {-0.0, "-0.0"},   {1e-7, "1e-7"},     {1e21, "1e+21"}, {123456789012.0, "123456789012.0"},
        {-2.5, "-2.5"},   {1e-6, "0.000001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeCompact(Json(c.value)).text, QByteArray(c.text)) << c.text;
    }
}

TEST(SessionEncodeTest, WritesCompactlyInMemberOrderWithEscapedTexts) {
    Json value = Json::object();
    // "z" goes in before "a" so that an encoder sorting its members by name would fail here. The
    // integer 5 must also stay "5", while the decimal 2.0 in the list keeps its point.
    value["z"] = 5;
    value["a"] = Json::array({true, nullptr, 2.0});
    value["quote \"and\" ü"] = "line\nbreak";
    value["empty"] = Json::object();
    // The bytes c3 bc are the UTF-8 form of ü: it is written as is, whereas the quotes and the
    // line break are escaped.
    EXPECT_EQ(encodeCompact(value).text,
              QByteArray("{\"z\":5,\"a\":[true,null,2.0],\"quote \\\"and\\\" \xc3\xbc\":"
                         "\"line\\nbreak\",\"empty\":{}}"));
}

TEST(SessionEncodeTest, NonFiniteDecimalIsAnErrorNotAWrongNumber) {
    Json value = Json::object();
    // JSON has no spelling for NaN. The encoder returns empty text plus an error naming the
    // member, so a caller has to look at the error before it writes the text anywhere.
    value["voltage"] = std::numeric_limits<double>::quiet_NaN();
    const Encoded encoded = encodeCompact(value);
    EXPECT_TRUE(encoded.text.isEmpty());
    EXPECT_TRUE(encoded.error.contains(QLatin1String("\"voltage\"")))
        << encoded.error.toStdString();
}

TEST(SessionParseTest, TopLevelDefaultsAndBoardsInFileOrder) {
    const auto file = parseSessionFile(
        R"({"devices":{"/dev/b":{"deviceType":"Tessaro2"},"COM1":null,"/dev/a":{}}})");
    // COM1 is null and is dropped without an error, which leaves two boards from three members.
    // "/dev/b" stays ahead of "/dev/a", as order follows the file and not the name.
    ASSERT_TRUE(file.value) << file.error.toStdString();
    EXPECT_EQ(file.value->filePath, QString());
    EXPECT_EQ(file.value->sampleRate, 1);
    ASSERT_EQ(file.value->devices.size(), 2u);
    EXPECT_EQ(file.value->devices[0].first, "/dev/b");
    EXPECT_EQ(file.value->devices[1].first, "/dev/a");

    // An empty list in place of the devices object is accepted and means no boards.
    const auto other = parseSessionFile(R"({"filePath":"/tmp/x.csv","sampleRate":5,"devices":[]})");
    ASSERT_TRUE(other.value);
    EXPECT_EQ(other.value->filePath, "/tmp/x.csv");
    EXPECT_EQ(other.value->sampleRate, 5);
    EXPECT_TRUE(other.value->devices.empty());
}

TEST(SessionParseTest, UnusableFilesAreReportedNotRead) {
    // The cases fall into groups: broken JSON, valid JSON whose top level is no object, members of
    // the wrong type, and sample rates that are fractional, too big for a 32-bit int, or below 1.
    // The last one holds the byte ff, which never occurs in valid UTF-8.
    const char* cases[] = {
        "",
        "{\"devices\":",
        "not json",
        "[]",
        "42",
        "null",
        "\"text\"",
        R"({"filePath":3})",
        R"({"sampleRate":"5"})",
        R"({"sampleRate":2.5})",
        R"({"sampleRate":99999999999})",
        R"({"sampleRate":0})",
        R"({"sampleRate":0.0})",
        R"({"sampleRate":-3})",
        "{\"filePath\":\"\xff\"}",
    };
    for (const char* text : cases) {
        const auto file = parseSessionFile(QByteArray(text));
        EXPECT_FALSE(file.value) << text;
        EXPECT_FALSE(file.error.isEmpty()) << text;
    }
}

TEST(SessionLimitsTest, LimitsReadBackAsWrittenAndAFileWithoutThemHasNone) {
    // One limit sets only the upper side and the other only the lower, so both the unset sides and
    // the untouched defaults for hysteresis and hold pass through the text.
    alarm::Limit upper;
    upper.upper = 1500.5;
    upper.hysteresis = 50;
    upper.hold = Millis{250};
    upper.action = alarm::Action::stopAll;
    alarm::Limit lower;
    lower.lower = -2;
    lower.action = alarm::Action::pauseProtocol;
    // The sensor's type decides the generation written: SensorType gives 3 and Gen2Sensor gives 2.
    // A default Location is written as an empty text.
    const SavedLimits limits{
        {{QStringLiteral("C41F00"), {Location(QStringLiteral("SC11")), SensorType::pressure}},
         upper},
        {{QStringLiteral("/dev/ttyUSB0"), {Location(), Gen2Sensor::liquidFlow}}, lower},
    };
    Json root = Json::object();
    root["devices"] = Json::object();
    root["limits"] = limitsJson(limits);
    const Encoded text = encodeCompact(root);
    ASSERT_TRUE(text.error.isEmpty());
    // Units change on the way out: a hold of 250 milliseconds becomes 0.25 seconds. An unset side
    // is written as null, and entries keep the order in which they were given.
    EXPECT_EQ(text.text.toStdString(),
              R"({"devices":{},"limits":[{"board":"C41F00","generation":3,"location":"SC11",)"
              R"("sensor":"Pressure","lower":null,"upper":1500.5,"hysteresis":50.0,"hold":0.25,)"
              R"("action":"stopAll"},{"board":"/dev/ttyUSB0","generation":2,"location":"",)"
              R"("sensor":"LiquidFlowRate","lower":-2.0,"upper":null,"hysteresis":0.0,)"
              R"("hold":0.0,"action":"pauseProtocol"}]})");
    const auto back = parseSessionFile(text.text);
    ASSERT_TRUE(back.value) << back.error.toStdString();
    ASSERT_TRUE(back.value->limits);
    EXPECT_EQ(*back.value->limits, limits);

    // A missing "limits" member and an explicit null both leave the optional unset.
    const auto old = parseSessionFile(R"({"sampleRate":2,"devices":{"/dev/a":{}}})");
    ASSERT_TRUE(old.value);
    EXPECT_FALSE(old.value->limits);
    const auto none = parseSessionFile(R"({"limits":null})");
    ASSERT_TRUE(none.value);
    EXPECT_FALSE(none.value->limits);
}

TEST(SessionLimitsTest, AFaultyLimitFailsTheFileNamingIt) {
    const std::string ok =
        R"({"board":"B","generation":3,"location":"SC11","sensor":"Pressure","upper":1,)"
        R"("action":"notify"})";
    // The good entry must pass on its own; otherwise the failures below could stem from it and not
    // from the faulty entry placed after it. It also shows that lower, hysteresis and hold may be
    // left out.
    EXPECT_TRUE(parseSessionFile(QByteArray::fromStdString(R"({"limits":[)" + ok + "]}")).value);
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"limits":{}})", R"("limits" must be a list, not object)"},
        {R"({"limits":[7]})", R"("limits"[0]: must be an object, not number)"},
        {R"({"limits":[{"generation":3}]})", R"("limits"[0]: "board" must be a text)"},
        {R"({"board":"","generation":3,"location":"","sensor":"Pressure","upper":1,"action":"notify"})",
         R"("board" must be a text of 1 to 200 characters)"},
        {R"({"board":"B","generation":4,"location":"","sensor":"Pressure","upper":1,"action":"notify"})",
         R"("generation" must be 2 or 3)"},
        {R"({"board":"B","generation":3,"location":"","sensor":"Nope","upper":1,"action":"notify"})",
         R"("sensor" names no sensor of a board)"},
        {R"({"board":"B","generation":3,"location":"","sensor":"Pressure","action":"notify"})",
         R"(a limit needs "lower", "upper" or both)"},
        {R"({"board":"B","generation":3,"location":"","sensor":"Pressure","upper":"1","action":"notify"})",
         R"("upper" must be a number, not string)"},
        {R"({"board":"B","generation":3,"location":"","sensor":"Pressure","upper":1,"hysteresis":-1,"action":"notify"})",
         R"("hysteresis" must not be negative)"},
        {R"({"board":"B","generation":3,"location":"","sensor":"Pressure","upper":1,"hold":1e9,"action":"notify"})",
         R"("hold" must be 0 to 86400 seconds)"},
        {R"({"board":"B","generation":3,"location":"","sensor":"Pressure","upper":1,"action":"explode"})",
         R"("action" must be notify, stopBoard, stopAll or pauseProtocol)"},
    };
    for (const auto& [entry, error] : cases) {
        // rfind with position 0 is a starts-with test. An entry that begins with {"limits" is a
        // whole file already; the others are wrapped as the second list element, behind the good
        // one.
        const std::string text = entry.rfind(R"({"limits")", 0) == 0
                                     ? entry
                                     : R"({"limits":[)" + ok + "," + entry + "]}";
        const auto file = parseSessionFile(QByteArray::fromStdString(text));
        ASSERT_FALSE(file.value) << entry;
        // Comparing only the end lets the short cases leave out the "limits"[index] prefix, which
        // the check after the loop covers.
        EXPECT_TRUE(file.error.endsWith(QString::fromStdString(error))) << file.error.toStdString();
    }
    EXPECT_TRUE(parseSessionFile(R"({"limits":[{"board":"B","generation":3,"location":"",)"
                                 R"("sensor":"Nope","upper":1,"action":"notify"}]})")
                    .error.startsWith(R"("limits"[0]: )"));
}

TEST(SessionParseTest, SampleRateSavedAsADecimalWholeNumberReadsAsThatNumber) {
    // std::pair deduces const char* from each literal, so texts of different lengths still form
    // one list type.
    for (const auto& [text, rate] :
         {std::pair{R"({"sampleRate":1.0})", 1}, std::pair{R"({"sampleRate":7.0})", 7},
          std::pair{R"({"sampleRate":1})", 1}}) {
        const auto file = parseSessionFile(QByteArray(text));
        ASSERT_TRUE(file.value) << text << ": " << file.error.toStdString();
        EXPECT_EQ(file.value->sampleRate, rate) << text;
    }
    EXPECT_EQ(parseSessionFile(R"({"sampleRate":0})").error,
              QStringLiteral("\"sampleRate\" 0 is out of range"));
}

// A hostile file nests deeply to exhaust the stack of whatever walks the value; it is refused
// before parsing, while brackets inside texts do not count.
TEST(SessionParseTest, DeepNestingIsRefusedBeforeParsing) {
    // The brackets are never closed, so a parser would reject this text as well. Only the depth
    // message proves that the nesting check answered first.
    for (const char open : {'[', '{'}) {
        QByteArray deep = "{\"devices\":";
        for (int i = 0; i < 100'000; ++i) {
            deep += open == '[' ? "[" : "{\"a\":";
        }
        const auto file = parseSessionFile(deep);
        EXPECT_FALSE(file.value);
        EXPECT_TRUE(file.error.contains(QStringLiteral("deeper than %1").arg(kMaxJsonDepth)))
            << file.error.toStdString();
    }

    // The path text holds 1000 brackets, then an escaped quote and a brace. A scan that took the
    // escaped quote for the end of the text would count what follows wrongly.
    QByteArray nested = "{\"filePath\":\"" + QByteArray(1000, '[') + "\\\"{\",\"devices\":{\"p\":";
    // The outer object and "devices" are levels 1 and 2, so the loop adds kMaxJsonDepth - 2 lists
    // and lands exactly on the limit. With a limit of 10, that is 8 lists plus 2 objects. The
    // deepest permitted nesting must still parse.
    for (int i = 2; i < kMaxJsonDepth; ++i) {
        nested += "[";
    }
    nested += QByteArray(kMaxJsonDepth - 2, ']') + "}}";
    const auto file = parseSessionFile(nested);
    ASSERT_TRUE(file.value) << file.error.toStdString();
    EXPECT_EQ(file.value->filePath, QString(QString(1000, '[') + "\"{"));
    // The board's value is a list here, yet the file parses: the content of a board entry is not
    // checked at this stage.
    ASSERT_EQ(file.value->devices.size(), 1U);
}

TEST(SessionParseTest, RestoredNameFollowsTheSavedNameThenTheSavedType) {
    struct Case {
        const char* device;
        const char* name;
    };
    // A null customName counts as missing and falls through to the type. Tessaro3 is shown under
    // another name, an unknown type is shown as saved, and without a type the fixed text is used.
    const Case cases[] = {
        {R"({"customName":"Left rig","deviceType":"Tessaro3"})", "Left rig"},
        {R"({"customName":null,"deviceType":"Tessaro3"})", "Cirrex"},
        {R"({"deviceType":"Tessaro2"})", "Tessaro2"},
        {R"({"deviceType":"Tessaro9"})", "Tessaro9"},
        {R"({"deviceType":null})", "Unknown device"},
        {R"({})", "Unknown device"},
    };
    for (const Case& c : cases) {
        const auto name = restoredName(parsed(c.device));
        ASSERT_TRUE(name.value) << c.device;
        EXPECT_EQ(*name.value, QString::fromUtf8(c.name)) << c.device;
    }
    // A customName of the wrong type is an error and does not fall back to the type.
    EXPECT_FALSE(restoredName(parsed(R"({"customName":7})")).value);
    EXPECT_FALSE(restoredName(parsed("[1]")).value);
}

TEST(SessionGen2DecodeTest, WholeNumbersReadAsDecimalsAndOnlyChannelsSavedOnAreKept) {
    // Signal shapes are read leniently: "2" and 3 give their numbers, while "abc", the decimal
    // 2.0, true and null all become 0. The two 999.0 voltages have no matching state and are left
    // out without an error.
    const auto config = decodeGen2Config(parsed(R"({
        "sensors":{"Pressure":true,"LiquidFlowRate":false},
        "frequencies":[100,250.7,400.0],
        "signalShapes":["2","abc",3,2.0,true,null],
        "voltages":[250,120.5,150.7,250.0,150.0,250.0,999.0,999.0],
        "states":[true,false,true,false,false,false],
        "valveSettings":{"valveType":null,"valveStates":[false,true]}})"));
    ASSERT_TRUE(config.value) << config.error.toStdString();
    EXPECT_EQ(config.value->frequencies, (std::vector<double>{100.0, 250.7, 400.0}));
    EXPECT_EQ(config.value->signalShapes, (std::vector<int>{2, 0, 3, 0, 0, 0}));
    // Each pair holds the channel index and its voltage. Channel 1 was saved off, so its 120.5 is
    // dropped and index 2 follows 0; position in this list is therefore not the channel number.
    EXPECT_EQ(config.value->voltagesOn,
              (std::vector<std::pair<int, double>>{{0, 250.0}, {2, 150.7}}));
    EXPECT_TRUE(config.value->hasValveSettings);
    EXPECT_FALSE(config.value->valveType);
    EXPECT_EQ(config.value->valveStates, (std::vector<bool>{false, true}));
    EXPECT_EQ(config.value->sensors, (std::vector<std::pair<QString, bool>>{
                                         {"Pressure", true}, {"LiquidFlowRate", false}}));

    const auto empty = decodeGen2Config(parsed(R"({"valveSettings":null})"));
    ASSERT_TRUE(empty.value);
    EXPECT_FALSE(empty.value->hasValveSettings);
    EXPECT_TRUE(empty.value->frequencies.empty());
}

TEST(SessionGen2DecodeTest, WrongTypesAndListsLongerThanTheBoardStopTheRestore) {
    // Compared with the accepted sample above, a fourth frequency, a seventh voltage that is saved
    // on, and a third valve state are each one too many. Numbers given as texts and 1 in place of
    // true are refused, unlike the lenient signal shapes.
    const char* cases[] = {
        R"({"frequencies":[100.0,100.0,100.0,100.0]})",
        R"({"frequencies":["100"]})",
        R"({"frequencies":[null]})",
        R"({"frequencies":{"0":100.0}})",
        R"({"voltages":[1.0,1.0,1.0,1.0,1.0,1.0,1.0],"states":[false,false,false,false,false,false,true]})",
        R"({"voltages":["250"],"states":[true]})",
        R"({"states":["yes"]})",
        R"({"valveSettings":{"valveStates":[true,false,true]}})",
        R"({"valveSettings":{"valveStates":[1]}})",
        R"({"valveSettings":{"valveType":2}})",
        R"({"valveSettings":[]})",
        R"({"sensors":{"Pressure":1}})",
        R"({"sensors":["Pressure"]})",
        "3",
    };
    for (const char* text : cases) {
        const auto config = decodeGen2Config(parsed(text));
        EXPECT_FALSE(config.value) << text;
        EXPECT_FALSE(config.error.isEmpty()) << text;
    }
}

// GoogleTest builds a new fixture for each test, so every test starts from its own parsed
// overview. Slots between bars keep their position: the 0 in Sockets=1|0|1 leaves SW12 out, and
// the next socket is still SW13.
class SessionGen3Test : public ::testing::Test {
  protected:
    // Base board with two drivers and two sensors; a scale extension whose third channel has no
    // driver; a switch extension with an empty second socket; a sense extension whose channels
    // always carry their analog input.
    ComponentsOverview overview = *parseComponentsOverview(
        {"OK: EXTs=3", "Base: Drivers=L|H, Sensors=V|p", "SC1 Drivers=L|n|D,Sensors=p|V|n",
         "SW1 Sockets=1|0|1", "SE1 Sensors=C|n|V,p", "OK: END"});
};

TEST_F(SessionGen3Test, InventoryWalkAndKeysKeepPositionsOfEmptySlots) {
    QStringList visited;
    walkInventory(
        overview,
        InventoryVisitor{
            [&](const Location& pump, const Location& control) {
                visited << QStringLiteral("channel %1 %2").arg(pump.text(), control.text());
            },
            [&](const Location& channel, const OrderedSet<SensorType>& sensors) {
                visited << QStringLiteral("sensors %1 %2").arg(channel.text()).arg(sensors.size());
            },
            [&](const Location& socket) { visited << "socket " + socket.text(); },
        });
    // Base board locations are empty, hence the trailing blank after P1 and the double blank in
    // "sensors  2". SC12 has "n" as its driver, so neither its channel nor the V listed for it is
    // visited. SC13 has a driver but no sensor and is still reported, with a count of 0.
    EXPECT_EQ(visited,
              (QStringList{"channel P1 ", "channel P2 ", "sensors  2", "channel SC11P SC11",
                           "sensors SC11 1", "channel SC13P SC13", "sensors SC13 0", "socket SW11",
                           "socket SW13", "sensors SE11 2", "sensors SE12 1", "sensors SE13 3"}));

    // P1 and P2 share the empty control key, which the set holds once. A sensor key is location,
    // bar and sensor name, so base board keys begin with the bar.
    const HardwareKeys keys = hardwareKeys(overview);
    EXPECT_EQ(keys.pumps, (QSet<QString>{"P1", "P2", "SC11P", "SC13P"}));
    EXPECT_EQ(keys.controls, (QSet<QString>{"", "SC11", "SC13"}));
    EXPECT_EQ(keys.valves, (QSet<QString>{"SW11", "SW13"}));
    EXPECT_EQ(keys.sensors, (QSet<QString>{"|LiquidFlowRate", "|Pressure", "SC11|Pressure",
                                           "SE11|CO2", "SE11|Analog", "SE12|Analog",
                                           "SE13|LiquidFlowRate", "SE13|Pressure", "SE13|Analog"}));
}

TEST_F(SessionGen3Test, EntriesForAbsentHardwareAreMarkedAndNotRead) {
    // Absent slots carry values that would fail if read, such as the text "garbage" for SC12P and
    // null for SW12. The decode must succeed regardless.
    const auto config = decodeGen3Config(parsed(R"({
        "v3Channels":{"SC12P":"garbage","P1":{"voltage":120,"frequency":400.0,"signalShape":2,"on":true},
                      "P2":{}},
        "v3Valves":{"SW12":null,"SW11":{"configuredAs":"monostable","monoA":true,"monoB":"yes"},
                    "SW13":{"configuredAs":"sideways"}},
        "v3Sensors":{"SE14|Analog":{"selected":true},"SE11|CO2":{"selected":true,"charted":true}},
        "v3RegulanePlus":{"SC12":{"type":"x"},"":{"type":6.9,"target":12,"hysteresis":4.2},
                          "SC13":{}}})"),
                                         hardwareKeys(overview));
    ASSERT_TRUE(config.value) << config.error.toStdString();
    const Gen3Config& c = *config.value;

    // An absent entry stays in the list under its key with present false, so indexes match the
    // file's order and a caller has to test present before using the state.
    ASSERT_EQ(c.channels.size(), 3u);
    EXPECT_EQ(c.channels[0].key, "SC12P");
    EXPECT_FALSE(c.channels[0].present);
    EXPECT_TRUE(c.channels[1].present);
    EXPECT_DOUBLE_EQ(c.channels[1].state.voltage, 120.0);
    EXPECT_DOUBLE_EQ(c.channels[1].state.frequency, 400.0);
    EXPECT_EQ(c.channels[1].state.signalShape, SignalShape::rectLike);
    EXPECT_TRUE(c.channels[1].state.on);
    // The loader's defaults for missing members.
    EXPECT_DOUBLE_EQ(c.channels[2].state.voltage, 0.0);
    EXPECT_DOUBLE_EQ(c.channels[2].state.frequency, 100.0);
    EXPECT_EQ(c.channels[2].state.signalShape, SignalShape::sine);
    EXPECT_FALSE(c.channels[2].state.on);

    ASSERT_EQ(c.valves.size(), 3u);
    EXPECT_FALSE(c.valves[0].present);
    EXPECT_EQ(c.valves[1].state.configuredAs, ValveDriverType::monostable);
    EXPECT_TRUE(c.valves[1].state.monoA);
    EXPECT_FALSE(c.valves[1].state.monoB);  // only the boolean true counts
    // An unknown configuredAs text reads as none and does not stop the restore.
    EXPECT_EQ(c.valves[2].state.configuredAs, ValveDriverType::none);

    ASSERT_EQ(c.sensors.size(), 2u);
    EXPECT_FALSE(c.sensors[0].present);
    // The saved key "SE11|CO2" is split back into a location and a sensor type.
    EXPECT_EQ(c.sensors[1].location, Location("SE11"));
    EXPECT_EQ(c.sensors[1].sensor, SensorType::co2);
    EXPECT_TRUE(c.sensors[1].selected && c.sensors[1].charted);

    ASSERT_EQ(c.closedLoop.size(), 3u);
    EXPECT_FALSE(c.closedLoop[0].present);
    // The entry gives decimals for whole-number fields: a hysteresis of 4.2 reads as 4. It has no
    // kp, so the default of 0.5 applies beside the saved values.
    const Gen3ClosedLoopState& base = c.closedLoop[1].state;
    EXPECT_EQ(base.type, ControlType::staticPressure);
    EXPECT_DOUBLE_EQ(base.target, 12.0);
    EXPECT_EQ(base.hysteresis, 4);
    EXPECT_DOUBLE_EQ(base.kp, 0.5);
    const Gen3ClosedLoopState& fresh = c.closedLoop[2].state;
    EXPECT_EQ(fresh.type, ControlType::none);
    EXPECT_DOUBLE_EQ(fresh.kp, 0.5);
    EXPECT_DOUBLE_EQ(fresh.ki, 0.1);
    EXPECT_DOUBLE_EQ(fresh.kd, 0.0);
    EXPECT_EQ(fresh.hysteresis, 5);
    EXPECT_FALSE(fresh.enabled);
}

TEST_F(SessionGen3Test, WrongTypesOnPresentHardwareStopTheRestore) {
    // Null is an error for P1, which exists, though the same null was ignored for the missing
    // SW12. A container of the wrong type, such as a list for v3Channels, fails even with no entry
    // in it.
    const char* cases[] = {
        R"({"v3Channels":{"P1":{"voltage":"high"}}})",    R"({"v3Channels":{"P1":null}})",
        R"({"v3Channels":{"P1":{"signalShape":[1]}}})",   R"({"v3Channels":[]})",
        R"({"v3RegulanePlus":{"":{"hysteresis":true}}})", R"({"v3Sensors":{"|Pressure":3}})",
    };
    for (const char* text : cases) {
        const auto config = decodeGen3Config(parsed(text), hardwareKeys(overview));
        EXPECT_FALSE(config.value) << text;
        EXPECT_FALSE(config.error.isEmpty()) << text;
    }
}

TEST_F(SessionGen3Test, HugeNumbersAreCutToTheIntegerRange) {
    const auto config = decodeGen3Config(
        parsed(R"({"v3RegulanePlus":{"":{"type":1e300,"hysteresis":-99999999999999}}})"),
        hardwareKeys(overview));
    ASSERT_TRUE(config.value);
    // Converting a double beyond the int range is undefined in C++, so 1e300 has to be limited
    // before the cast. typeCode keeps the resulting number next to the decoded type.
    EXPECT_EQ(config.value->closedLoop[0].typeCode, std::numeric_limits<int>::max());
    EXPECT_EQ(config.value->closedLoop[0].state.hysteresis, std::numeric_limits<int>::min());
}

}  // namespace
}  // namespace pravik::session
