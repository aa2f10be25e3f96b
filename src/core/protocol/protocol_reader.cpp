/*
 * Turns the JSON text of a protocol into a Protocol or a list of errors, and reads single set and
 * wait-until actions through the same Reader. Text passes a nesting check, then the JSON parser,
 * then Reader, which takes format, boards, safe state and steps in that order. Errors gather in
 * the result's own list as the walk goes on, so one pass can report several, and a non-empty list
 * means no protocol is returned. For nested repeats, readSteps, readStep, readKind and readRepeat
 * call each other and pass along a count of planned steps.
 */
#include "protocol/protocol_reader.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/small_file.h"
#include "protocol/operations.h"
#include "protocol/reader.h"
#include "util/text.h"

namespace pravik::protocol {

namespace {

// Sets step.kind itself, because one "logging" step becomes either of two kinds.
void readLogging(Fields& fields, Step& step) {
    static constexpr std::array kActions{"start", "stop"};
    const auto action = fields.choice("action", true, kActions);
    // The choice comes back as an index into kActions, so 1 is "stop". An empty optional compares
    // unequal and falls through to the start branch, where it is caught.
    if (action == std::size_t{1}) {
        step.kind = StepKind::loggingStop;
        return;
    }
    step.kind = StepKind::loggingStart;
    if (!action) {
        return;
    }
    step.loggingStart.path = fields.text("path", true, 4096).value_or(QString());
    // Without a period the log uses 1 second; the accepted range is 1 second to 86400, one day.
    step.loggingStart.periodSeconds = fields.whole("period", false, 1, 86400).value_or(1);
}

void readPrompt(Fields& fields, Prompt& prompt) {
    prompt.text = fields.text("text", true, kMaxTextLength).value_or(QString());
    prompt.timeout = fields.seconds("timeout", false, Millis{0});
    static constexpr std::array kActions{"continue", "abort"};
    // The body runs only when "onTimeout" gave a valid choice; otherwise prompt.onTimeout keeps
    // its default. Index 0 is "continue", so the order of kActions matters here.
    if (const auto action = fields.choice("onTimeout", false, kActions)) {
        prompt.onTimeout = *action == 0 ? TimeoutAction::continueRun : TimeoutAction::abort;
        if (!prompt.timeout) {
            fields.fail("onTimeout", QStringLiteral("\"onTimeout\" needs a \"timeout\""));
        }
    }
}

// The members another caller hands in for one step, without the "board" the caller names
// itself; none, with why, when they are no object.
std::optional<Json> loneStep(const Json& members, std::vector<ReadError>& errors) {
    if (!members.is_object()) {
        errors.push_back(
            {{},
             {},
             QStringLiteral("the members must be an object, not %1").arg(typeName(members))});
        return std::nullopt;
    }
    // Works on a copy, since the caller's members are const. Erasing "board" does nothing when it
    // is absent, so callers may pass it or leave it out.
    Json step = members;
    step.erase("board");
    return step;
}

}  // namespace

// Returns a protocol only if the whole walk added no error. A wrong root type or format ends the
// walk at once, as nothing after it could be judged by this format's rules; later problems are
// collected and the walk goes on.
std::optional<Protocol> Reader::read(const Json& root) {
    Context top{&_errors, {}, {}};
    if (!root.is_object()) {
        top.fail({},
                 QStringLiteral("the file must hold a JSON object, not %1").arg(typeName(root)));
        return std::nullopt;
    }
    Fields fields(root, top);
    Protocol protocol;
    const Json* format = fields.require("format");
    if (format == nullptr) {
        return std::nullopt;
    }
    // The type test must come first: get would throw on a string. A number written with a
    // fraction, such as 1.0, is not an integer to the parser and is refused too.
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
    // Set after the boards are read and before the safe state and steps, so that code reaching the
    // boards through _protocol finds the full list.
    _protocol = &protocol;
    if (const Json* safe = fields.find("safeState")) {
        readSafeState(*safe, fields, protocol);
    }
    if (const Json* steps = fields.require("steps")) {
        if (!steps->is_array()) {
            fields.wrongType("steps", "a list of steps", *steps);
        } else {
            // Counts the steps a run would execute, with repeats multiplied out, not the steps
            // written in the file.
            std::int64_t planned = 0;
            protocol.steps = readSteps(*steps, QString(), 1, planned);
        }
    }
    // Comes after the members have been asked for and before the error test, so that an error
    // added here still stops the protocol from being returned.
    fields.finish();
    if (!_errors.empty()) {
        return std::nullopt;
    }
    return protocol;
}

// Reads one action outside a protocol file by giving readInto a stand-alone Protocol with a single
// board of the given generation. The error list must be empty on entry, because any error in it
// drops the value; both callers pass the list of a fresh result.
template <typename Value>
std::optional<Value> Reader::readLone(const Json& members, Generation generation,
                                      void (Reader::*readInto)(Fields&, Value&)) {
    Protocol protocol;
    protocol.boards.push_back(BoardRef{QString(), std::nullopt, std::nullopt, generation});
    _protocol = &protocol;
    Fields fields(members, Context{&_errors, {}, {}});
    Value value;
    (this->*readInto)(fields, value);
    fields.finish();
    // The pointer refers to the local protocol above, so it is cleared before that goes out of
    // scope.
    _protocol = nullptr;
    if (!_errors.empty()) {
        return std::nullopt;
    }
    return value;
}

// A bad key or a value that is no object skips that entry and goes on with the next, so several
// bad boards are reported in one pass.
void Reader::readBoards(const Json& boards, Fields& fields, Protocol& protocol) {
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
            top.fail(QStringLiteral("boards"), QStringLiteral("board %1 must be an object, not %2")
                                                   .arg(quoted(alias), typeName(value)));
            continue;
        }
        Fields board(value, Context{&_errors, {}, QStringLiteral("Board ") + quoted(alias)});
        BoardRef ref;
        ref.alias = alias;
        ref.name = board.text("name", false, 200);
        ref.id = board.text("id", false, 200);
        // Tests whether the members are present, not whether they were read. A "name" of the wrong
        // type therefore doesn't also draw the complaint that a name or ID is missing.
        if (!board.has("name") && !board.has("id")) {
            board.fail("name", QStringLiteral("needs a \"name\" or an \"id\""));
        } else if (board.has("name") && board.has("id")) {
            board.fail("id", QStringLiteral("has both \"name\" and \"id\"; give one"));
        }
        if (const auto generation = board.whole("generation", true, 2, 3)) {
            ref.generation = *generation == 2 ? Generation::gen2 : Generation::gen3;
        }
        board.finish();
        // Added even when its members had errors. The list may then hold an incomplete board, but
        // the recorded errors keep the protocol from being returned.
        protocol.boards.push_back(std::move(ref));
    }
}

void Reader::readSafeState(const Json& safe, Fields& fields, Protocol& protocol) {
    if (!safe.is_array()) {
        fields.wrongType("safeState", "a list of set steps", safe);
        return;
    }
    std::vector<SetAction> actions;
    int n = 0;
    for (const Json& item : safe) {
        ++n;
        // Items 1 to 1000 are read; the 1001st adds one error and ends the loop, so a huge list
        // doesn't produce an error per item.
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
    // An empty list is assigned as well, so it counts as the protocol's own safe state, unlike a
    // missing "safeState", for which this method isn't called.
    protocol.safeState = std::move(actions);
}

// Reads one list of steps, at the top level or inside a repeat, adding to planned as it goes.
// Steps that fail are left out of the result.
std::vector<Step> Reader::readSteps(const Json& steps, const QString& prefix, int depth,
                                    std::int64_t& planned) {
    std::vector<Step> out;
    int n = 0;
    for (const Json& item : steps) {
        // Failed items are counted too, so a number matches the position in the file: the second
        // item inside step 3 is "3.2" even if "3.1" was dropped.
        ++n;
        const QString number =
            prefix.isEmpty() ? QString::number(n) : prefix + QLatin1Char('.') + QString::number(n);
        if (auto step = readStep(item, number, depth, planned)) {
            out.push_back(std::move(*step));
        }
        // Tested after each item, so reading stops soon after the limit is passed instead of
        // walking the rest of the list.
        if (planned > kMaxPlannedSteps) {
            tooManySteps(stepContext(&_errors, number), QString());
            return out;
        }
    }
    return out;
}

// Returns nothing if the step added any error, including one from finish.
std::optional<Step> Reader::readStep(const Json& item, const QString& number, int depth,
                                     std::int64_t& planned) {
    const Context context = stepContext(&_errors, number);
    if (!item.is_object()) {
        context.fail({}, QStringLiteral("a step must be an object, not %1").arg(typeName(item)));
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
    // Errors are compared by count because the list is shared by the whole walk: errors of earlier
    // steps must not make this one fail.
    const std::size_t errorsBefore = _errors.size();
    if (!readKind(*kind, fields, depth, planned, step)) {
        fields.finish();
        return std::nullopt;
    }
    fields.finish();
    // A repeat isn't counted itself, since readRepeat has already added its inner steps times its
    // repetitions. Other steps count as one even when they had errors.
    if (step.kind != StepKind::repeat) {
        ++planned;
    }
    if (_errors.size() != errorsBefore) {
        return std::nullopt;
    }
    return step;
}

// The case numbers are positions in kKinds in readStep, so the two must change together; the
// default case is "note", the last entry. False means the step can't be used, which only a repeat
// reports; other kinds leave their errors in the list for readStep to notice.
bool Reader::readKind(std::size_t kind, Fields& fields, int depth, std::int64_t& planned,
                      Step& step) {
    switch (kind) {
        case 0:
            step.kind = StepKind::set;
            readSet(fields, step.set);
            return true;
        case 1:
            step.kind = StepKind::ramp;
            readRamp(fields, step.ramp);
            return true;
        case 2:
            step.kind = StepKind::wait;
            step.wait.duration = fields.seconds("duration", true, Millis{0}).value_or(Millis{});
            return true;
        case 3:
            step.kind = StepKind::waitUntil;
            readWaitUntil(fields, step.waitUntil);
            return true;
        case 4:
            step.kind = StepKind::repeat;
            return readRepeat(fields, step.number, depth, planned, step.repeat);
        case 5:
            readLogging(fields, step);
            return true;
        case 6:
            step.kind = StepKind::prompt;
            readPrompt(fields, step.prompt);
            return true;
        default:
            step.kind = StepKind::note;
            step.note.text = fields.text("text", true, kMaxTextLength).value_or(QString());
            return true;
    }
}

bool Reader::readRepeat(Fields& fields, const QString& number, int depth, std::int64_t& planned,
                        Repeat& repeat) {
    // The top-level list has depth 1 and each repeat reads its steps one deeper. With a limit of
    // 2, a repeat inside a repeat passes and a third level fails.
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
    // Unlike the top-level list, a repeat's list may not be empty.
    if (!steps->is_array() || steps->empty()) {
        fields.wrongType("steps", "a list of at least one step", *steps);
        return false;
    }
    repeat.times = *times;
    // A count of its own is needed so that only this repeat's steps are multiplied. For 10 times a
    // set, a wait and a 5-times repeat of one set, inner is 1 + 1 + 5 = 7 and planned grows by 70.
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

// Reports the limit once per Reader. When a repeat passes it, the readSteps loop around that
// repeat sees the same total and would otherwise add the same error again.
void Reader::tooManySteps(const Context& context, const QString& member) {
    if (!_tooManySteps) {
        _tooManySteps = true;
        context.fail(
            member,
            QStringLiteral("the protocol would run more than %1 steps").arg(kMaxPlannedSteps));
    }
}

// Depth is bounded before the parser sees the text: the parser's own per-value callback would do
// it too, but makes a list of many objects cost quadratic time.
bool nestsDeeperThan(const QByteArray& text, int limit) {
    // Brackets inside strings don't count, and a backslash hides the next character, so in "a\"["
    // the escaped quote doesn't end the string and the bracket is ignored. With a limit of 2,
    // [[1]] passes and a third open bracket returns true. Unmatched closing brackets can push
    // depth below zero, which does no harm: the parser refuses such text.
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

// The nesting check must run before the parse, and an error from either step returns alone,
// without a walk.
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
                // Skips the two characters of "] ", so "[tag] message" becomes "message". Text
                // without that ending is kept whole.
                what = what.mid(end + 2);
            }
        }
        result.errors.push_back({{}, {}, QStringLiteral("not a JSON file: %1").arg(what)});
        return result;
    }
    // The reader is handed result.errors itself, so what it finds lands directly in the result.
    Reader reader(result.errors);
    result.protocol = reader.read(root);
    if (!result.errors.empty()) {
        result.protocol.reset();
    }
    return result;
}

// The operation comes from the caller and is written over any "operation" in members, so readSet
// sees the same shape as a set step in a file. If members is no object, action stays empty and
// errors says why.
SetActionRead readSetAction(Operation operation, const Json& members, Generation generation) {
    SetActionRead result;
    if (std::optional<Json> step = loneStep(members, result.errors)) {
        (*step)["operation"] = operationName(operation);
        result.action = Reader(result.errors).readLone(*step, generation, &Reader::readSet);
    }
    return result;
}

// Works like readSetAction, but has no member to fill in, so the copy can stay const.
WaitUntilRead readWaitUntil(const Json& members, Generation generation) {
    WaitUntilRead result;
    if (const std::optional<Json> step = loneStep(members, result.errors)) {
        result.wait = Reader(result.errors).readLone(*step, generation, &Reader::readWaitUntil);
    }
    return result;
}

ReadResult readProtocolFile(const QString& path) {
    SmallFileRead read =
        readSmallRegularFile(path, kMaxProtocolFileBytes, QStringLiteral("a protocol file"));
    // A file that can't be read yields a result with the reader's message as its single error, so
    // callers handle it like a faulty protocol.
    if (!read.bytes) {
        ReadResult result;
        result.errors.push_back({{}, {}, read.error});
        return result;
    }
    return readProtocol(*read.bytes);
}

}  // namespace pravik::protocol
