#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

// The text form of the remote interface: JSON-RPC 2.0, one request per message. Messages come
// from other programs, so the reader bounds the size and the nesting and never throws or
// crashes, whatever the bytes.
namespace pravik::remote {

using Json = nlohmann::ordered_json;

inline constexpr qsizetype kMaxMessageBytes = qsizetype{1} << 20;
// Parameters are flat objects; a few levels spare for what a protocol text carries as a string.
inline constexpr int kMaxJsonDepth = 16;

// JSON-RPC's own codes, and the server's from -32000 down (docs/remote-api.md).
namespace code {
inline constexpr int parseError = -32700;
inline constexpr int invalidRequest = -32600;
inline constexpr int methodNotFound = -32601;
inline constexpr int invalidParams = -32602;
inline constexpr int internalError = -32603;
inline constexpr int notAuthenticated = -32001;
inline constexpr int tooManyClients = -32002;
inline constexpr int busy = -32003;
inline constexpr int noBoard = -32010;
inline constexpr int refused = -32011;
inline constexpr int unavailable = -32012;
inline constexpr int failed = -32013;
}  // namespace code

struct Request {
    Json id;  // a string, a number or null; absent for a notification
    bool notification = false;
    QString method;
    Json params = Json::object();  // an object; absent params read as {}
};

struct RequestError {
    int code = code::invalidRequest;
    QString message;
    Json id;  // the request's id when it could be read, else null
};

struct ReadRequest {
    std::optional<Request> request;
    std::optional<RequestError> error;  // set when request is not
};

[[nodiscard]] ReadRequest readRequest(const QByteArray& message);

// The texts the server sends: a result, an error, a notification.
[[nodiscard]] QByteArray resultMessage(const Json& id, const Json& result);
[[nodiscard]] QByteArray errorMessage(const Json& id, int code, const QString& message);
[[nodiscard]] QByteArray notificationMessage(const char* method, const Json& params);

}  // namespace pravik::remote
