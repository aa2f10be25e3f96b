#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <vector>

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

void DeviceModel::handleLine(const QString& port, BoardRecord& record, std::string_view raw) {
    const std::string_view line = trimLine(raw);
    if (line.empty()) {
        return;
    }
    // 1-3: always.
    if (devModeEnabled) {
        addToSerialLog(port, record, latin1(line));
    }
    if (startsWith(line, "OK:") || startsWith(line, "ERR:")) {
        debugLine(QStringLiteral("[%1] <- %2").arg(port, latin1(line)));
    }
    if (startsWith(line, "System ready") && record.connection) {
        record.connection->bootBanner.fire();
    }

    // 4 onwards: the first form that matches decides.
    // Only lines opening like a dose-done line can be one; this runs for every line.
    if ((line.front() == 'D' || line.front() == 'S') && handleDoseDone(port, record, line)) {
        debugLine(QStringLiteral("[%1] dose done: %2").arg(port, latin1(line)));
        return;
    }
    if (auto tagged = matchTagged(line)) {
        if (tagged->valueUsable) {
            handleTaggedSensorLine(port, record, line, tagged->letter, tagged->kind, tagged->board,
                                   tagged->channel, tagged->value);
        }
        return;
    }
    // Value lines: the base-board analog form, then the forms both generations share (only the
    // board's type tells them apart, so they are understood only after the version line), then
    // the generation-2 ones.
    static const QString kAnalog = QLatin1String(v3SensorKind(SensorType::analog).name);
    if (startsWith(line, "A=")) {
        storeBaseV3Value(port, record, kAnalog, Scaling::none, line.substr(2));
        return;
    }
    struct ValueForm {
        std::string_view prefix;
        QString sensor;
        Scaling scaling;
        bool shared;
    };
    static const std::vector<ValueForm> kValueForms = [] {
        std::vector<ValueForm> forms;
        for (const Gen2SensorKind& kind : gen2SensorKinds()) {
            const QString name = QLatin1String(kind.name);
            forms.push_back({kind.linePrefix, name, kind.scaling,
                             v3SensorKindByName(name) != nullptr &&
                                 std::string_view(kind.linePrefix).size() == 2});
        }
        // Shared forms first, as the dispatch order has them.
        std::stable_partition(forms.begin(), forms.end(),
                              [](const ValueForm& form) { return form.shared; });
        return forms;
    }();
    for (const ValueForm& form : kValueForms) {
        if (startsWith(line, form.prefix)) {
            const auto text = line.substr(form.prefix.size());
            if (form.shared && record.isGen3()) {
                storeBaseV3Value(port, record, form.sensor, form.scaling, text);
            } else {
                storeGen2Value(port, record, form.sensor, form.scaling, text);
            }
            return;
        }
    }

    const QString text = latin1(line);
    if (text.startsWith(QLatin1String("ID="))) {
        const QString id = text.mid(3).trimmed();
        if (record.info) {
            record.info->deviceId = id;
            // Views show the identifier; without a notification they would keep the old one
            // until some other change came along.
            notifyBoards();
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
        if (record.info) {
            record.info->components = codes;
            notifyBoards();
        }
        debugLine(
            QStringLiteral("[%1] Components: [%2]").arg(port, codes.join(QStringLiteral(", "))));
        return;
    }
    if (text.startsWith(QLatin1String("OK: EXTs"))) {
        if (record.connection) {
            record.connection->inventoryCapture = QStringList{text};
            record.connection->inventoryStarted = Clock::instance().now();
        }
        return;
    }
    if (record.connection && record.connection->inventoryCapture &&
        inventoryBlockOverrun(port, *record.connection)) {
        record.connection->inventoryCapture.reset();
    }
    if (record.connection && record.connection->inventoryCapture) {
        auto& capture = record.connection->inventoryCapture;
        capture->append(text);
        if (text == QLatin1String("OK: END")) {
            const QStringList lines = std::move(*capture);
            capture.reset();
            finishComponentsCapture(port, record, lines);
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
        handleVersionLine(port, record, text);
        return;
    }
    debugLine(QStringLiteral("Other Debug: %1").arg(text));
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

void DeviceModel::handleTaggedSensorLine(const QString& port, BoardRecord& record,
                                         std::string_view line, std::string_view letter,
                                         std::string_view kind, std::string_view board,
                                         std::string_view channel, std::string_view valueText) {
    const V3SensorKind* sensor = v3SensorKindByLineLetter(letter);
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
    static const std::array<QString, 6> kNames = [] {
        std::array<QString, 6> names;
        for (const V3SensorKind& k : v3SensorKinds()) {
            names[static_cast<std::size_t>(k.type)] = QLatin1String(k.name);
        }
        return names;
    }();
    const double value = processedValue(sensor->scaling, valueOrZero(valueText));
    storeV3Reading(port, record, location, kNames[static_cast<std::size_t>(sensor->type)],
                   TimeSeriesReading(Clock::instance().now(), value));
}

void DeviceModel::storeBaseV3Value(const QString& port, BoardRecord& record, const QString& sensor,
                                   Scaling scaling, std::string_view text) {
    const double value = processedValue(scaling, valueOrZero(text));
    static const QString kBase;
    storeV3Reading(port, record, kBase, sensor, TimeSeriesReading(Clock::instance().now(), value));
}

void DeviceModel::storeGen2Value(const QString& port, BoardRecord& record, const QString& sensor,
                                 Scaling scaling, std::string_view text) {
    const double value = processedValue(scaling, valueOrZero(text));
    static const QString kBase;
    appendAndTrim(port, record, kBase, sensor, record.gen2.readings[sensor],
                  TimeSeriesReading(Clock::instance().now(), value));
    emit readingAdded(port, kBase, sensor);
    notifyListeners();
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

void DeviceModel::handleVersionLine(const QString& port, BoardRecord& record, const QString& line) {
    const QStringList pieces = line.split(QLatin1Char('.'));
    if (pieces.size() != 2) {
        return;
    }
    static const QRegularExpression kGeneration(QStringLiteral("Tessaro v(\\d+)"));
    const auto match = kGeneration.match(pieces[0]);
    const QString digits = match.hasMatch() ? match.captured(1) : QStringLiteral("2");

    DeviceInfo info;
    info.deviceType = QStringLiteral("Tessaro") + digits;
    info.customName = defaultBoardName(info.deviceType);
    const qsizetype hash = pieces[1].indexOf(QLatin1Char('#'));
    info.firmwareVersion = (hash >= 0 ? pieces[1].left(hash) : pieces[1]).trimmed();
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
    return handleDoseDone(port, board(port), line);
}

bool DeviceModel::handleDoseDone(const QString& port, BoardRecord& record, std::string_view raw) {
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
    record.gen3.doseDone[channel] = *volume;
    record.gen3.controls[channel].enabled = false;
    notifySettings(port);
    return true;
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
    if (!devModeEnabled) {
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
