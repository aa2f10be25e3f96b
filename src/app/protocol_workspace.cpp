/*
 * Holds the protocol being edited as a JSON document, together with its file path, a modified flag
 * and the last check's result. Steps are addressed by a path of zero-based indexes, one per
 * nesting level, and edits that take effect end in changed(), which sets the flag and tells
 * listeners. Checking and starting turn the document into text and pass it through the protocol
 * reader, so the runner works on a parsed protocol and not on the JSON. Creating, opening and
 * saving clear the flag and emit the same signal.
 */
#include "protocol_workspace.h"

#include <QFileInfo>
#include <QSaveFile>

#include <qcoro/qcorosignal.h>

#include "model/device_model.h"
#include "platform/prompter.h"
#include "platform/small_file.h"
#include "protocol/protocol_check.h"
#include "protocol/schedule.h"
#include "util/text.h"

namespace pravik::ui {

namespace {

// "steps" and "boards" are present from the start because stepList() and boardAlias() index them
// without asking first.
ProtocolWorkspace::Json emptyDocument() {
    ProtocolWorkspace::Json doc = ProtocolWorkspace::Json::object();
    doc["format"] = protocol::kFormatVersion;
    doc["name"] = "";
    doc["boards"] = ProtocolWorkspace::Json::object();
    doc["steps"] = ProtocolWorkspace::Json::array();
    return doc;
}

}  // namespace

// Turns the zero-based path into the one-based number people read: {0, 2} becomes "1.3", and an
// empty path an empty string.
QString stepNumber(const StepPath& path) {
    QStringList parts;
    for (const int index : path) {
        parts << QString::number(index + 1);
    }
    return parts.join(QLatin1Char('.'));
}

ProtocolWorkspace::ProtocolWorkspace(DeviceModel& model, QObject* parent)
    : QObject(parent), _model(model), _runner(model), _document(emptyDocument()) {
    connect(&_runner, &protocol::ProtocolRunner::finished, this,
            [this](protocol::RunOutcome, const QString& message) { _lastRunMessage = message; });
}

ProtocolWorkspace::~ProtocolWorkspace() = default;

// The runner gets the same prompter. Without one, confirmCloseDuringRun() cannot ask and answers
// false while a protocol runs.
void ProtocolWorkspace::setPrompter(Prompter* prompter) {
    _prompter = prompter;
    _runner.setPrompter(prompter);
}

QString ProtocolWorkspace::title() const {
    const auto name = _document.find("name");
    // A document from a file may hold a name that is not a string, hence the type check before
    // get(). An empty name, as in a new document, falls through to the file name.
    if (name != _document.end() && name->is_string() && !name->get<std::string>().empty()) {
        return fromUtf8(name->get<std::string>());
    }
    if (!_path.isEmpty()) {
        return QFileInfo(_path).fileName();
    }
    return QStringLiteral("New protocol");
}

void ProtocolWorkspace::newDocument() {
    _document = emptyDocument();
    _lastCheck = {};
    _lastRunMessage.clear();
    _path.clear();
    _modified = false;
    emit documentChanged();
}

// Returns an empty string on success, otherwise the reason. The current document, path and flag
// are replaced only after the last check has passed, so a failed open leaves them as they were.
QString ProtocolWorkspace::open(const QString& path) {
    const SmallFileRead read = readSmallRegularFile(path, protocol::kMaxProtocolFileBytes,
                                                    QStringLiteral("a protocol file"));
    if (!read.bytes) {
        return read.error;
    }
    // Counted on the raw bytes, so a file nested too deeply is refused before a tree is built from
    // it.
    if (protocol::nestsDeeperThan(*read.bytes, protocol::kMaxJsonDepth)) {
        return QStringLiteral("the file nests lists and objects deeper than %1 levels")
            .arg(protocol::kMaxJsonDepth);
    }
    // The last argument turns exceptions off; malformed text then gives a discarded value, tested
    // below.
    Json parsed = Json::parse(read.bytes->constData(), read.bytes->constData() + read.bytes->size(),
                              nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return QStringLiteral("not a protocol file: it holds no JSON object");
    }
    // The page edits these lists in place; a file without them gets empty ones, which the
    // reader still names as missing only when they stay empty.
    if (!parsed.contains("steps") || !parsed["steps"].is_array()) {
        parsed["steps"] = Json::array();
    }
    if (!parsed.contains("boards") || !parsed["boards"].is_object()) {
        parsed["boards"] = Json::object();
    }
    _document = std::move(parsed);
    _lastCheck = {};
    _lastRunMessage.clear();
    _path = path;
    _modified = false;
    emit documentChanged();
    return {};
}

// QSaveFile writes to a temporary file and puts it in place on commit(), so a failure leaves an
// existing file intact. An earlier write error also makes commit() fail, which is why write() is
// not checked here.
QString ProtocolWorkspace::save(const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    const std::string text = _document.dump(2) + "\n";
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit()) {
        return file.errorString();
    }
    // The path is taken over only after the commit. The signal is needed although the content is
    // the same, since title() and the modified flag may now differ.
    _path = path;
    _modified = false;
    emit documentChanged();
    return {};
}

// Finds the list that holds the children of the given parent: {} gives the top list, {1} the
// "steps" of the second step. Null when an index is out of range or a step on the way has no such
// list.
const ProtocolWorkspace::Json* ProtocolWorkspace::stepList(const StepPath& parent) const {
    // The const operator[] requires the key to exist; emptyDocument() and open() see to that.
    const Json* list = &_document["steps"];
    for (const int index : parent) {
        if (!list->is_array() || index < 0 || index >= static_cast<int>(list->size())) {
            return nullptr;
        }
        const Json& step = (*list)[static_cast<std::size_t>(index)];
        if (!step.is_object() || !step.contains("steps")) {
            return nullptr;
        }
        list = &step["steps"];
    }
    // open() makes sure only of the top list, so a nested "steps" may still be something other
    // than an array.
    return list->is_array() ? list : nullptr;
}

ProtocolWorkspace::Json* ProtocolWorkspace::mutableList(const StepPath& parent) {
    // Reuses the const walk; the cast is sound because this method is not const and so the
    // document is not either.
    return const_cast<Json*>(stepList(parent));
}

// The pointer leads into the document and is good only until the next edit, since inserting or
// erasing can move the elements of an array.
const ProtocolWorkspace::Json* ProtocolWorkspace::step(const StepPath& path) const {
    if (path.empty()) {
        return nullptr;
    }
    const Json* list = stepList(StepPath(path.begin(), path.end() - 1));
    const int index = path.back();
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->size())) {
        return nullptr;
    }
    return &(*list)[static_cast<std::size_t>(index)];
}

// Replaces the whole step, nested steps included. A path that leads nowhere changes nothing and
// sends no signal.
void ProtocolWorkspace::replaceStep(const StepPath& path, Json value) {
    if (const Json* current = step(path)) {
        *const_cast<Json*>(current) = std::move(value);
        changed();
    }
}

void ProtocolWorkspace::insertStep(const StepPath& path, Json value) {
    if (path.empty()) {
        return;
    }
    Json* list = mutableList(StepPath(path.begin(), path.end() - 1));
    const int index = path.back();
    // An index equal to the size is allowed and appends: a list of three takes 0 to 3. A parent
    // without a "steps" list gives null, so this never creates one.
    if (list == nullptr || index < 0 || index > static_cast<int>(list->size())) {
        return;
    }
    list->insert(list->begin() + index, std::move(value));
    changed();
}

void ProtocolWorkspace::removeStep(const StepPath& path) {
    // A step found here proves that its list exists and the index is in range, so the list is used
    // unchecked below.
    if (step(path) == nullptr) {
        return;
    }
    Json* list = mutableList(StepPath(path.begin(), path.end() - 1));
    list->erase(list->begin() + path.back());
    changed();
}

// Moves within one list only and returns where the step is now, or the old path if it stays. From
// {2} by -1 gives {1}; from {0} by -1 the target is -1 and nothing happens.
StepPath ProtocolWorkspace::moveStep(const StepPath& path, int by) {
    if (step(path) == nullptr) {
        return path;
    }
    Json* list = mutableList(StepPath(path.begin(), path.end() - 1));
    const int to = path.back() + by;
    if (to < 0 || to >= static_cast<int>(list->size())) {
        return path;
    }
    // The two steps trade places; with a distance above one, those between them keep theirs.
    std::swap((*list)[static_cast<std::size_t>(path.back())],
              (*list)[static_cast<std::size_t>(to)]);
    StepPath moved = path;
    moved.back() = to;
    changed();
    return moved;
}

// Gives the key under which the document knows the board on this port, adding an entry if there is
// none. Calling it can therefore modify the document; a match does not. An unknown port gives an
// empty string.
QString ProtocolWorkspace::boardAlias(const QString& port) {
    const DeviceInfo* info = _model.deviceInfoFor(port);
    if (info == nullptr) {
        return {};
    }
    Json& boards = _document["boards"];
    const std::string name = info->customName.toStdString();
    const std::string id = info->deviceId.value_or(QString()).toStdString();
    for (auto it = boards.begin(); it != boards.end(); ++it) {
        const Json& entry = it.value();
        if (!entry.is_object()) {
            continue;
        }
        // An absent name or id reads as an empty string, so empty values are kept out of the
        // comparison; otherwise a nameless board would match any entry lacking a name.
        if ((!name.empty() && entry.value("name", std::string()) == name) ||
            (!id.empty() && entry.value("id", std::string()) == id)) {
            return fromUtf8(it.key());
        }
    }
    // A fresh key: the board's name in lower case without blanks, else "board".
    QString base = info->customName.toLower().remove(QLatin1Char(' '));
    if (base.isEmpty()) {
        base = QStringLiteral("board");
    }
    QString alias = base;
    // Counts up from 2 until the key is free: a board named "Left Pump" gets "leftpump", then
    // "leftpump2" if that is taken, then "leftpump3".
    for (int n = 2; boards.contains(alias.toStdString()); ++n) {
        alias = base + QString::number(n);
    }
    Json entry = Json::object();
    if (!name.empty()) {
        entry["name"] = name;
    } else {
        entry["id"] = id;
    }
    entry["generation"] = info->generation() == Generation::gen2 ? 2 : 3;
    boards[alias.toStdString()] = std::move(entry);
    changed();
    return alias;
}

ProtocolCheck ProtocolWorkspace::check() {
    // A reference, so each early return leaves what was found so far in _lastCheck as well.
    ProtocolCheck& result = _lastCheck;
    result = {};
    const std::string text = _document.dump();
    const protocol::ReadResult read =
        protocol::readProtocol(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    for (const protocol::ReadError& error : read.errors) {
        result.problems.push_back({error.step, error.text});
    }
    // Without a parsed protocol there is nothing to hold against the boards, so only the reader's
    // errors are reported.
    if (!read.protocol) {
        return result;
    }
    result.readable = true;
    const protocol::CheckResult checked = protocol::checkProtocol(*read.protocol, _model);
    for (const protocol::CheckProblem& problem : checked.problems) {
        result.problems.push_back({problem.step, problem.text});
    }
    result.total = checked.total;
    result.shortest = checked.shortest;
    return result;
}

// Checks first and starts nothing if that fails or a run is under way; the check's result comes
// back either way.
ProtocolCheck ProtocolWorkspace::start() {
    ProtocolCheck result = check();
    if (!result.ok() || _runner.isRunning()) {
        return result;
    }
    // check() does not keep the protocol it parsed, so the same document is read again. The runner
    // takes this one over, and later edits of the document do not reach the run.
    const std::string text = _document.dump();
    auto read =
        protocol::readProtocol(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    const protocol::CheckResult started = _runner.start(std::move(*read.protocol));
    for (const protocol::CheckProblem& problem : started.problems) {
        result.problems.push_back({problem.step, problem.text});
    }
    // check() stored its result before the runner was asked, so it is stored again with the
    // runner's own problems added.
    _lastCheck = result;
    return result;
}

// Yields true when closing may go ahead: at once if nothing runs, otherwise after consent and the
// end of the run.
QCoro::Task<bool> ProtocolWorkspace::confirmCloseDuringRun() {
    if (!_runner.isRunning()) {
        co_return true;
    }
    bool confirmed = false;
    if (_prompter != nullptr) {
        PromptRequest question;
        question.title = QStringLiteral("Protocol running");
        question.text = QStringLiteral(
            "A protocol is running. Stop it, bring the boards to their safe state and close?");
        question.confirmLabel = QStringLiteral("Stop and close");
        question.destructive = true;
        confirmed = co_await _prompter->confirm(question);
    }
    if (!confirmed) {
        co_return false;
    }
    // The run may have ended while the question was open. Waiting for its finished signal then
    // would never return.
    if (_runner.isRunning()) {
        _runner.abort();
        // abort() may finish the run before it returns, with the signal already sent; only a run
        // still winding down is waited for.
        if (_runner.isRunning()) {
            co_await qCoro(&_runner, &protocol::ProtocolRunner::finished);
        }
    }
    co_return true;
}

// The flag is set before the signal, so listeners already see the document as modified.
void ProtocolWorkspace::changed() {
    _modified = true;
    emit documentChanged();
}

}  // namespace pravik::ui
