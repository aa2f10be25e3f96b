#include <variant>

#include "model/device_model.h"

#include "link/line_decoder.h"
#include "link/line_framer.h"
#include "platform/log_categories.h"
#include "util/text.h"

namespace pravik {

namespace {

void debugLine(const QString& text) {
    qCDebug(lcLink).noquote() << text;
}

}  // namespace

void DeviceModel::handleLine(const QString& port, BoardRecord& record, std::string_view raw) {
    const std::string_view line = trimLine(raw);
    if (line.empty()) {
        return;
    }
    // Whatever the line says: the serial monitor, the debug output and the boot banner.
    if (_preferences->devModeEnabled()) {
        addToSerialLog(port, record, latin1(line));
    }
    if (startsWith(line, "OK:") || startsWith(line, "ERR:")) {
        debugLine(QStringLiteral("[%1] <- %2").arg(port, latin1(line)));
    }
    if (line::isBootBanner(line) && record.connection) {
        record.connection->bootBanner.fire();
    }

    line::Event event = line::decode(line, record.isGen3() ? Generation::gen3 : Generation::gen2);
    if (auto* reading = std::get_if<line::Gen2Reading>(&event)) {
        storeReading(port, record, QString(), line::sensorName(*reading->kind),
                     record.gen2.readings[line::sensorName(*reading->kind)], reading->value);
        return;
    }
    if (auto* reading = std::get_if<line::Gen3Reading>(&event)) {
        const QString& sensor = line::sensorName(reading->sensor);
        storeReading(port, record, reading->location, sensor,
                     record.gen3.readings[reading->location][sensor], reading->value);
        return;
    }
    if (auto* done = std::get_if<line::DoseDone>(&event)) {
        applyDoseDone(port, record, *done);
        debugLine(QStringLiteral("[%1] dose done: %2").arg(port, latin1(line)));
        return;
    }
    if (auto* unknown = std::get_if<line::UnknownTag>(&event)) {
        debugLine(QStringLiteral("Unknown tagged sensor letter \"%1\" in: %2")
                      .arg(unknown->letter, latin1(line)));
        return;
    }
    if (auto* id = std::get_if<line::DeviceId>(&event)) {
        if (record.info) {
            record.info->deviceId = id->id;
            // Views show the identifier; without a notification they would keep the old one
            // until some other change came along.
            notifyBoards();
        }
        debugLine(QStringLiteral("[%1] Device ID: %2").arg(port, id->id));
        return;
    }
    if (auto* drivers = std::get_if<line::Drivers>(&event)) {
        if (record.info) {
            record.info->components = drivers->codes;
            notifyBoards();
        }
        debugLine(QStringLiteral("[%1] Components: [%2]")
                      .arg(port, drivers->codes.join(QStringLiteral(", "))));
        return;
    }
    if (std::holds_alternative<line::InventoryStart>(event)) {
        if (record.connection) {
            record.connection->inventoryCapture = QStringList{latin1(line)};
            record.connection->inventoryStarted = Clock::instance().now();
        }
        return;
    }
    if (!line::mayContinueInventory(event)) {
        return;
    }
    if (record.connection && record.connection->inventoryCapture &&
        inventoryBlockOverrun(port, *record.connection)) {
        record.connection->inventoryCapture.reset();
    }
    if (record.connection && record.connection->inventoryCapture) {
        auto& capture = record.connection->inventoryCapture;
        const QString text = latin1(line);
        capture->append(text);
        if (text == QLatin1String("OK: END")) {
            const QStringList lines = std::move(*capture);
            capture.reset();
            finishComponentsCapture(port, record, lines);
        }
        return;
    }
    if (std::holds_alternative<line::ActivationFailed>(event)) {
        showSnackBar(
            QStringLiteral("Component activation failed: Sensor may be missing or occupied."));
        debugLine(QStringLiteral("Sensor activation failed. Check sensor connection or status."));
        return;
    }
    if (auto* error = std::get_if<line::BoardError>(&event)) {
        showSnackBar(QStringLiteral("%1 on Port: %2").arg(error->text, port));
        return;
    }
    if (auto* version = std::get_if<line::Version>(&event)) {
        handleVersion(port, record, *version);
        return;
    }
    if (auto* other = std::get_if<line::Other>(&event)) {
        debugLine(QStringLiteral("Other Debug: %1").arg(other->text));
    }
}

bool DeviceModel::inventoryBlockOverrun(const QString& port, const Connection& connection) {
    const auto lines = connection.inventoryCapture->size();
    const bool tooLong = lines >= kMaxInventoryLines;
    const bool tooSlow = Clock::instance().now() - connection.inventoryStarted > kInventoryTimeout;
    if (!tooLong && !tooSlow) {
        return false;
    }
    // A block that never ends would otherwise swallow every later line of the board.
    debugLine(QStringLiteral("[%1] Inventory block abandoned after %2 lines%3 without \"OK: END\".")
                  .arg(port)
                  .arg(lines)
                  .arg(tooSlow ? QStringLiteral(" and %1 ms").arg(kInventoryTimeout.count())
                               : QString()));
    return true;
}

void DeviceModel::finishComponentsCapture(const QString& port, BoardRecord& record,
                                          const QStringList& lines) {
    const auto overview = parseComponentsOverview(lines);
    if (!overview) {
        return;
    }
    if (record.info) {
        record.info->componentsOverview = *overview;
    }
    auto driverList = [](const OrderedSet<DriverType>& drivers) {
        QStringList codes;
        for (DriverType d : drivers) {
            codes << driverCode(d);
        }
        return codes.join(QStringLiteral(", "));
    };
    auto keyList = [](const auto& boards) {
        QStringList keys;
        for (const auto& [key, board] : boards) {
            keys << key;
        }
        return keys.join(QStringLiteral(", "));
    };
    debugLine(QStringLiteral("[%1] Parsed components: base=[%2], scale ext=[%3], switch ext=[%4], "
                             "sense ext=[%5]")
                  .arg(port, driverList(overview->mainboard.drivers),
                       keyList(overview->scaleBoards), keyList(overview->switchBoards),
                       keyList(overview->senseBoards)));
    notifyBoards();
}

void DeviceModel::handleVersion(const QString& port, BoardRecord& record,
                                const line::Version& version) {
    DeviceInfo info;
    info.deviceType = version.deviceType;
    info.customName = defaultBoardName(info.deviceType);
    info.firmwareVersion = version.firmwareVersion;
    debugLine(QStringLiteral("[%1] Device Info: %2").arg(port, info.describe()));
    record.info = std::move(info);

    QStringList all;
    for (const auto& [name, other] : _boards) {
        if (other->info) {
            all << name + QStringLiteral(": ") + other->info->describe();
        }
    }
    debugLine(QStringLiteral("Device info updated 2: {%1}").arg(all.join(QStringLiteral(", "))));
    debugLine(QStringLiteral("Current _ports Map:"));
    for (const auto& [name, other] : _boards) {
        if (other->connection) {
            debugLine(QStringLiteral("Port: %1, SerialPort: connection %2")
                          .arg(name)
                          .arg(other->connection->id));
        }
    }
    if (!record.announced) {
        record.announced = true;
        showSnackBar(QStringLiteral("%1 opened successfully!").arg(port));
    }
    notifyBoards();
}

bool DeviceModel::handleV3DoseDoneLine(const QString& port, std::string_view line) {
    const line::Event event = line::decode(line, Generation::gen3);
    const auto* done = std::get_if<line::DoseDone>(&event);
    if (done == nullptr) {
        return false;
    }
    applyDoseDone(port, board(port), *done);
    return true;
}

void DeviceModel::applyDoseDone(const QString& port, BoardRecord& record,
                                const line::DoseDone& done) {
    record.gen3.doseDone[done.channel] = done.volume;
    record.gen3.controls[done.channel].enabled = false;
    notifySettings(port);
}

void DeviceModel::sendCommand(const QString& port, const QString& command) {
    BoardRecord* record = findBoard(port);
    if (record == nullptr || !record->isOpen() || !record->connection->port->isOpen()) {
        debugLine(QStringLiteral("Cannot send command. Port %1 is not connected.").arg(port));
        showSnackBar(QStringLiteral("Device not connected: %1").arg(port));
        return;
    }
    QByteArray bytes;
    bytes.reserve(command.size() + 2);
    for (QChar c : command) {
        // A control character would end the line early or add one the user never meant; text
        // from a session file or a field must never put extra commands on the wire.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() > 0xFF) {
            debugLine(QStringLiteral("[%1] Refusing to send a command holding a control or "
                                     "non-Latin-1 character: %2")
                          .arg(port, command.toHtmlEscaped()));
            return;
        }
        bytes.append(static_cast<char>(c.unicode()));
    }
    bytes.append("\r\n", 2);
    // Queued for the port's own thread: the window never waits on a board. A queue that is
    // already full belongs to a board that stopped reading; its stall is reported by the reader.
    if (!record->connection->reader || !record->connection->reader->enqueueLine(bytes)) {
        debugLine(QStringLiteral("Failed to send command to %1: %2")
                      .arg(port, QStringLiteral("the port is not taking data")));
        showSnackBar(QStringLiteral("Failed to communicate with %1").arg(port));
        return;
    }
    addToSerialLog(port, *record, QStringLiteral("> ") + command);
    debugLine(QStringLiteral("Sent command: %1 to %2").arg(command, port));
}

void DeviceModel::addToSerialLog(const QString& port, BoardRecord& record, const QString& text) {
    if (!_preferences->devModeEnabled()) {
        return;
    }
    auto& log = record.serialLog;
    log.push_back(SerialLogEntry{Clock::instance().now(), text});
    if (log.size() > static_cast<std::size_t>(kSerialLogLimit)) {
        log.pop_front();
    }
    emit serialLogAdded(port);
    notifyListeners();
}

void DeviceModel::clearSerialLog(const QString& port) {
    if (BoardRecord* record = findBoard(port)) {
        record->serialLog.clear();
    }
    emit serialLogAdded(port);
    notifyListeners();
}

const std::deque<SerialLogEntry>* DeviceModel::serialLog(const QString& port) const {
    const BoardRecord* record = findBoard(port);
    return record != nullptr && record->isOpen() ? &record->serialLog : nullptr;
}

}  // namespace pravik
