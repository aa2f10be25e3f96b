#pragma once

#include <QString>

#include "record/sqlite_db.h"

namespace pravik::record {

// The recording's tables; docs/recordings.md says what each column means. Times are
// microseconds since 1970-01-01 UTC.
inline constexpr int kFormatVersion = 1;

inline constexpr char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS series(
    id INTEGER PRIMARY KEY, board TEXT NOT NULL, port TEXT NOT NULL, name TEXT NOT NULL,
    location TEXT NOT NULL, sensor TEXT NOT NULL, label TEXT NOT NULL, unit TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS blocks(
    series INTEGER NOT NULL, start_us INTEGER NOT NULL, end_us INTEGER NOT NULL,
    count INTEGER NOT NULL, min REAL NOT NULL, max REAL NOT NULL, data BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS blocks_by_series ON blocks(series, end_us, start_us);
CREATE TABLE IF NOT EXISTS open_blocks(
    series INTEGER PRIMARY KEY, start_us INTEGER NOT NULL, end_us INTEGER NOT NULL,
    count INTEGER NOT NULL, min REAL NOT NULL, max REAL NOT NULL, data BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS events(
    id INTEGER PRIMARY KEY, time_us INTEGER NOT NULL, kind TEXT NOT NULL, board TEXT NOT NULL,
    source TEXT NOT NULL, text TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS events_by_time ON events(time_us);
)sql";

// The file name a recording begins under ("recording-2027-01-04T22-37-40Z.sqlite"), and the
// marks of files the recorder owns in its folder.
inline constexpr char kFilePrefix[] = "recording-";
inline constexpr char kFileSuffix[] = ".sqlite";
inline constexpr char kDamagedMark[] = ".damaged";

// A recording is the main file and, while open or after a crash, SQLite's two companions.
[[nodiscard]] inline QString walPath(const QString& path) {
    return path + QStringLiteral("-wal");
}
[[nodiscard]] inline QString shmPath(const QString& path) {
    return path + QStringLiteral("-shm");
}

}  // namespace pravik::record
