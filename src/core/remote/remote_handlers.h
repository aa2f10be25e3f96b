#pragma once

#include <QString>

#include <vector>

#include "remote/remote_methods.h"

// The methods' handlers, one family a file, each a Handler; the table in remote_methods.cpp names
// them and sets their order.
namespace pravik::remote {

struct Method {
    QString name;
    Handler handler;
};

// Ports and boards (board_methods.cpp).
void listPorts(MethodContext& context, const Json& params, const Reply& reply);
void connectPort(MethodContext& context, const Json& params, const Reply& reply);
void disconnectBoard(MethodContext& context, const Json& params, const Reply& reply);
void listBoards(MethodContext& context, const Json& params, const Reply& reply);

// A series' readings: the newest, a condition on them, a stream of them (reading_methods.cpp).
void latest(MethodContext& context, const Json& params, const Reply& reply);
void waitUntil(MethodContext& context, const Json& params, const Reply& reply);
void subscribe(MethodContext& context, const Json& params, const Reply& reply);
void unsubscribe(MethodContext& context, const Json& params, const Reply& reply);

// One method per row of the operations table, under the operation's name, in the table's order
// (operation_methods.cpp).
[[nodiscard]] std::vector<Method> operationMethods();

// The CSV log and session files, at paths the client names (file_methods.cpp).
void startLogging(MethodContext& context, const Json& params, const Reply& reply);
void stopLogging(MethodContext& context, const Json& params, const Reply& reply);
void saveSession(MethodContext& context, const Json& params, const Reply& reply);
void loadSession(MethodContext& context, const Json& params, const Reply& reply);

// Checking and running protocols (protocol_methods.cpp).
void checkProtocol(MethodContext& context, const Json& params, const Reply& reply);
void runProtocol(MethodContext& context, const Json& params, const Reply& reply);
void pauseProtocol(MethodContext& context, const Json& params, const Reply& reply);
void resumeProtocol(MethodContext& context, const Json& params, const Reply& reply);
void abortProtocol(MethodContext& context, const Json& params, const Reply& reply);
void protocolStatus(MethodContext& context, const Json& params, const Reply& reply);

// Limits and alarms (alarm_methods.cpp).
void listLimits(MethodContext& context, const Json& params, const Reply& reply);
void setLimit(MethodContext& context, const Json& params, const Reply& reply);
void removeLimit(MethodContext& context, const Json& params, const Reply& reply);
void listAlarms(MethodContext& context, const Json& params, const Reply& reply);
void acknowledgeAlarm(MethodContext& context, const Json& params, const Reply& reply);

// What the recording holds (recording_methods.cpp).
void history(MethodContext& context, const Json& params, const Reply& reply);
void events(MethodContext& context, const Json& params, const Reply& reply);

}  // namespace pravik::remote
