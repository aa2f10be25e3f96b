/*
 * Answers requests that list free ports, open or close one, and describe the boards in the model.
 * Each handler checks its params first, so a bad request ends in a fault before the model is asked
 * for anything. Scanning and opening finish later in a continuation, which holds guarded pointers
 * because the model or the client's session may be gone by then. Closing a port and listing boards
 * reply before the handler returns.
 */
#include "remote/remote_handlers.h"

#include <QPointer>
#include <QStringList>

#include <cmath>
#include <optional>

#include "model/device_model.h"
#include "remote/board_state_json.h"
#include "remote/remote_json.h"
#include "remote/remote_params.h"
#include "remote/remote_waits.h"
#include "util/text.h"

namespace pravik::remote {

namespace {

// How long a connect waits for the board to identify: none without "wait": true, else "timeout"
// seconds.
std::optional<Millis> identificationParam(const Json& params) {
    bool wait = false;
    if (const Json* value = member(params, "wait", false)) {
        if (!value->is_boolean()) {
            fault(code::invalidParams, QStringLiteral("\"wait\" must be true or false"));
        }
        wait = value->get<bool>();
    }
    const std::optional<double> timeout =
        numberParam(params, "timeout", false, 0.1, seconds(IdentificationWait::kLongestTimeout));
    // A timeout alone is refused rather than ignored, so a client that forgot "wait" does not take
    // the early answer for an identified board.
    if (timeout && !wait) {
        fault(code::invalidParams, QStringLiteral("\"timeout\" needs \"wait\": true"));
    }
    if (!wait) {
        return std::nullopt;
    }
    if (!timeout) {
        return IdentificationWait::kDefaultTimeout;
    }
    // Seconds become whole milliseconds: 2.5 gives 2500. Rounding keeps a product that lands just
    // under a whole number from losing a millisecond.
    return Millis{std::llround(*timeout * 1000.0)};
}

}  // namespace

void listPorts(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {});
    QPointer<DeviceModel> model(&context.model);
    // Listing ports can take seconds right after a board was plugged in; never on the GUI thread.
    context.model.scanPorts().then([model, reply](const std::optional<QStringList>& ports) {
        // An empty scan is not a failure: it passes this test and answers an empty array. Only a
        // missing list or a vanished model is an error.
        if (!ports || model.isNull()) {
            reply.error(code::failed, QStringLiteral("the port scan failed"));
            return;
        }
        Json out = Json::array();
        for (const QString& port : model->unconnectedPorts(*ports)) {
            out.push_back({{"port", utf8(port)}, {"label", utf8(port)}});
        }
        reply.result(out);
    });
}

// "wait": true answers once the board identified (see identificationParam).
void connectPort(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {"port", "wait", "timeout"});
    const QString port = *textParam(params, "port", true, 4096);
    const std::optional<Millis> wait = identificationParam(params);
    QPointer<DeviceModel> model(&context.model);
    QPointer<ClientSession> session(&context.session);
    context.model.initPort(port).then([model, session, port, wait, reply](bool opened) {
        if (!opened || model.isNull()) {
            reply.error(code::failed, QStringLiteral("could not open %1").arg(quoted(port)));
            return;
        }
        // The board is looked up by the name the model holds the port under, which need not be the
        // text the client sent. That name is also what the client gets back.
        const QString name = model->openNameOf(port);
        Board* board = model->find(name);
        if (!wait) {
            reply.result({{"port", utf8(name)}});
            return;
        }
        // The port can be open and its board gone again by now. This matters only to a waiting
        // client, so the check comes after the plain answer above.
        if (board == nullptr || session.isNull()) {
            reply.error(code::failed,
                        QStringLiteral("%1 closed before the board identified").arg(quoted(name)));
            return;
        }
        // No reply is sent here: the wait takes the reply along and answers later, using describe
        // to build the board's JSON.
        new IdentificationWait(*board, *wait, &describe, reply, session.data());
    });
}

void disconnectBoard(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {"board"});
    Board& board = boardParam(context.model, params);
    context.model.closePort(board.port());
    reply.result(true);
}

void listBoards(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {});
    Json out = Json::array();
    for (const Board* board : context.model.boards()) {
        out.push_back(describe(*board));
    }
    reply.result(out);
}

}  // namespace pravik::remote
