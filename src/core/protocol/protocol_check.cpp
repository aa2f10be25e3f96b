/*
 * Checks a protocol, or a single action, against the hardware of connected boards and collects the
 * problems as text. Checker first resolves the protocol's board references into one Hardware each,
 * then walks the steps in file order. Each set action is looked up in the operation table, which
 * says what place, number range and rule to test. Sensor streams and socket types left by earlier
 * steps are remembered, because later steps are judged by them. The boards must be resolved before
 * the walk, since steps name them by index.
 */
#include "protocol/protocol_check.h"

#include <QHash>
#include <QSet>

#include <algorithm>

#include <map>
#include <set>

#include "board/board_series.h"
#include "board/gen2_board.h"
#include "board/gen3_board.h"
#include "board/limits.h"
#include "board/safe_state.h"
#include "model/device_model.h"
#include "protocol/operations.h"
#include "protocol/schedule.h"
#include "util/text.h"

namespace pravik::protocol {

namespace {

QString rangeText(const ValueRange& range, const char* unit) {
    return QStringLiteral("%1 to %2 %3")
        .arg(numberText(range.min), numberText(range.max), QString::fromUtf8(unit));
}

// Worded to follow "no board" or "the board" in the messages of findBoards().
QString boardLabel(const BoardRef& ref) {
    return ref.name ? QStringLiteral("named %1").arg(quoted(*ref.name))
                    : QStringLiteral("with ID %1").arg(quoted(ref.id.value_or(QString())));
}

// What one board of the protocol offers, taken from its inventory or driver list once.
struct Hardware {
    // Null until the reference is resolved. hardware() then returns null too, and checks on that
    // board are passed over, so one absent board does not bring a problem for each step that uses
    // it.
    Board* board = nullptr;
    Generation generation = Generation::gen3;
    // Generation 3.
    std::map<Location, DriverType> pumps;
    // A missing key means there is no loop at that location, which is how hasPlace() tests for
    // one.
    std::map<Location, std::vector<ControlType>> controls;  // the types each loop can run
    std::set<Location> sockets;
    std::map<Location, OrderedSet<SensorType>> sensors;
    // Generation 2.
    QStringList drivers;
    // Derived once from the driver list; the amplitude and frequency ranges and the choice of
    // signal shape all depend on it.
    bool minidriver = false;
};

// Everything but the board itself, which the caller sets.
Hardware hardwareOf(const DeviceInfo& identity) {
    // The overview is dereferenced below without a test, so a generation-3 identity must already
    // have its components. Both callers make sure of that first.
    Hardware hw;
    const DeviceInfo* info = &identity;
    hw.generation = info->generation();
    if (hw.generation == Generation::gen2) {
        hw.drivers = info->components.value_or(QStringList{});
        hw.minidriver = gen2HasMinidriver(hw.drivers);
        return hw;
    }
    const ComponentsOverview& overview = *info->componentsOverview;
    for (DriverType driver : overview.mainboard.drivers) {
        // An empty driver position adds neither a pump nor a loop, so a step aimed at it is told
        // that the place does not exist.
        if (driver != DriverType::none) {
            hw.pumps[location::basePump(driver)] = driver;
            // The base board has one loop for all its drivers, kept under the default Location.
            // With several drivers this entry is written again with the same result, while each
            // driver gets its own pump entry.
            hw.controls[Location()] =
                availableControlTypes(overview.mainboard.drivers, overview.mainboard.sensors);
        }
    }
    for (const auto& [key, scale] : overview.scaleBoards) {
        for (std::size_t i = 0; i < scale.channels.size(); ++i) {
            if (scale.channels[i].driver != DriverType::none) {
                // The array counts from 0 and locations from 1, so the entry at i = 0 is channel
                // 1.
                const int number = static_cast<int>(i) + 1;
                hw.pumps[location::scalePump(key, number)] = scale.channels[i].driver;
                // availableControlTypes() takes a set of drivers. A scale board channel has a loop
                // of its own, so it gets just its own driver and sensors, unlike the base loop,
                // which draws on the whole mainboard.
                OrderedSet<DriverType> drivers;
                drivers.insert(scale.channels[i].driver);
                hw.controls[location::scaleChannel(key, number)] =
                    availableControlTypes(drivers, scale.channels[i].sensors);
            }
        }
    }
    for (const Location& socket : location::valveSockets(overview)) {
        hw.sockets.insert(socket);
    }
    for (auto& channel : location::sensorChannels(overview)) {
        hw.sensors[channel.location] = channel.sensors;
    }
    return hw;
}

QString placeText(const Location& location) {
    return location.isBase() ? QStringLiteral("the base board")
                             : QStringLiteral("\"%1\"").arg(location.text());
}

// Makes one check and is then thrown away: the remembered streams, socket types and told problems
// are never cleared, so a second run on the same object would start from the first one's
// leftovers. It holds references to the protocol and the result, which must outlive it.
class Checker {
  public:
    // model: null when the caller gives the board itself (checkOne).
    Checker(const Protocol& protocol, const DeviceModel* model, CheckResult& result)
        : _protocol(protocol), _model(model), _result(result) {}

    // The order matters. Boards come first because steps index them, and safe state actions come
    // last, judged by the streams and socket types the whole walk left. The schedule needs only
    // the protocol, so the times are filled in even when problems were found.
    void run() {
        findBoards();
        walk(_protocol.steps);
        if (_protocol.safeState) {
            int n = 0;
            for (const SetAction& action : *_protocol.safeState) {
                ++n;
                _step = QStringLiteral("safe state %1").arg(n);
                _label = QStringLiteral("Safe state step %1").arg(n);
                checkSet(action, {});
            }
        }
        const Schedule schedule = planSchedule(_protocol);
        _result.total = schedule.total;
        _result.shortest = schedule.shortest;
    }

    // One action on a board that has reported its hardware, outside any protocol.
    void checkOne(Board& board, const SetAction& action) {
        // The caller must have made sure that the board has an info and its components;
        // checkAction() does.
        _hardware.push_back(hardwareOf(*board.info()));
        _hardware.back().board = &board;
        SetAction alone = action;
        // There is just one Hardware here, at index 0, while the action may carry an index into
        // some protocol's boards. _label stays empty, so the problem texts have no step in front.
        alone.board = 0;
        checkSet(alone, {});
    }

  private:
    void problem(const QString& what) {
        QString text = _label.isEmpty() ? what : _label + QStringLiteral(": ") + what;
        // A repeat's steps are walked twice; each problem is told once.
        if (!_told.contains(text)) {
            // The label is part of the text, so the same trouble in steps 3 and 4 is told for
            // both. The insert has to come before the move below, which may leave text empty.
            _told.insert(text);
            _result.problems.push_back({_step, std::move(text)});
        }
    }

    void findBoards() {
        // Maps each board already claimed to the alias that claimed it, so that a second alias for
        // it can name the first.
        QHash<Board*, QString> taken;
        for (const BoardRef& ref : _protocol.boards) {
            // A board's problem belongs to no step; an empty number says so.
            _step.clear();
            _label = QStringLiteral("Board %1").arg(quoted(ref.alias));
            std::vector<Board*> matches;
            for (Board* board : _model->boards()) {
                const DeviceInfo* info = board->info();
                // A board without an identity can match neither a name nor an ID.
                if (info == nullptr) {
                    continue;
                }
                // An ID decides alone when there is one, and a name given beside it is not
                // compared. Without an ID the name is dereferenced, so a reference must have at
                // least one of the two.
                const bool match =
                    ref.id ? info->deviceId == *ref.id : displayNameFor(info) == *ref.name;
                if (match) {
                    matches.push_back(board);
                }
            }
            // Both lists grow before the first continue, so they stay in step with the protocol's
            // boards. If the first of two references fails, the second is still found at index 1.
            _result.boards.emplace_back();
            _hardware.emplace_back();
            if (matches.empty()) {
                problem(QStringLiteral("no board %1 is connected").arg(boardLabel(ref)));
                continue;
            }
            // A custom name need not be unique. Taking the first match could drive the wrong
            // board, so the reference stays unresolved.
            if (matches.size() > 1) {
                problem(QStringLiteral("%1 connected boards are %2; give each its own name or use "
                                       "an ID")
                            .arg(matches.size())
                            .arg(boardLabel(ref)));
                continue;
            }
            Board* board = matches.front();
            const DeviceInfo* info = board->info();
            // Actions are written for one generation, with a location for generation 3 or an index
            // for generation 2, so a board of the other kind cannot be checked any further.
            if (info->generation() != ref.generation) {
                problem(QStringLiteral("the board %1 is generation %2, not %3")
                            .arg(boardLabel(ref))
                            .arg(info->isGen3() ? 3 : 2)
                            .arg(ref.generation == Generation::gen3 ? 3 : 2));
                continue;
            }
            // Later checks dereference both the generation's facet and its component list, so a
            // board that lacks either is left unresolved here.
            const bool facet = info->isGen3() ? board->gen3() != nullptr : board->gen2() != nullptr;
            const bool hardware = info->isGen3() ? info->componentsOverview.has_value()
                                                 : info->components.has_value();
            if (!facet || !hardware) {
                problem(QStringLiteral("the board %1 has not reported its hardware yet")
                            .arg(boardLabel(ref)));
                continue;
            }
            if (const auto it = taken.constFind(board); it != taken.constEnd()) {
                problem(QStringLiteral("is the same board as %1").arg(quoted(*it)));
                continue;
            }
            taken.insert(board, ref.alias);
            _result.boards.back() = board;
            // hardwareOf() returns a Hardware with a null board, so the board has to be set after
            // this assignment. Setting it is what makes hardware() hand the entry out.
            _hardware.back() = hardwareOf(*info);
            _hardware.back().board = board;
        }
    }

    void walk(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            // Set for each step before its checks, because problem() reads both. After a repeat
            // they still hold the inner step's number, until the next round of this loop replaces
            // them.
            _step = step.number;
            _label = QStringLiteral("Step ") + step.number;
            switch (step.kind) {
                case StepKind::set:
                    checkSet(step.set, {});
                    break;
                case StepKind::ramp:
                    // A ramp's points lie between its two ends, so testing the ends against a
                    // range covers them all. The action's own number is not looked at.
                    checkSet(step.ramp.action, std::pair{step.ramp.from, step.ramp.to});
                    break;
                case StepKind::waitUntil:
                    checkWaitUntil(step.waitUntil);
                    break;
                case StepKind::loggingStart:
                    checkLoggingStart();
                    break;
                case StepKind::repeat:
                    walk(step.repeat.steps);
                    // A second round starts with what the first left: a sensor switched off at
                    // the end of the block no longer streams for a condition at its start.
                    if (step.repeat.times > 1) {
                        // Two walks are enough for any count, since steps record fixed states and
                        // not toggles: a third round would start from what the second started
                        // from. A repeat inside a repeat is walked up to four times.
                        walk(step.repeat.steps);
                    }
                    break;
                // Wait, loggingStop, prompt and note need nothing from a board and change nothing
                // that later steps are judged by.
                default:
                    break;
            }
        }
    }

    const Hardware* hardware(std::size_t board) const {
        // The pointer goes into the vector, so it is good only while _hardware does not grow.
        // Growth ends with findBoards(), before the first step is checked.
        return board < _hardware.size() && _hardware[board].board != nullptr ? &_hardware[board]
                                                                             : nullptr;
    }

    void numberIn(const ValueRange& range, std::optional<std::pair<double, double>> ramp,
                  double value, const QString& what, const char* unit) {
        const std::vector<double> values =
            ramp ? std::vector<double>{ramp->first, ramp->second} : std::vector<double>{value};
        for (double v : values) {
            if (!range.holds(v)) {
                problem(
                    QStringLiteral("%1 %2 %3 is not one the board accepts (%4)")
                        .arg(what, numberText(v), QString::fromUtf8(unit), rangeText(range, unit)));
                // Stops at the first bad end, so a ramp with both ends out of range is reported
                // once.
                return;
            }
        }
    }

    // A set action, or a ramp's from and to: its place, its numbers against the board's own
    // ranges, then what its row's rule asks.
    void checkSet(const SetAction& action, std::optional<std::pair<double, double>> ramp) {
        const Hardware* hw = hardware(action.board);
        if (hw == nullptr) {
            return;  // the board's own problem says why
        }
        const OperationRow& row = operationRow(action.operation);
        // The place is tested before the ranges and rules because those look it up with at(),
        // which throws for a missing key. The board's generation decides whether the location or
        // the index counts.
        const bool placed = hw->generation == Generation::gen3
                                ? hasPlace(*hw, row.place, action)
                                : hasAddress(*hw, row.address, action);
        if (!placed) {
            return;
        }
        for (const ValueMember& member : row.members) {
            // The number tested is always action.number, whatever slot the member fills, so a
            // member given a hardware range in the table must use Slot::number. Members without
            // one yield no range and are passed over.
            if (const auto range = hardwareRange(*hw, member.range, action)) {
                numberIn(*range, ramp, action.number, QString::fromLatin1(member.label).toLower(),
                         member.unit);
            }
        }
        // Reached only when the place exists, so a step aimed at a missing socket or sensor leaves
        // no trace in the remembered state.
        followRule(*hw, row.rule, action);
    }

    bool hasPlace(const Hardware& hw, Place place, const SetAction& action) {
        const Location& at = action.location;
        switch (place) {
            case Place::pump:
                if (!hw.pumps.contains(at)) {
                    problem(QStringLiteral("the board has no pump at %1").arg(placeText(at)));
                    return false;
                }
                return true;
            case Place::socket:
                if (!hw.sockets.contains(at)) {
                    problem(
                        QStringLiteral("the board has no valve socket at %1").arg(placeText(at)));
                    return false;
                }
                return true;
            case Place::control:
                if (!hw.controls.contains(at)) {
                    problem(QStringLiteral("the board has no closed-loop control at %1")
                                .arg(placeText(at)));
                    return false;
                }
                return true;
            case Place::sensor:
                // The action must carry a sensor here, and a generation-3 one; an empty optional
                // or the other alternative is not handled.
                return hasSensor(hw, at, std::get<SensorType>(*action.sensor));
            // In the table, Place::none stands only on rows that generation 3 does not offer.
            case Place::none:
                return true;
        }
        return true;
    }

    bool hasAddress(const Hardware& hw, Address address, const SetAction& action) {
        switch (address) {
            case Address::channel:
                // Drivers are reported per pump group, so a channel exists when its group does.
                // Messages count from 1: index 3 is told as channel 4.
                if (!gen2GroupPresent(gen2GroupOfChannel(action.index), hw.drivers)) {
                    problem(QStringLiteral("the board has no driver for pump channel %1")
                                .arg(action.index + 1));
                    return false;
                }
                return true;
            case Address::group:
                if (!gen2GroupPresent(action.index, hw.drivers)) {
                    problem(QStringLiteral("the board has no driver for pump group %1")
                                .arg(action.index + 1));
                    return false;
                }
                return true;
            // Valves do not depend on the driver list, so there is nothing to look up. An
            // unaddressed operation, switchSensor included, passes as well.
            case Address::valve:
            case Address::none:
                return true;
        }
        return true;
    }

    // The range the board's hardware takes for a number at the action's place (limits.h).
    static std::optional<ValueRange> hardwareRange(const Hardware& hw, HardwareRange range,
                                                   const SetAction& action) {
        const bool gen3 = hw.generation == Generation::gen3;
        // A lambda, so that the lookup happens only in the cases that need it; on generation 2 the
        // pump map is empty and at() would throw. The driver found is never none, as hardwareOf()
        // leaves those out.
        const auto pump = [&] { return *driverRange(hw.pumps.at(action.location)); };
        switch (range) {
            case HardwareRange::driverVoltage:
                return pump().voltage;
            case HardwareRange::driverFrequency:
                // The one range both generations share: by the driver at the location, or by the
                // group's index and the minidriver.
                return gen3 ? pump().frequency : *gen2FrequencyRange(action.index, hw.minidriver);
            case HardwareRange::gen2Amplitude:
                return *gen2AmplitudeRange(action.index, hw.minidriver);
            case HardwareRange::gen2Target:
                return kGen2TargetRange;
            case HardwareRange::none:
                break;
        }
        // No range means that the number is not tested against the hardware, not that it is
        // refused.
        return std::nullopt;
    }

    void followRule(const Hardware& hw, Rule rule, const SetAction& action) {
        const Location& at = action.location;
        switch (rule) {
            case Rule::setsSocketType:
                // Replaces what an earlier step or the board itself said, so the latest
                // configureSocket in file order counts.
                _socketTypes[{action.board, at.text()}] = action.valveType;
                return;
            case Rule::needsMonostable:
                needSocketType(hw, action, ValveDriverType::monostable);
                return;
            case Rule::needsBistable:
                // Generation 2 offers switchBistableValve too, but without a location, so there is
                // no socket setting to compare.
                if (hw.generation == Generation::gen3) {
                    needSocketType(hw, action, ValveDriverType::bistable);
                }
                return;
            case Rule::controlTypeRuns: {
                const std::vector<ControlType>& types = hw.controls.at(at);
                // The list depends on the loop's drivers and sensors, so a type that suits one
                // location may be refused at another. The message lists those that would work
                // there.
                if (std::find(types.begin(), types.end(), action.controlType) == types.end()) {
                    QStringList names;
                    for (ControlType type : types) {
                        names << controlTypeName(type);
                    }
                    problem(QStringLiteral("the closed loop at %1 cannot run %2 with its drivers "
                                           "and sensors (it runs %3)")
                                .arg(placeText(at), controlTypeName(action.controlType),
                                     names.join(QStringLiteral(", "))));
                }
                return;
            }
            case Rule::switchesStream:
                // Switching off is stored as false, not erased, because a missing entry means that
                // the board's present state counts.
                _streaming[streamKey(action.board, at, action.sensor)] = action.on;
                return;
            case Rule::startsFlowSensor:
                // The board starts the type's sensor first.
                if (const auto sensor = flowControlType(action.controlType).sensor) {
                    // The location is left empty because generation 2 has none. The key must come
                    // out the same as the one checkWaitUntil() builds for this sensor. A control
                    // type without a sensor records nothing.
                    _streaming[streamKey(action.board, {}, SensorKey{*sensor})] = true;
                }
                return;
            case Rule::needsSignalShape:
                // The group index has meaning on generation 2 only, so a generation-3 pump passes
                // without this test.
                if (hw.generation == Generation::gen2 &&
                    !gen2TakesSignalShape(action.index, hw.minidriver)) {
                    problem(QStringLiteral("the driver of pump group %1 has one signal shape only")
                                .arg(action.index + 1));
                }
                return;
            case Rule::none:
                return;
        }
    }

    void needSocketType(const Hardware& hw, const SetAction& action, ValveDriverType needed) {
        const Location& at = action.location;
        // The lookup creates an empty entry when no step has touched the socket, and the board's
        // present setting then fills it. So a socket now set up for monostable valves fails a
        // switchBistableValve step, unless a configureSocket step to bistable comes before it.
        auto& configured = _socketTypes[{action.board, at.text()}];
        if (!configured) {
            configured = hw.board->gen3()->socket(at).configuredAs;
        }
        if (*configured != needed) {
            problem(QStringLiteral("the socket %1 is not set up for %2 valves; a "
                                   "\"configureSocket\" step before this one does it")
                        .arg(placeText(at), valveDriverTypeName(needed).toLower()));
        }
    }

    bool hasSensor(const Hardware& hw, const Location& at, SensorType type) {
        const auto it = hw.sensors.find(at);
        // An unknown location and a known one without this sensor get the same message.
        if (it == hw.sensors.end() || !it->second.contains(type)) {
            problem(QStringLiteral("the board has no %1 sensor at %2")
                        .arg(sensorName(type), placeText(at)));
            return false;
        }
        return true;
    }

    void checkWaitUntil(const WaitUntil& wait) {
        const Hardware* hw = hardware(wait.board);
        if (hw == nullptr) {
            return;
        }
        // For a generation-2 sensor get_if() gives null, so that check goes straight on to whether
        // it streams.
        if (const auto* type = std::get_if<SensorType>(&wait.sensor);
            type != nullptr && !hasSensor(*hw, wait.location, *type)) {
            return;
        }
        // Starts from what streams on the board now; an entry left by an earlier step then
        // overrides it either way. A sensor that is on now but switched off in step 2 is reported
        // for a wait in step 3.
        bool streaming = seriesOn(*hw->board, SeriesKey{wait.location, wait.sensor});
        const auto it = _streaming.find(streamKey(wait.board, wait.location, wait.sensor));
        if (it != _streaming.end()) {
            streaming = it->second;
        }
        if (!streaming) {
            problem(QStringLiteral("the %1 sensor at %2 does not stream when this step runs; "
                                   "switch it on in an earlier step")
                        .arg(sensorName(wait.sensor), placeText(wait.location)));
        }
    }

    // A CSV run takes its columns from the sensors streaming when it starts.
    void checkLoggingStart() {
        // One sensor that a step switched on, on whichever board, is enough. Entries that are
        // false do not count here, but they matter below.
        bool any = std::any_of(_streaming.begin(), _streaming.end(),
                               [](const auto& entry) { return entry.second; });
        for (const Hardware& hw : _hardware) {
            // Once a stream is found, the remaining boards are passed over. Unresolved boards have
            // nothing to ask.
            if (any || hw.board == nullptr) {
                continue;
            }
            // A sensor on now counts unless an earlier step switched it off.
            const auto stillOn = [&](const Location& at, const SensorKey& sensor) {
                const auto it = _streaming.find(streamKey(boardIndex(hw), at, sensor));
                return it == _streaming.end() || it->second;
            };
            for (const SeriesKey& series : seriesOn(*hw.board)) {
                any = any || stillOn(series.location, series.sensor);
            }
        }
        if (!any) {
            problem(
                QStringLiteral("no sensor streams when this step runs, so the file would have "
                               "no sensor columns; switch a sensor on in an earlier step"));
        }
    }

    [[nodiscard]] std::size_t boardIndex(const Hardware& hw) const {
        // Works by address, so hw must be an element of _hardware itself; a copy would give a
        // meaningless index. That is why the loop above takes its entries by reference.
        return static_cast<std::size_t>(&hw - _hardware.data());
    }

    static QString streamKey(std::size_t board, const Location& at,
                             const std::optional<SensorKey>& sensor) {
        // Joins the board's index, the place and the sensor's name, so the same sensor on two
        // boards or at two places stays apart. Each reader and writer of _streaming builds its key
        // here.
        return QStringLiteral("%1|%2|%3")
            .arg(board)
            .arg(at.text(), sensor ? sensorName(*sensor) : QString());
    }

    const Protocol& _protocol;
    // Read by findBoards() only, which checkOne() does not call, so null is allowed there.
    const DeviceModel* _model;
    CheckResult& _result;
    std::vector<Hardware> _hardware;
    QSet<QString> _told;
    // Goes into the problem as its own field, while _label becomes part of the text.
    QString _step;
    QString _label;
    // What the protocol did so far, in file order: sensor streams and socket types.
    std::map<QString, bool> _streaming;
    // An empty value means that neither a step nor the board has been asked yet; needSocketType()
    // fills it on first use.
    std::map<std::pair<std::size_t, QString>, std::optional<ValveDriverType>> _socketTypes;
};

}  // namespace

// Writes the default safe state as ordinary switch-off actions, the same form a protocol's own
// safeState has. The board's index is passed in because the actions refer to a position in the
// protocol's list.
std::vector<SetAction> defaultSafeState(std::size_t boardIndex, const Board& board) {
    std::vector<SetAction> actions;
    for (const SafeSwitch& which : safeState(board)) {
        SetAction action;
        switch (which.kind) {
            case SafeSwitch::Kind::pump:
                action.operation = Operation::switchPump;
                break;
            case SafeSwitch::Kind::control:
                action.operation = Operation::switchControl;
                break;
            case SafeSwitch::Kind::flowControl:
                action.operation = Operation::switchFlowControl;
                break;
        }
        action.board = boardIndex;
        action.location = which.location;
        // Both the location and the index are copied, whatever the generation; an operation reads
        // the one that applies to its board.
        action.index = which.channel;
        action.on = false;
        actions.push_back(std::move(action));
    }
    return actions;
}

CheckResult checkProtocol(const Protocol& protocol, const DeviceModel& model) {
    CheckResult result;
    Checker(protocol, &model, result).run();
    return result;
}

// Returns an empty list when nothing was found. The tests for info, facet and components must come
// before checkOne(), which dereferences all three.
std::vector<QString> checkAction(const SetAction& action, Board& board) {
    const DeviceInfo* info = board.info();
    const bool facet =
        info != nullptr && (info->isGen3() ? board.gen3() != nullptr : board.gen2() != nullptr);
    const bool hardware = info != nullptr && (info->isGen3() ? info->componentsOverview.has_value()
                                                             : info->components.has_value());
    if (!facet || !hardware) {
        return {QStringLiteral("the board has not reported its hardware yet")};
    }
    // Checker needs a protocol to refer to, but checkOne() never reads it, so one empty object
    // serves all calls.
    static const Protocol none;
    CheckResult result;
    Checker(none, nullptr, result).checkOne(board, action);
    std::vector<QString> problems;
    for (CheckProblem& problem : result.problems) {
        // Only the text is kept, as a lone action has no step number.
        problems.push_back(std::move(problem.text));
    }
    return problems;
}

}  // namespace pravik::protocol
