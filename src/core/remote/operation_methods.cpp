/*
 * Offers each protocol operation as a remote method of the same name, all served by one function
 * template. operationMethods builds the table of names and handlers at startup of whatever asks
 * for it, and a call then reads, checks and sends a single action to one board. Each stage stops
 * the call with its own kind of fault, so nothing is sent unless reading and checking both passed.
 */
#include "remote/remote_handlers.h"

#include <QStringList>

#include <utility>

#include "protocol/protocol.h"
#include "protocol/protocol_check.h"
#include "protocol/protocol_reader.h"
#include "protocol/send_action.h"
#include "remote/remote_params.h"
#include "util/text.h"

// A board operation takes a protocol set step's members: read by the protocol reader's rules,
// checked by the protocol check's, and sent as a run sends it.
namespace pravik::remote {

namespace {

template <protocol::Operation kOperation>
void operation(MethodContext& context, const Json& params, const Reply& reply) {
    Board& board = boardParam(context.model, params);
    const Generation generation = generationOf(board);
    const protocol::SetActionRead read =
        protocol::readSetAction(kOperation, withoutGen2Place(params, generation), generation);
    // All reading errors go into one message, joined by "; ", so a client can mend them together.
    if (!read.action) {
        QStringList texts;
        for (const protocol::ReadError& error : read.errors) {
            texts << error.text;
        }
        fault(code::invalidParams, texts.join(QStringLiteral("; ")));
    }
    const std::vector<QString> problems = protocol::checkAction(*read.action, board);
    if (!problems.empty()) {
        QStringList texts(problems.begin(), problems.end());
        fault(code::refused, QStringLiteral("%1: %2").arg(quoted(board.displayName()),
                                                          texts.join(QStringLiteral("; "))));
    }
    // Sending can still fail after a passed check. The fault must leave the function, or the line
    // below would answer true for an action that was not sent.
    if (!protocol::sendAction(board, generation, *read.action)) {
        faultNotIdentified(board);
    }
    reply.result(true);
}

// Index 0 becomes the first operation, 1 the second, and so on, each with its own instance of the
// template. This needs the enumerators to run from 0 without gaps up to kOperationCount - 1.
template <std::size_t... kIndex>
std::vector<Method> operationRows(std::index_sequence<kIndex...>) {
    return {{QString::fromLatin1(protocol::operationName(static_cast<protocol::Operation>(kIndex))),
             &operation<static_cast<protocol::Operation>(kIndex)>}...};
}

}  // namespace

std::vector<Method> operationMethods() {
    return operationRows(std::make_index_sequence<protocol::kOperationCount>());
}

}  // namespace pravik::remote
