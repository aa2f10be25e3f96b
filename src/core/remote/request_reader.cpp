/*
 * Turns the bytes of one JSON-RPC message into a checked Request or a RequestError, and builds the
 * texts sent back. readRequest runs its checks from cheap to detailed: size, nesting, parsing,
 * then the members one by one, and stops at the first that fails. Failures leave through fail as
 * values, not exceptions. The three builders share no state with the reader; the caller passes the
 * id from the Request or RequestError into them so that a reply can be matched to its request.
 */
#include "remote/request_reader.h"

#include "protocol/protocol_reader.h"
#include "util/text.h"

namespace pravik::remote {

namespace {

// The id stays null unless the caller passes one, which readRequest does only once "id" has been
// read and accepted.
ReadRequest fail(int code, const QString& message, Json id = nullptr) {
    return {std::nullopt, RequestError{code, message, std::move(id)}};
}

}  // namespace

ReadRequest readRequest(const QByteArray& message) {
    if (message.size() > kMaxMessageBytes) {
        return fail(code::invalidRequest, QStringLiteral("the message of %1 bytes is larger than "
                                                         "the %2 bytes a request may have")
                                              .arg(message.size())
                                              .arg(kMaxMessageBytes));
    }
    // Depth is checked on the raw bytes, before the parser builds a tree from them.
    if (protocol::nestsDeeperThan(message, kMaxJsonDepth)) {
        return fail(code::invalidRequest,
                    QStringLiteral("the message nests lists and objects deeper than %1 levels")
                        .arg(kMaxJsonDepth));
    }
    // The last argument turns parser exceptions off: malformed text comes back as a discarded
    // value, which must be tested before root is used.
    Json root =
        Json::parse(message.constData(), message.constData() + message.size(), nullptr, false);
    if (root.is_discarded()) {
        return fail(code::parseError, QStringLiteral("the message is not JSON"));
    }
    if (root.is_array()) {
        return fail(code::invalidRequest,
                    QStringLiteral("batches are not taken: send one request per message"));
    }
    if (!root.is_object()) {
        return fail(code::invalidRequest, QStringLiteral("a request must be a JSON object"));
    }
    Request request;
    // No "id" marks a notification, while "id": null is an ordinary request whose id is null. In
    // both cases request.id is null, so only the notification flag tells them apart.
    const auto id = root.find("id");
    if (id == root.end()) {
        request.notification = true;
    } else if (id->is_string() || id->is_number() || id->is_null()) {
        request.id = *id;
    } else {
        return fail(code::invalidRequest,
                    QStringLiteral("\"id\" must be a text, a number or null"));
    }
    const auto version = root.find("jsonrpc");
    if (version == root.end() || !version->is_string() ||
        version->get_ref<const std::string&>() != "2.0") {
        return fail(code::invalidRequest, QStringLiteral("\"jsonrpc\" must be \"2.0\""),
                    request.id);
    }
    const auto method = root.find("method");
    if (method == root.end() || !method->is_string() ||
        method->get_ref<const std::string&>().empty()) {
        return fail(code::invalidRequest, QStringLiteral("\"method\" must be a non-empty text"),
                    request.id);
    }
    const std::string& name = method->get_ref<const std::string&>();
    // The length counts UTF-8 bytes: 64 pass, 65 are answered as an unknown method without
    // repeating the name.
    if (name.size() > 64) {
        return fail(code::methodNotFound, QStringLiteral("no method of that name"), request.id);
    }
    request.method = QString::fromStdString(name);
    const auto params = root.find("params");
    if (params != root.end()) {
        if (params->is_array()) {
            return fail(code::invalidParams,
                        QStringLiteral("\"params\" must be an object of named members"),
                        request.id);
        }
        if (!params->is_object()) {
            return fail(code::invalidRequest, QStringLiteral("\"params\" must be an object"),
                        request.id);
        }
        // Moving empties the value but leaves the key in root, so the loop below still meets
        // "params" and accepts it.
        request.params = std::move(*params);
    }
    for (const auto& [key, value] : root.items()) {
        if (key != "jsonrpc" && key != "id" && key != "method" && key != "params") {
            return fail(code::invalidRequest,
                        QStringLiteral("unknown member \"%1\"").arg(QString::fromStdString(key)),
                        request.id);
        }
    }
    return {std::move(request), std::nullopt};
}

QByteArray resultMessage(const Json& id, const Json& result) {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["id"] = id;
    message["result"] = result;
    // The replace handler puts a replacement character where a string holds invalid UTF-8; the
    // default handler would throw.
    return QByteArray::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QByteArray errorMessage(const Json& id, int code, const QString& message) {
    Json error = Json::object();
    error["code"] = code;
    error["message"] = utf8(message);
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    out["error"] = std::move(error);
    return QByteArray::fromStdString(out.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QByteArray notificationMessage(const char* method, const Json& params) {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["method"] = method;
    message["params"] = params;
    return QByteArray::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace pravik::remote
