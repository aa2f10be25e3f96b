#include "protocol/protocol_reader.h"

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "board/board.h"
#include "board/limits.h"
#include "platform/small_file.h"
#include "protocol/operations.h"
#include "protocol/read_fields.h"
#include "util/text.h"

namespace pravik::protocol {

namespace {

// Generous bounds for values whose real limits depend on the board and its sensor; they keep
// absurd numbers out of the arithmetic.
constexpr double kMaxMagnitude = 1e9;
constexpr qsizetype kMaxLocationLength = 16;
// Never faster than a board takes commands.
constexpr Millis kMinRampPeriod = Board::kCommandPause;

QString operationNames(Generation generation, bool rampOnly) {
    QStringList names;
    for (const OperationRow& row : operations()) {
        if (row.offeredOn(generation) && (!rampOnly || row.ramps)) {
            names << QString::fromLatin1(row.name);
        }
    }
    return names.join(QStringLiteral(", "));
}

bool isLocationText(const QString& text) {
    if (text.size() > kMaxLocationLength) {
        return false;
    }
    for (const QChar c : text) {
        if (!(c.isDigit() || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))) {
            return false;
        }
    }
    return true;
}

class Reader {
  public:
    explicit Reader(std::vector<ReadError>& errors) : _errors(errors) {}

    std::optional<Protocol> read(const Json& root) {
        Context top{&_errors, {}, {}};
        if (!root.is_object()) {
            top.fail(
                {}, QStringLiteral("the file must hold a JSON object, not %1").arg(typeName(root)));
            return std::nullopt;
        }
        Fields fields(root, top);
        Protocol protocol;
        const Json* format = fields.require("format");
        if (format == nullptr) {
            return std::nullopt;
        }
        if (!format->is_number_integer() || format->get<std::int64_t>() != kFormatVersion) {
            fields.fail("format", QStringLiteral("\"format\" %1 is not a format this program "
                                                 "reads (it reads %2)")
                                      .arg(shown(*format))
                                      .arg(kFormatVersion));
            return std::nullopt;
        }
        protocol.name = fields.text("name", false, 200, true).value_or(QString());
        if (const Json* boards = fields.require("boards")) {
            readBoards(*boards, fields, protocol);
        }
        _protocol = &protocol;
        if (const Json* safe = fields.find("safeState")) {
            if (!safe->is_array()) {
                fields.wrongType("safeState", "a list of set steps", *safe);
            } else {
                std::vector<SetAction> actions;
                int n = 0;
                for (const Json& item : *safe) {
                    ++n;
                    if (n > 1000) {
                        fields.fail("safeState", QStringLiteral("\"safeState\" has more than "
                                                                "1000 steps"));
                        break;
                    }
                    Context context{&_errors, QStringLiteral("safe state %1").arg(n),
                                    QStringLiteral("Safe state step %1").arg(n)};
                    if (auto action = readSafeAction(item, context)) {
                        actions.push_back(std::move(*action));
                    }
                }
                protocol.safeState = std::move(actions);
            }
        }
        if (const Json* steps = fields.require("steps")) {
            if (!steps->is_array()) {
                fields.wrongType("steps", "a list of steps", *steps);
            } else {
                std::int64_t planned = 0;
                protocol.steps = readSteps(*steps, QString(), 1, planned);
            }
        }
        fields.finish();
        if (!_errors.empty()) {
            return std::nullopt;
        }
        return protocol;
    }

    // The members of one set step on their own, for a board of the given generation; members
    // holds "operation" and no "board".
    std::optional<SetAction> readLoneSet(const Json& members, Generation generation) {
        Protocol protocol;
        protocol.boards.push_back(BoardRef{QString(), std::nullopt, std::nullopt, generation});
        _protocol = &protocol;
        Fields fields(members, Context{&_errors, {}, {}});
        SetAction action;
        readSet(fields, action);
        fields.finish();
        _protocol = nullptr;
        if (!_errors.empty()) {
            return std::nullopt;
        }
        return action;
    }

    std::optional<WaitUntil> readLoneWaitUntil(const Json& members, Generation generation) {
        Protocol protocol;
        protocol.boards.push_back(BoardRef{QString(), std::nullopt, std::nullopt, generation});
        _protocol = &protocol;
        Fields fields(members, Context{&_errors, {}, {}});
        WaitUntil wait;
        readWaitUntil(fields, wait);
        fields.finish();
        _protocol = nullptr;
        if (!_errors.empty()) {
            return std::nullopt;
        }
        return wait;
    }

  private:
    void readBoards(const Json& boards, Fields& fields, Protocol& protocol) {
        if (!boards.is_object() || boards.empty()) {
            fields.fail("boards", QStringLiteral("\"boards\" must be an object that names at "
                                                 "least one board"));
            return;
        }
        if (boards.size() > 64) {
            fields.fail("boards", QStringLiteral("\"boards\" names more than 64 boards"));
            return;
        }
        for (const auto& [key, value] : boards.items()) {
            const QString alias = fromUtf8(key);
            Context top{&_errors, {}, {}};
            if (alias.isEmpty() || alias.size() > 64) {
                top.fail(QStringLiteral("boards"),
                         QStringLiteral("a board's key in \"boards\" must be 1 to 64 characters"));
                continue;
            }
            if (!value.is_object()) {
                top.fail(QStringLiteral("boards"),
                         QStringLiteral("board %1 must be an object, not %2")
                             .arg(quoted(alias), typeName(value)));
                continue;
            }
            Fields board(value, Context{&_errors, {}, QStringLiteral("Board ") + quoted(alias)});
            BoardRef ref;
            ref.alias = alias;
            ref.name = board.text("name", false, 200);
            ref.id = board.text("id", false, 200);
            if (!board.has("name") && !board.has("id")) {
                board.fail("name", QStringLiteral("needs a \"name\" or an \"id\""));
            } else if (board.has("name") && board.has("id")) {
                board.fail("id", QStringLiteral("has both \"name\" and \"id\"; give one"));
            }
            if (const auto generation = board.whole("generation", true, 2, 3)) {
                ref.generation = *generation == 2 ? Generation::gen2 : Generation::gen3;
            }
            board.finish();
            protocol.boards.push_back(std::move(ref));
        }
    }

    std::vector<Step> readSteps(const Json& steps, const QString& prefix, int depth,
                                std::int64_t& planned) {
        std::vector<Step> out;
        int n = 0;
        for (const Json& item : steps) {
            ++n;
            const QString number = prefix.isEmpty()
                                       ? QString::number(n)
                                       : prefix + QLatin1Char('.') + QString::number(n);
            if (auto step = readStep(item, number, depth, planned)) {
                out.push_back(std::move(*step));
            }
            if (planned > kMaxPlannedSteps) {
                tooManySteps(stepContext(&_errors, number), QString());
                return out;
            }
        }
        return out;
    }

    std::optional<Step> readStep(const Json& item, const QString& number, int depth,
                                 std::int64_t& planned) {
        const Context context = stepContext(&_errors, number);
        if (!item.is_object()) {
            context.fail({},
                         QStringLiteral("a step must be an object, not %1").arg(typeName(item)));
            return std::nullopt;
        }
        static constexpr std::array kKinds{"set",    "ramp",    "wait",   "waitUntil",
                                           "repeat", "logging", "prompt", "note"};
        Fields fields(item, context);
        const auto kind = fields.choice("step", true, kKinds);
        if (!kind) {
            return std::nullopt;
        }
        Step step;
        step.number = number;
        const std::size_t errorsBefore = _errors.size();
        switch (*kind) {
            case 0:
                step.kind = StepKind::set;
                readSet(fields, step.set);
                break;
            case 1:
                step.kind = StepKind::ramp;
                readRamp(fields, step.ramp);
                break;
            case 2:
                step.kind = StepKind::wait;
                step.wait.duration = fields.seconds("duration", true, Millis{0}).value_or(Millis{});
                break;
            case 3:
                step.kind = StepKind::waitUntil;
                readWaitUntil(fields, step.waitUntil);
                break;
            case 4:
                step.kind = StepKind::repeat;
                if (!readRepeat(fields, number, depth, planned, step.repeat)) {
                    fields.finish();
                    return std::nullopt;
                }
                break;
            case 5:
                readLogging(fields, step);
                break;
            case 6:
                step.kind = StepKind::prompt;
                readPrompt(fields, step.prompt);
                break;
            default:
                step.kind = StepKind::note;
                step.note.text = fields.text("text", true, kMaxTextLength).value_or(QString());
                break;
        }
        fields.finish();
        if (step.kind != StepKind::repeat) {
            ++planned;
        }
        if (_errors.size() != errorsBefore) {
            return std::nullopt;
        }
        return step;
    }

    std::optional<std::size_t> boardOf(Fields& fields) {
        const Json* value = fields.find("board");
        if (value == nullptr) {
            if (_protocol->boards.size() == 1) {
                return 0;
            }
            fields.fail("board", _protocol->boards.empty()
                                     ? QStringLiteral("\"board\" names no board of \"boards\"")
                                     : QStringLiteral("\"board\" is missing (the protocol names "
                                                      "more than one board)"));
            return std::nullopt;
        }
        if (!value->is_string()) {
            fields.wrongType("board", "a text", *value);
            return std::nullopt;
        }
        const QString alias = fromUtf8(value->get_ref<const std::string&>());
        for (std::size_t i = 0; i < _protocol->boards.size(); ++i) {
            if (_protocol->boards[i].alias == alias) {
                return i;
            }
        }
        fields.fail("board",
                    QStringLiteral("\"board\" %1 is not one of \"boards\"").arg(quoted(alias)));
        return std::nullopt;
    }

    // The operation and the members that address its place; false when the rest cannot be read.
    bool readTarget(Fields& fields, SetAction& action, bool ramp) {
        const auto board = boardOf(fields);
        const std::optional<QString> name = fields.text("operation", true, 64);
        if (!board || !name) {
            fields.takeAll();
            return false;
        }
        action.board = *board;
        const Generation generation = _protocol->boards[*board].generation;
        const bool gen2 = generation == Generation::gen2;
        const OperationRow* found = operationRow(*name, generation);
        if (found != nullptr && ramp && !found->ramps) {
            found = nullptr;
        }
        if (found == nullptr) {
            fields.fail("operation",
                        QStringLiteral("\"operation\" %1 is not one a generation-%2 board %3: %4")
                            .arg(quoted(*name), gen2 ? QStringLiteral("2") : QStringLiteral("3"),
                                 ramp ? QStringLiteral("ramps") : QStringLiteral("offers"),
                                 operationNames(generation, ramp)));
            fields.takeAll();
            return false;
        }
        action.operation = found->operation;
        if (!gen2) {
            const auto location = fields.text("location", true, kMaxLocationLength, true);
            if (location && !isLocationText(*location)) {
                fields.fail("location", QStringLiteral("\"location\" %1 is not a place on a "
                                                       "board (\"P1\", \"SC11P\", \"SW11\")")
                                            .arg(quoted(*location)));
            } else if (location) {
                action.location = Location(*location);
            }
        } else if (found->address != Address::none) {
            action.index =
                fields.whole(addressName(found->address), true, 1, addressCount(found->address))
                    .value_or(1) -
                1;
        }
        return true;
    }

    std::optional<SensorKey> sensorOf(Fields& fields, Generation generation) {
        const auto name = fields.text("sensor", true, 64);
        if (!name) {
            return std::nullopt;
        }
        if (generation == Generation::gen2) {
            if (const auto sensor = gen2SensorFromName(*name)) {
                return SensorKey{*sensor};
            }
            QStringList names;
            for (const auto& kind : gen2SensorKinds()) {
                names << QString::fromUtf8(kind.name);
            }
            fields.fail("sensor", QStringLiteral("\"sensor\" %1 is not one of %2")
                                      .arg(quoted(*name), names.join(QStringLiteral(", "))));
            return std::nullopt;
        }
        if (const Gen3SensorKind* kind = gen3SensorKindByName(*name)) {
            return SensorKey{kind->type};
        }
        QStringList names;
        for (const auto& kind : gen3SensorKinds()) {
            names << QString::fromUtf8(kind.name);
        }
        fields.fail("sensor", QStringLiteral("\"sensor\" %1 is not one of %2")
                                  .arg(quoted(*name), names.join(QStringLiteral(", "))));
        return std::nullopt;
    }

    void readSet(Fields& fields, SetAction& action) {
        if (!readTarget(fields, action, false)) {
            return;
        }
        const Generation generation = _protocol->boards[action.board].generation;
        for (const ValueMember& member : operationRow(action.operation).members) {
            readMember(fields, member, generation, action);
        }
    }

    void readMember(Fields& fields, const ValueMember& member, Generation generation,
                    SetAction& action) {
        switch (member.kind) {
            case ValueKind::number:
                store(member.slot, fields.number(member.name, true, member.low, member.high),
                      action);
                return;
            case ValueKind::whole:
                store(member.slot,
                      fields.whole(member.name, true, static_cast<int>(member.low),
                                   static_cast<int>(member.high)),
                      action);
                return;
            case ValueKind::flag:
                action.on = fields.boolean(member.name, true).value_or(false);
                return;
            case ValueKind::choice:
                if (const auto chosen = fields.choice(member.name, true, member.choices)) {
                    choose(member.slot, *chosen, action);
                }
                return;
            case ValueKind::sensor:
                action.sensor = sensorOf(fields, generation);
                return;
        }
    }

    template <typename Number>
    static void store(Slot slot, std::optional<Number> value, SetAction& action) {
        const double number = static_cast<double>(value.value_or(0));
        switch (slot) {
            case Slot::kp:
                action.kp = number;
                return;
            case Slot::ki:
                action.ki = number;
                return;
            case Slot::kd:
                action.kd = number;
                return;
            default:
                action.number = number;
                return;
        }
    }

    // A choice's position in its list is the value's position among its enumerators.
    static void choose(Slot slot, std::size_t chosen, SetAction& action) {
        switch (slot) {
            case Slot::shape:
                action.shape = static_cast<SignalShape>(chosen);
                return;
            case Slot::controlType:
                action.controlType = static_cast<ControlType>(chosen);
                return;
            case Slot::valveType:
                action.valveType =
                    chosen == 0 ? ValveDriverType::monostable : ValveDriverType::bistable;
                return;
            case Slot::valve:
                action.valve = chosen == 0 ? SocketValve::a : SocketValve::b;
                return;
            case Slot::term: {
                constexpr GainTerm kTerms[] = {GainTerm::proportional, GainTerm::integral,
                                               GainTerm::derivative};
                action.term = kTerms[chosen];
                return;
            }
            default:
                return;
        }
    }

    std::optional<SetAction> readSafeAction(const Json& item, const Context& context) {
        if (!item.is_object()) {
            context.fail({},
                         QStringLiteral("a step must be an object, not %1").arg(typeName(item)));
            return std::nullopt;
        }
        Fields fields(item, context);
        static constexpr std::array kSetOnly{"set"};
        const std::size_t before = _errors.size();
        const auto kind = fields.choice("step", true, kSetOnly);
        SetAction action;
        if (kind) {
            readSet(fields, action);
        }
        fields.finish();
        if (_errors.size() != before) {
            return std::nullopt;
        }
        return action;
    }

    void readRamp(Fields& fields, Ramp& ramp) {
        if (!readTarget(fields, ramp.action, true)) {
            return;
        }
        // A ramp moves the operation's first member, within what a file may hold of it.
        const ValueMember& moved = operationRow(ramp.action.operation).members.front();
        const double low = moved.low;
        const double high = moved.high;
        ramp.from = fields.number("from", true, low, high).value_or(0);
        ramp.to = fields.number("to", true, low, high).value_or(0);
        ramp.duration = fields.seconds("duration", true, Millis{0}).value_or(Millis{});
        // Never faster than a board takes commands.
        ramp.period = fields.seconds("period", false, kMinRampPeriod).value_or(kMinRampPeriod);
    }

    void readWaitUntil(Fields& fields, WaitUntil& wait) {
        const auto board = boardOf(fields);
        if (!board) {
            fields.takeAll();
            return;
        }
        wait.board = *board;
        const Generation generation = _protocol->boards[*board].generation;
        if (generation == Generation::gen3) {
            const auto location = fields.text("location", true, kMaxLocationLength, true);
            if (location && !isLocationText(*location)) {
                fields.fail("location", QStringLiteral("\"location\" %1 is not a place on a "
                                                       "board (\"\", \"SC11\", \"SE11\")")
                                            .arg(quoted(*location)));
            } else if (location) {
                wait.location = Location(*location);
            }
        }
        if (const auto sensor = sensorOf(fields, generation)) {
            wait.sensor = *sensor;
        }
        const bool above = fields.has("above");
        const bool below = fields.has("below");
        const bool within = fields.has("within");
        if (int(above) + int(below) + int(within) != 1) {
            fields.fail(above || below || within ? "within" : "above",
                        QStringLiteral("give exactly one condition: \"above\", \"below\" or "
                                       "\"within\""));
            (void)fields.find("above");
            (void)fields.find("below");
            (void)fields.find("within");
        } else if (above) {
            wait.comparison = Comparison::above;
            wait.low = fields.number("above", true, -kMaxMagnitude, kMaxMagnitude).value_or(0);
        } else if (below) {
            wait.comparison = Comparison::below;
            wait.high = fields.number("below", true, -kMaxMagnitude, kMaxMagnitude).value_or(0);
        } else {
            wait.comparison = Comparison::within;
            const Json* band = fields.find("within");
            if (!band->is_array() || band->size() != 2 || !(*band)[0].is_number() ||
                !(*band)[1].is_number()) {
                fields.wrongType("within", "a list of two numbers [low, high]", *band);
            } else {
                wait.low = (*band)[0].get<double>();
                wait.high = (*band)[1].get<double>();
                if (!(std::isfinite(wait.low) && std::isfinite(wait.high) &&
                      std::fabs(wait.low) <= kMaxMagnitude &&
                      std::fabs(wait.high) <= kMaxMagnitude && wait.low <= wait.high)) {
                    fields.outOfRange("within", *band,
                                      QStringLiteral("low up to high, each within ±1e9"));
                }
            }
        }
        wait.hold = fields.seconds("hold", false, Millis{0}).value_or(Millis{0});
        wait.timeout = fields.seconds("timeout", false, Millis{0});
        static constexpr std::array kActions{"continue", "abort", "pause"};
        if (const auto action = fields.choice("onTimeout", false, kActions)) {
            wait.onTimeout = static_cast<TimeoutAction>(*action);
            if (!wait.timeout) {
                fields.fail("onTimeout", QStringLiteral("\"onTimeout\" needs a \"timeout\""));
            }
        }
    }

    bool readRepeat(Fields& fields, const QString& number, int depth, std::int64_t& planned,
                    Repeat& repeat) {
        if (depth > kMaxRepeatDepth) {
            fields.fail("steps",
                        QStringLiteral("repeats nest deeper than %1 levels").arg(kMaxRepeatDepth));
            (void)fields.find("steps");
            (void)fields.find("times");
            return false;
        }
        const auto times = fields.whole("times", true, 1, kMaxRepeatTimes);
        const Json* steps = fields.require("steps");
        if (!times || steps == nullptr) {
            return false;
        }
        if (!steps->is_array() || steps->empty()) {
            fields.wrongType("steps", "a list of at least one step", *steps);
            return false;
        }
        repeat.times = *times;
        std::int64_t inner = 0;
        const std::size_t before = _errors.size();
        repeat.steps = readSteps(*steps, number, depth + 1, inner);
        if (_errors.size() != before) {
            return false;
        }
        // inner is at most kMaxPlannedSteps + 1 here, times at most kMaxRepeatTimes: no overflow.
        planned += inner * repeat.times;
        if (planned > kMaxPlannedSteps) {
            tooManySteps(fields.context(), QStringLiteral("times"));
            return false;
        }
        return true;
    }

    void readLogging(Fields& fields, Step& step) {
        static constexpr std::array kActions{"start", "stop"};
        const auto action = fields.choice("action", true, kActions);
        if (action == std::size_t{1}) {
            step.kind = StepKind::loggingStop;
            return;
        }
        step.kind = StepKind::loggingStart;
        if (!action) {
            return;
        }
        step.loggingStart.path = fields.text("path", true, 4096).value_or(QString());
        step.loggingStart.periodSeconds = fields.whole("period", false, 1, 86400).value_or(1);
    }

    void readPrompt(Fields& fields, Prompt& prompt) {
        prompt.text = fields.text("text", true, kMaxTextLength).value_or(QString());
        prompt.timeout = fields.seconds("timeout", false, Millis{0});
        static constexpr std::array kActions{"continue", "abort"};
        if (const auto action = fields.choice("onTimeout", false, kActions)) {
            prompt.onTimeout = *action == 0 ? TimeoutAction::continueRun : TimeoutAction::abort;
            if (!prompt.timeout) {
                fields.fail("onTimeout", QStringLiteral("\"onTimeout\" needs a \"timeout\""));
            }
        }
    }

    // Said once, at the step where the count passed the limit.
    void tooManySteps(const Context& context, const QString& member) {
        if (!_tooManySteps) {
            _tooManySteps = true;
            context.fail(
                member,
                QStringLiteral("the protocol would run more than %1 steps").arg(kMaxPlannedSteps));
        }
    }

    std::vector<ReadError>& _errors;
    Protocol* _protocol = nullptr;
    bool _tooManySteps = false;
};

}  // namespace

// Depth is bounded before the parser sees the text: the parser's own per-value callback would do
// it too, but makes a list of many objects cost quadratic time.
bool nestsDeeperThan(const QByteArray& text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

ReadResult readProtocol(const QByteArray& text) {
    ReadResult result;
    if (nestsDeeperThan(text, kMaxJsonDepth)) {
        result.errors.push_back({{},
                                 {},
                                 QStringLiteral("the file nests lists and objects deeper than %1 "
                                                "levels")
                                     .arg(kMaxJsonDepth)});
        return result;
    }
    Json root;
    try {
        root = Json::parse(text.constData(), text.constData() + text.size());
    } catch (const std::exception& e) {
        QString what = QString::fromUtf8(e.what());
        // nlohmann's messages start with an internal tag that means nothing to a user.
        if (what.startsWith(QLatin1Char('['))) {
            const qsizetype end = what.indexOf(QStringLiteral("] "));
            if (end >= 0) {
                what = what.mid(end + 2);
            }
        }
        result.errors.push_back({{}, {}, QStringLiteral("not a JSON file: %1").arg(what)});
        return result;
    }
    Reader reader(result.errors);
    result.protocol = reader.read(root);
    if (!result.errors.empty()) {
        result.protocol.reset();
    }
    return result;
}

SetActionRead readSetAction(Operation operation, const Json& members, Generation generation) {
    SetActionRead result;
    if (!members.is_object()) {
        result.errors.push_back(
            {{},
             {},
             QStringLiteral("the members must be an object, not %1").arg(typeName(members))});
        return result;
    }
    Json step = members;
    step.erase("board");
    step["operation"] = operationName(operation);
    Reader reader(result.errors);
    result.action = reader.readLoneSet(step, generation);
    return result;
}

WaitUntilRead readWaitUntil(const Json& members, Generation generation) {
    WaitUntilRead result;
    if (!members.is_object()) {
        result.errors.push_back(
            {{},
             {},
             QStringLiteral("the members must be an object, not %1").arg(typeName(members))});
        return result;
    }
    Json step = members;
    step.erase("board");
    Reader reader(result.errors);
    result.wait = reader.readLoneWaitUntil(step, generation);
    return result;
}

ReadResult readProtocolFile(const QString& path) {
    SmallFileRead read =
        readSmallRegularFile(path, kMaxProtocolFileBytes, QStringLiteral("a protocol file"));
    if (!read.bytes) {
        ReadResult result;
        result.errors.push_back({{}, {}, read.error});
        return result;
    }
    return readProtocol(*read.bytes);
}

}  // namespace pravik::protocol
