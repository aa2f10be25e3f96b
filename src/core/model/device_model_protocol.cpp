/*
 * Routes dose reports, commands and serial log access for a port to its board, which applies the
 * lines and owns the log.
 */
#include <variant>

#include "link/line_decoder.h"
#include "model/device_model.h"
#include "platform/log_categories.h"

namespace pravik {

namespace {

void debugLine(const QString& text) {
    qCDebug(lcLink).noquote() << text;
}

}  // namespace

bool DeviceModel::handleGen3DoseDoneLine(const QString& port, std::string_view line) {
    Board* board = find(port);
    // Decoding here only tests for a dose report; false leaves other lines to the caller. A match
    // goes to applyLine as raw text.
    if (board == nullptr ||
        !std::holds_alternative<line::DoseDone>(line::decode(line, Generation::gen3))) {
        return false;
    }
    board->applyLine(line);
    return true;
}

void DeviceModel::sendCommand(const QString& port, const QString& command) {
    Board* board = find(port);
    if (board == nullptr) {
        debugLine(QStringLiteral("Cannot send command. Port %1 is not connected.").arg(port));
        showSnackBar(QStringLiteral("Device not connected: %1").arg(port));
        return;
    }
    board->send(command);
}

void DeviceModel::clearSerialLog(const QString& port) {
    if (Board* board = find(port)) {
        board->clearSerialLog();
    }
}

const std::deque<SerialLogEntry>* DeviceModel::serialLog(const QString& port) const {
    const Board* board = find(port);
    // Points into the board, so it must not be kept past closePort.
    return board != nullptr && board->isOpen() ? &board->serialLog() : nullptr;
}

}  // namespace pravik
