#include <QRegularExpression>

#include "model/connection.h"
#include "model/device_model.h"
#include "platform/log_categories.h"
#include "util/text.h"

namespace pravik {

namespace {

void debugLine(const QString& text) {
    qCDebug(lcLink).noquote() << text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Consumes a run of digits at the front of text; returns it (empty when there is none).
std::string_view takeDigits(std::string_view& text) {
    std::size_t n = 0;
    while (n < text.size() && isDigit(text[n])) {
        ++n;
    }
    const auto digits = text.substr(0, n);
    text.remove_prefix(n);
    return digits;
}

bool isAlnum(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The sensor names behind the letters of tagged lines.
const QString* taggedSensorName(std::string_view letter) {
    static const QString kFlow = QStringLiteral("LiquidFlowRate");
    static const QString kPressure = QStringLiteral("Pressure");
    static const QString kGas = QStringLiteral("GasFlowRate");
    static const QString kAnalog = QStringLiteral("Analog");
    static const QString kCo2 = QStringLiteral("CO2");
    static const QString kVoc = QStringLiteral("VOC");
    if (letter == "V") {
        return &kFlow;
    }
    if (letter == "p") {
        return &kPressure;
    }
    if (letter == "G") {
        return &kGas;
    }
    if (letter == "A") {
        return &kAnalog;
    }
    if (letter == "CO2") {
        return &kCo2;
    }
    if (letter == "VOC") {
        return &kVoc;
    }
    return nullptr;
}

struct TaggedLine {
    std::string_view kind;     // SC, SW or SE
    std::string_view board;    // digits as sent
    std::string_view channel;  // digits as sent
    std::string_view letter;
    std::string_view value;  // empty when nothing follows "="
    bool valueUsable = false;
};

// Recognises "^(SC|SW|SE)\d+C\d+ [a-zA-Z0-9]+=" by hand: this runs for every received line.
std::optional<TaggedLine> matchTagged(std::string_view line) {
    if (line.size() < 2) {
        return std::nullopt;
    }
    TaggedLine tagged;
    tagged.kind = line.substr(0, 2);
    if (tagged.kind != "SC" && tagged.kind != "SW" && tagged.kind != "SE") {
        return std::nullopt;
    }
    std::string_view rest = line.substr(2);
    tagged.board = takeDigits(rest);
    if (tagged.board.empty() || rest.empty() || rest.front() != 'C') {
        return std::nullopt;
    }
    rest.remove_prefix(1);
    tagged.channel = takeDigits(rest);
    if (tagged.channel.empty() || rest.empty() || rest.front() != ' ') {
        return std::nullopt;
    }
    rest.remove_prefix(1);
    std::size_t n = 0;
    while (n < rest.size() && isAlnum(rest[n])) {
        ++n;
    }
    if (n == 0 || n >= rest.size() || rest[n] != '=') {
        return std::nullopt;
    }
    tagged.letter = rest.substr(0, n);
    tagged.value = rest.substr(n + 1);
    // The value is "(.+)$": at least one character, none of them a line break.
    tagged.valueUsable =
        !tagged.value.empty() && tagged.value.find_first_of("\r\n") == std::string_view::npos;
    return tagged;
}

double valueOrZero(std::string_view text) {
    return parseDecimal(text).value_or(0.0);
}

}  // namespace

void DeviceModel::handleLine(const QString& port, std::string_view raw) {
    const std::string_view line = trimLine(raw);
    if (line.empty()) {
        return;
    }
    // 1-3: always.
    if (devModeEnabled) {
        addToSerialLog(port, latin1(line));
    }
    if (startsWith(line, "OK:") || startsWith(line, "ERR:")) {
        debugLine(QStringLiteral("[%1] <- %2").arg(port, latin1(line)));
    }
    if (startsWith(line, "System ready")) {
        if (auto* slot = _ports.get(port)) {
            (*slot)->bootBanner.fire();
        }
    }

    // 4 onwards: the first form that matches decides.
    // Only lines opening like a dose-done line can be one; this runs for every line.
    if ((line.front() == 'D' || line.front() == 'S') && handleV3DoseDoneLine(port, line)) {
        debugLine(QStringLiteral("[%1] dose done: %2").arg(port, latin1(line)));
        return;
    }
    if (auto tagged = matchTagged(line)) {
        if (tagged->valueUsable) {
            handleTaggedSensorLine(port, line, tagged->letter, tagged->kind, tagged->board,
                                   tagged->channel, tagged->value);
        }
        return;
    }
    if (startsWith(line, "A=")) {
        storeBaseV3Value(port, QStringLiteral("Analog"), line.substr(2));
        return;
    }
    struct Gen23Form {
        std::string_view prefix;
        const char* sensor;
    };
    static constexpr Gen23Form kSharedForms[] = {
        {"V=", "LiquidFlowRate"}, {"p=", "Pressure"}, {"G=", "GasFlowRate"}};
    for (const auto& form : kSharedForms) {
        if (startsWith(line, form.prefix)) {
            // Generation-2 and generation-3 boards send these alike; only the type tells them
            // apart, so they are only understood after the version line.
            const auto text = line.substr(form.prefix.size());
            if (isGen3(port)) {
                storeBaseV3Value(port, QLatin1String(form.sensor), text);
            } else {
                handleSensorData(port, QLatin1String(form.sensor), text);
            }
            return;
        }
    }
    static constexpr Gen23Form kGen2Forms[] = {{"A1=", "Analog 1"}, {"A2=", "Analog 2"},
                                               {"A3=", "Analog 3"}, {"TC=", "Thermal Conductivity"},
                                               {"VOC=", "VOC"},     {"CO2=", "CO2"}};
    for (const auto& form : kGen2Forms) {
        if (startsWith(line, form.prefix)) {
            handleSensorData(port, QLatin1String(form.sensor), line.substr(form.prefix.size()));
            return;
        }
    }

    const QString text = latin1(line);
    if (text.startsWith(QLatin1String("ID="))) {
        const QString id = text.mid(3).trimmed();
        if (DeviceInfo* info = _deviceInfo.get(port)) {
            info->deviceId = id;
            // Views show the identifier; without a notification they would keep the old one
            // until some other change came along.
            notifyListeners();
        }
        debugLine(QStringLiteral("[%1] Device ID: %2").arg(port, id));
        return;
    }
    if (text.startsWith(QLatin1String("Driver:"))) {
        QString rest = text.mid(7);
        const qsizetype blank = rest.indexOf(QLatin1Char(' '));
        if (blank >= 0) {
            rest = rest.left(blank);
        }
        rest = rest.trimmed();
        QStringList codes;
        for (QChar c : rest) {
            codes << QString(c);
        }
        if (DeviceInfo* info = _deviceInfo.get(port)) {
            info->components = codes;
            notifyListeners();
        }
        debugLine(
            QStringLiteral("[%1] Components: [%2]").arg(port, codes.join(QStringLiteral(", "))));
        return;
    }
    if (text.startsWith(QLatin1String("OK: EXTs"))) {
        _componentsCapture.insert(port, QStringList{text});
        _componentsCapturing.insert(port);
        return;
    }
    if (_componentsCapturing.contains(port)) {
        _componentsCapture[port].append(text);
        if (text == QLatin1String("OK: END")) {
            _componentsCapturing.remove(port);
            finishComponentsCapture(port);
        }
        return;
    }
    if (text == QLatin1String("FAIL")) {
        showSnackBar(
            QStringLiteral("Component activation failed: Sensor may be missing or occupied."));
        debugLine(QStringLiteral("Sensor activation failed. Check sensor connection or status."));
        return;
    }
    if (text.startsWith(QLatin1String("ERROR:"))) {
        showSnackBar(QStringLiteral("%1 on Port: %2").arg(text, port));
        return;
    }
    if (text.contains(QLatin1String("Tessaro v"))) {
        handleVersionLine(port, text);
        return;
    }
    debugLine(QStringLiteral("Other Debug: %1").arg(text));
}

void DeviceModel::handleTaggedSensorLine(const QString& port, std::string_view line,
                                         std::string_view letter, std::string_view kind,
                                         std::string_view board, std::string_view channel,
                                         std::string_view valueText) {
    const QString* sensor = taggedSensorName(letter);
    if (sensor == nullptr) {
        debugLine(QStringLiteral("Unknown tagged sensor letter \"%1\" in: %2")
                      .arg(latin1(letter), latin1(line)));
        return;
    }
    QString location;
    location.reserve(static_cast<qsizetype>(kind.size()) + static_cast<qsizetype>(board.size()) +
                     static_cast<qsizetype>(channel.size()));
    location += latin1(kind);
    location += latin1(board);
    location += latin1(channel);
    const double value = processSensorValue(*sensor, valueOrZero(valueText));
    addV3Reading(port, location, *sensor, TimeSeriesReading(Clock::instance().now(), value));
}

void DeviceModel::storeBaseV3Value(const QString& port, const QString& sensor,
                                   std::string_view text) {
    const double value = processSensorValue(sensor, valueOrZero(text));
    addV3Reading(port, QString(), sensor, TimeSeriesReading(Clock::instance().now(), value));
}

void DeviceModel::finishComponentsCapture(const QString& port) {
    const auto overview = parseComponentsOverview(_componentsCapture.value(port));
    if (!overview) {
        return;
    }
    DeviceInfo* info = _deviceInfo.get(port);
    if (info != nullptr) {
        info->componentsOverview = *overview;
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
    notifyListeners();
}

void DeviceModel::handleVersionLine(const QString& port, const QString& line) {
    const QStringList pieces = line.split(QLatin1Char('.'));
    if (pieces.size() != 2) {
        return;
    }
    static const QRegularExpression kGeneration(QStringLiteral("Tessaro v(\\d+)"));
    const auto match = kGeneration.match(pieces[0]);
    const QString digits = match.hasMatch() ? match.captured(1) : QStringLiteral("2");

    DeviceInfo info;
    info.deviceType = QStringLiteral("Tessaro") + digits;
    if (info.deviceType == QLatin1String(kTessaro2)) {
        info.customName = QStringLiteral("Tessaro2");
    } else if (info.deviceType == QLatin1String(kTessaro3)) {
        info.customName = QStringLiteral("Cirrex");
    } else {
        info.customName = info.deviceType;
    }
    const qsizetype hash = pieces[1].indexOf(QLatin1Char('#'));
    info.firmwareVersion = (hash >= 0 ? pieces[1].left(hash) : pieces[1]).trimmed();
    debugLine(QStringLiteral("[%1] Device Info: %2").arg(port, info.describe()));
    _deviceInfo.insertOrAssign(port, std::move(info));

    QStringList all;
    for (const auto& [name, record] : _deviceInfo) {
        all << name + QStringLiteral(": ") + record.describe();
    }
    debugLine(QStringLiteral("Device info updated 2: {%1}").arg(all.join(QStringLiteral(", "))));
    debugLine(QStringLiteral("Current _ports Map:"));
    for (const auto& [name, connection] : _ports) {
        debugLine(
            QStringLiteral("Port: %1, SerialPort: connection %2").arg(name).arg(connection->id));
    }
    if (!_announcedPorts.contains(port)) {
        showSnackBar(QStringLiteral("%1 opened successfully!").arg(port));
        _announcedPorts.insert(port);
    }
    notifyListeners();
}

bool DeviceModel::handleV3DoseDoneLine(const QString& port, std::string_view raw) {
    const std::string_view line = trimLine(raw);
    QString channel;
    std::optional<int> volume;
    constexpr std::string_view kDoseDone = "DOSE_DONE=";
    if (startsWith(line, kDoseDone)) {
        volume = parseDigits(line.substr(kDoseDone.size()));
    } else if (startsWith(line, "SC")) {
        std::string_view rest = line.substr(2);
        const auto board = takeDigits(rest);
        if (board.empty() || !startsWith(rest, "C")) {
            return false;
        }
        rest.remove_prefix(1);
        const auto channelDigits = takeDigits(rest);
        if (channelDigits.empty() || !startsWith(rest, " DOSE_DONE=")) {
            return false;
        }
        volume = parseDigits(rest.substr(11));
        channel = QStringLiteral("SC") + latin1(board) + latin1(channelDigits);
    }
    if (!volume) {
        return false;
    }
    _v3DoseDone[v3Key(port, channel)] = *volume;
    updateV3RegulanePlusState(port, channel, {.enabled = false});
    notifyListeners();
    return true;
}

void DeviceModel::sendCommand(const QString& port, const QString& command) {
    auto* slot = _ports.get(port);
    if (slot == nullptr || !(*slot)->port || !(*slot)->port->isOpen()) {
        debugLine(QStringLiteral("Cannot send command. Port %1 is not connected.").arg(port));
        showSnackBar(QStringLiteral("Device not connected: %1").arg(port));
        return;
    }
    QByteArray bytes;
    bytes.reserve(command.size() + 2);
    for (QChar c : command) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
    }
    bytes.append("\r\n", 2);
    const WriteResult result = (*slot)->port->writeAll(bytes, kWriteTimeoutMs);
    if (!result.ok) {
        debugLine(
            QStringLiteral("Failed to send command to %1: %2").arg(port, result.error.message));
        showSnackBar(QStringLiteral("Failed to communicate with %1").arg(port));
        return;
    }
    addToSerialLog(port, QStringLiteral("> ") + command);
    debugLine(QStringLiteral("Sent command: %1 to %2").arg(command, port));
}

void DeviceModel::addToSerialLog(const QString& port, const QString& text) {
    if (!devModeEnabled) {
        return;
    }
    auto& log = _serialLog[port];
    log.push_back(SerialLogEntry{Clock::instance().now(), text});
    if (log.size() > static_cast<std::size_t>(kSerialLogLimit)) {
        log.pop_front();
    }
    notifyListeners();
}

void DeviceModel::clearSerialLog(const QString& port) {
    if (auto it = _serialLog.find(port); it != _serialLog.end()) {
        it->clear();
    }
    notifyListeners();
}

const std::deque<SerialLogEntry>* DeviceModel::serialLog(const QString& port) const {
    auto it = _serialLog.constFind(port);
    return it == _serialLog.constEnd() ? nullptr : &it.value();
}

}  // namespace pravik
