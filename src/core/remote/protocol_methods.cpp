/*
 * Lets a client check a protocol, run it, steer the run and ask how far it is. Checking and
 * running share one way of reading the protocol, from a file or from text in the request. Checking
 * needs only the model, while the other methods need the context's runner and fault without one.
 * The runner holds the state of the run, so nothing is kept here between calls.
 */
#include "remote/remote_handlers.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

#include "protocol/protocol_check.h"
#include "protocol/protocol_reader.h"
#include "protocol/protocol_runner.h"
#include "remote/remote_json.h"
#include "remote/remote_params.h"

namespace pravik::remote {

namespace {

protocol::ProtocolRunner& runnerOf(MethodContext& context) {
    if (context.runner == nullptr) {
        fault(code::unavailable, QStringLiteral("protocols are unavailable here"));
    }
    return *context.runner;
}

// "path" (a file) or "text" (the protocol itself), exactly one.
protocol::ReadResult protocolParam(const Json& params) {
    noOtherMembers(params, {"path", "text"});
    const bool hasPath = params.contains("path");
    // Equal means wrong: both present is true and true, both absent is false and false. Only one
    // of each passes.
    if (hasPath == params.contains("text")) {
        fault(code::invalidParams, QStringLiteral("give either \"path\" or \"text\""));
    }
    if (hasPath) {
        return protocol::readProtocolFile(*textParam(params, "path", true, 4096));
    }
    // The member must be known to exist, because looking up a missing key in a const Json is
    // undefined. The test above ensures it.
    const Json& text = params["text"];
    if (!text.is_string()) {
        fault(code::invalidParams, QStringLiteral("\"text\" must be a text"));
    }
    const std::string& bytes = text.get_ref<const std::string&>();
    // The size is passed along, so a zero byte inside the text does not cut it short.
    return protocol::readProtocol(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

Json texts(const std::vector<protocol::ReadError>& errors) {
    Json out = Json::array();
    for (const auto& error : errors) {
        out.push_back(utf8(error.text));
    }
    return out;
}

Json texts(const std::vector<protocol::CheckProblem>& problems) {
    Json out = Json::array();
    for (const auto& problem : problems) {
        out.push_back(utf8(problem.text));
    }
    return out;
}

// Expects an array of strings, as texts builds it; any other element would throw in get.
QString joined(const Json& list) {
    QStringList out;
    for (const Json& text : list) {
        out << QString::fromStdString(text.get<std::string>());
    }
    return out.join(QStringLiteral("; "));
}

void runningOnly(protocol::ProtocolRunner& runner) {
    if (!runner.isRunning()) {
        fault(code::refused, QStringLiteral("no protocol is running"));
    }
}

}  // namespace

// Faults in the protocol are this method's result, not an error reply: the client gets "ok": false
// with the lists. Only wrong params, such as giving both "path" and "text", end in a fault.
void checkProtocol(MethodContext& context, const Json& params, const Reply& reply) {
    const protocol::ReadResult read = protocolParam(params);
    Json out = Json::object();
    out["errors"] = texts(read.errors);
    out["problems"] = Json::array();
    // Stays null if the protocol could not be read, or if the check arrives at no total.
    out["total"] = nullptr;
    if (read.protocol) {
        const protocol::CheckResult check = protocol::checkProtocol(*read.protocol, context.model);
        out["problems"] = texts(check.problems);
        if (check.total) {
            out["total"] = seconds(*check.total);
        }
    }
    out["ok"] = out["errors"].empty() && out["problems"].empty();
    reply.result(out);
}

void runProtocol(MethodContext& context, const Json& params, const Reply& reply) {
    protocol::ProtocolRunner& runner = runnerOf(context);
    // The protocol is read before the runner is asked whether it is busy, so an unreadable one is
    // reported as such even during a run.
    protocol::ReadResult read = protocolParam(params);
    if (!read.protocol) {
        fault(code::invalidParams, joined(texts(read.errors)));
    }
    if (runner.isRunning()) {
        fault(code::refused, QStringLiteral("a protocol is running already"));
    }
    // The runner takes the protocol over, so read.protocol must not be used after this. Its check
    // result says whether the run began, and the log path is read only after that.
    const protocol::CheckResult check = runner.start(std::move(*read.protocol));
    if (!check.ok()) {
        fault(code::refused, joined(texts(check.problems)));
    }
    reply.result({{"runLog", utf8(runner.runLogPath())}});
}

namespace {

// Pausing, resuming and aborting ask the same: a run must be going, and the answer is true.
void actOnRun(MethodContext& context, const Json& params, const Reply& reply,
              const std::function<void(protocol::ProtocolRunner&)>& act) {
    noOtherMembers(params, {});
    protocol::ProtocolRunner& runner = runnerOf(context);
    runningOnly(runner);
    // Only a running protocol is required. Pausing one that is already paused still reaches the
    // runner, and the client is answered true.
    act(runner);
    reply.result(true);
}

}  // namespace

void pauseProtocol(MethodContext& context, const Json& params, const Reply& reply) {
    actOnRun(context, params, reply, [](protocol::ProtocolRunner& runner) { runner.pause(); });
}

void resumeProtocol(MethodContext& context, const Json& params, const Reply& reply) {
    actOnRun(context, params, reply, [](protocol::ProtocolRunner& runner) { runner.resume(); });
}

void abortProtocol(MethodContext& context, const Json& params, const Reply& reply) {
    actOnRun(context, params, reply, [](protocol::ProtocolRunner& runner) { runner.abort(); });
}

void protocolStatus(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {});
    // A runner is needed but not a run: with none going, the answer has "running": false and null
    // for step, elapsed and remaining.
    const protocol::ProtocolRunner& runner = runnerOf(context);
    Json out = Json::object();
    out["running"] = runner.isRunning();
    out["paused"] = runner.isPaused();
    out["step"] = nullptr;
    out["elapsed"] = nullptr;
    out["remaining"] = nullptr;
    if (runner.isRunning()) {
        const protocol::RunProgress progress = runner.progress();
        // A run may have no step number at the moment, or no known remaining time. Each is then
        // null on its own, while "elapsed" is a number throughout the run.
        out["step"] = progress.number.isEmpty() ? Json(nullptr) : Json(utf8(progress.number));
        out["elapsed"] = seconds(progress.elapsed);
        out["remaining"] = progress.remaining ? Json(seconds(*progress.remaining)) : Json(nullptr);
    }
    // Asked outside the running branch, so the path is given for as long as the runner holds one,
    // even with no run going.
    out["runLog"] = runner.runLogPath().isEmpty() ? Json(nullptr) : Json(utf8(runner.runLogPath()));
    reply.result(out);
}

}  // namespace pravik::remote
