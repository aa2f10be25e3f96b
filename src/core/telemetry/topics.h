#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

#include "record/block_codec.h"
#include "record/recording_types.h"

// What the telemetry puts on the broker, as pure functions: topic names and payloads. Everything
// from outside that becomes part of a topic (a board's name or ID, a port, a sensor's name, the
// prefix the user typed) goes through safeSegment first, so no wildcard, separator or control
// character reaches a topic from there.
namespace pravik::telemetry {

// One topic level from a name: "+", "#", "/", control characters and NUL become "_", an empty
// name becomes "_", and a leading "$" (reserved for the broker's own topics) becomes "_".
[[nodiscard]] QString safeSegment(const QString& name);
// The prefix the user chose, each level made safe; the default for an empty one.
[[nodiscard]] QString safePrefix(const QString& prefix);
// "pravik/<host name>".
[[nodiscard]] QString defaultPrefix();

struct BrokerAddress {
    QString host;
    int port = 1883;
    bool tls = false;
    friend bool operator==(const BrokerAddress&, const BrokerAddress&) = default;
};
inline constexpr int kDefaultPort = 1883;
inline constexpr int kDefaultTlsPort = 8883;
// "mqtt://host:port" or "mqtts://host:port" (port optional; IPv6 in brackets); none with why
// for anything else (a path, a user in the address, a port out of range).
[[nodiscard]] std::optional<BrokerAddress> parseBrokerUrl(const QString& url, QString* why);

// What a series is, as the payloads and topics say it. Taken from the recording's description of
// the series until the inventory has one description per series.
struct SeriesFacts {
    QString board;   // ID, else port
    QString place;   // location, "base" for the base board
    QString sensor;  // the sensor's session name
    QString label;
    QString unit;
};
[[nodiscard]] SeriesFacts seriesFacts(const record::SeriesDescription& description);

// <prefix>/status, <prefix>/alarms, <prefix>/protocol
[[nodiscard]] QString statusTopic(const QString& prefix);
[[nodiscard]] QString alarmsTopic(const QString& prefix);
[[nodiscard]] QString protocolTopic(const QString& prefix);
// <prefix>/boards/<board>
[[nodiscard]] QString boardTopic(const QString& prefix, const QString& board);
// <prefix>/boards/<board>/<place>/<sensor>
[[nodiscard]] QString seriesTopic(const QString& prefix, const SeriesFacts& facts);

inline constexpr char kOnline[] = "online";
inline constexpr char kOffline[] = "offline";

// {"board":…,"place":…,"sensor":…,"label":…,"unit":…,"readings":[[time,value],…]}, times in
// microseconds since 1970 UTC as the recording keeps them, values in the shortest form that
// reads back to the same double.
[[nodiscard]] QByteArray readingsPayload(const SeriesFacts& facts,
                                         std::span<const record::Sample> readings);
// {"id":…,"time":…,"kind":…,"board":…,"source":…,"text":…}; the time in microseconds.
[[nodiscard]] QByteArray eventPayload(std::int64_t id, std::int64_t time, const QString& kind,
                                      const QString& board, const QString& source,
                                      const QString& text);

}  // namespace pravik::telemetry
