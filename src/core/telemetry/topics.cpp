/*
 * Builds the MQTT topic names and JSON payloads that telemetry sends, and checks broker addresses.
 * Free text becomes part of a topic through safeSegment, one level at a time, while payloads carry
 * the names unaltered. The functions keep no state, so the same input gives the same topic on
 * every connection.
 */
#include "telemetry/topics.h"

#include <QStringList>
#include <QSysInfo>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace pravik::telemetry {

namespace {

std::string utf8(const QString& text) {
    return text.toStdString();
}

// An indent of -1 puts the whole object on one line.
QByteArray dump(const nlohmann::ordered_json& json) {
    // Replaces what is not UTF-8 rather than throwing: a payload is never lost to one bad byte.
    const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Makes one topic level of any name: wildcards, the level separator, control characters and stray
// surrogates become "_". Different names can meet in one result: "a/b" and "a+b" both give "a_b".
QString safeSegment(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool unsafe = u == u'+' || u == u'#' || u == u'/' || u < 0x20 || u == 0x7f ||
                            (u >= 0x80 && u < 0xa0) || c.isSurrogate() || u == 0xfffe ||
                            u == 0xffff;
        out.append(unsafe ? QChar(u'_') : c);
    }
    // A lone surrogate half is unsafe above; a whole pair is a character like any other.
    for (qsizetype i = 0; i + 1 < name.size(); ++i) {
        // The loop above appended one unit for each unit read, so the indexes of name and out
        // match. It turned a whole pair into "__"; this puts both halves back and skips the
        // second.
        if (name[i].isHighSurrogate() && name[i + 1].isLowSurrogate()) {
            out[i] = name[i];
            out[i + 1] = name[i + 1];
            ++i;
        }
    }
    if (out.isEmpty()) {
        return QStringLiteral("_");
    }
    // Brokers keep topics that begin with "$" for themselves, and a subscription to "#" does not
    // match them. Only the first character counts: "$a$" becomes "_a$".
    if (out.front() == u'$') {
        out.front() = u'_';
    }
    return out;
}

QString defaultPrefix() {
    return QStringLiteral("pravik/") + safeSegment(QSysInfo::machineHostName());
}

// Cleans level by level, so the slashes between levels survive: "/lab//room+1/" becomes
// "lab/room_1". A level of spaces is not skipped, since trimming comes after the split, and ends
// as "_". With no level left, the default is used.
QString safePrefix(const QString& prefix) {
    QStringList levels;
    for (const QString& level : prefix.split(u'/', Qt::SkipEmptyParts)) {
        levels << safeSegment(level.trimmed());
    }
    return levels.isEmpty() ? defaultPrefix() : levels.join(u'/');
}

std::optional<BrokerAddress> parseBrokerUrl(const QString& url, QString* why) {
    const auto fail = [why](const QString& text) -> std::optional<BrokerAddress> {
        if (why != nullptr) {
            *why = text;
        }
        return std::nullopt;
    };
    // Comes first because the messages below quote the address in full.
    if (url.size() > 1024) {
        return fail(QStringLiteral("the broker address is too long"));
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
        return fail(QStringLiteral("\"%1\" is not an address like mqtt://host:1883").arg(url));
    }
    BrokerAddress address;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("mqtts")) {
        address.tls = true;
    } else if (scheme != QLatin1String("mqtt")) {
        return fail(QStringLiteral("\"%1\" does not begin with mqtt:// or mqtts://").arg(url));
    }
    if (!parsed.userInfo().isEmpty()) {
        // A password on the command line is seen by every user of the machine.
        return fail(QStringLiteral(
            "the broker address holds a user name: set it and the password in Settings"));
    }
    if (!(parsed.path().isEmpty() || parsed.path() == QLatin1String("/")) || parsed.hasQuery() ||
        parsed.hasFragment()) {
        return fail(QStringLiteral("\"%1\" has more than a host and a port").arg(url));
    }
    address.host = parsed.host();
    if (address.host.isEmpty()) {
        return fail(QStringLiteral("\"%1\" names no host").arg(url));
    }
    // The default depends on the scheme and applies only where the address gives no port; a
    // written port 0 is refused.
    const int port = parsed.port(address.tls ? kDefaultTlsPort : kDefaultPort);
    if (port < 1 || port > 65535) {
        return fail(QStringLiteral("\"%1\" has no port between 1 and 65535").arg(url));
    }
    address.port = port;
    return address;
}

// Fills gaps so that a series still gets a telling topic: the port stands in for a missing board,
// "base" for a missing place. The sensor has no substitute, so an empty one becomes "_" in the
// topic.
SeriesFacts seriesFacts(const record::SeriesDescription& description) {
    SeriesFacts facts;
    facts.board = description.board.isEmpty() ? description.port : description.board;
    facts.place = description.location.isEmpty() ? QStringLiteral("base") : description.location;
    facts.sensor = description.sensor;
    facts.label = description.label.isEmpty() ? description.sensor : description.label;
    facts.unit = description.unit;
    return facts;
}

QString statusTopic(const QString& prefix) {
    return prefix + QStringLiteral("/status");
}

QString alarmsTopic(const QString& prefix) {
    return prefix + QStringLiteral("/alarms");
}

QString protocolTopic(const QString& prefix) {
    return prefix + QStringLiteral("/protocol");
}

// The prefix is taken as it is and must have been through safePrefix.
// TelemetryService::publishBoards builds the same "boards/" level itself, so a change here has to
// be made there too.
QString boardTopic(const QString& prefix, const QString& board) {
    return prefix + QStringLiteral("/boards/") + safeSegment(board);
}

// Prefix "lab", board "B1", place "base" and sensor "temp" give "lab/boards/B1/base/temp".
QString seriesTopic(const QString& prefix, const SeriesFacts& facts) {
    return boardTopic(prefix, facts.board) + u'/' + safeSegment(facts.place) + u'/' +
           safeSegment(facts.sensor);
}

QByteArray readingsPayload(const SeriesFacts& facts, std::span<const record::Sample> readings) {
    nlohmann::ordered_json json;
    json["board"] = utf8(facts.board);
    json["place"] = utf8(facts.place);
    json["sensor"] = utf8(facts.sensor);
    json["label"] = utf8(facts.label);
    json["unit"] = utf8(facts.unit);
    // Made an array from the start, so no readings come out as [] and not as null.
    auto rows = nlohmann::ordered_json::array();
    for (const record::Sample& sample : readings) {
        // Each row is [time, value]; a value that is not finite is written as null, as JSON has no
        // form for it.
        rows.push_back({sample.time, sample.value});
    }
    json["readings"] = std::move(rows);
    return dump(json);
}

// Every key is present even when its text is empty, in the order set here.
QByteArray eventPayload(std::int64_t id, std::int64_t time, const QString& kind,
                        const QString& board, const QString& source, const QString& text) {
    nlohmann::ordered_json json;
    json["id"] = id;
    json["time"] = time;
    json["kind"] = utf8(kind);
    json["board"] = utf8(board);
    json["source"] = utf8(source);
    json["text"] = utf8(text);
    return dump(json);
}

}  // namespace pravik::telemetry
