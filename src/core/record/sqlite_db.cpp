/*
 * Wraps SQLite's C interface in two move-only owners, Database for a connection and Statement for
 * a prepared statement. A statement is prepared on an open connection, bound, stepped while it
 * returns SQLITE_ROW with the columns read in between, and reset before its next use. Errors are
 * handed on as SQLite result codes, with the text available from the Database.
 */
#include "record/sqlite_db.h"

#include <sqlite3.h>

#include <utility>

namespace pravik::record {

Database::~Database() {
    close();
}

Database::Database(Database&& other) noexcept : _db(std::exchange(other._db, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        _db = std::exchange(other._db, nullptr);
    }
    return *this;
}

// SQLite usually sets the handle even when opening fails, so isOpen() can be true after an error;
// the caller reads error() and then calls close(). SQLITE_OPEN_NOMUTEX drops SQLite's own locking
// of the connection, so two threads must not use it at once.
int Database::open(const QString& path, Mode mode) {
    close();
    const int flags = (mode == Mode::readOnly ? SQLITE_OPEN_READONLY
                                              : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The handle holds the error text until it is closed; keep the message for error().
        return rc;
    }
    sqlite3_extended_result_codes(_db, 0);
    // A reader waiting for a checkpoint in progress waits a little instead of failing.
    sqlite3_busy_timeout(_db, 2000);
    return rc;
}

void Database::close() {
    if (_db != nullptr) {
        // The v2 form accepts statements that are not finalized yet and frees the connection with
        // the last of them, so a Statement may be destroyed after close().
        sqlite3_close_v2(_db);
        _db = nullptr;
    }
}

int Database::exec(const char* sql) {
    return sqlite3_exec(_db, sql, nullptr, nullptr, nullptr);
}

QString Database::error() const {
    return _db != nullptr ? QString::fromUtf8(sqlite3_errmsg(_db)) : QStringLiteral("not open");
}

// On failure _stmt is null and the code stays in _prepared, where step() finds it.
Statement::Statement(const Database& db, const char* sql) {
    _prepared =
        sqlite3_prepare_v3(db.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &_stmt, nullptr);
    if (_prepared != SQLITE_OK) {
        sqlite3_finalize(_stmt);
        _stmt = nullptr;
    }
}

Statement::~Statement() {
    sqlite3_finalize(_stmt);
}

Statement::Statement(Statement&& other) noexcept
    : _stmt(std::exchange(other._stmt, nullptr)), _prepared(other._prepared) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(_stmt);
        _stmt = std::exchange(other._stmt, nullptr);
        _prepared = other._prepared;
    }
    return *this;
}

void Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(_stmt, index, value);
}

void Statement::bind(int index, double value) {
    sqlite3_bind_double(_stmt, index, value);
}

void Statement::bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes; utf8 is gone when this method returns.
    sqlite3_bind_text(_stmt, index, utf8.constData(), static_cast<int>(utf8.size()),
                      SQLITE_TRANSIENT);
}

void Statement::bindBlob(int index, std::span<const std::uint8_t> bytes) {
    sqlite3_bind_blob(_stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

void Statement::bindNull(int index) {
    sqlite3_bind_null(_stmt, index);
}

int Statement::step() {
    // A statement that failed to prepare reports that code here, so a loop over the rows ends at
    // once with the error.
    return _stmt != nullptr ? sqlite3_step(_stmt) : _prepared;
}

void Statement::reset() {
    sqlite3_reset(_stmt);
    // sqlite3_reset() alone keeps the bound values; clearing them makes a parameter left out next
    // time NULL instead of the old value.
    sqlite3_clear_bindings(_stmt);
}

std::int64_t Statement::int64(int column) const {
    return sqlite3_column_int64(_stmt, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(_stmt, column);
}

// Ask before reading the column with a getter that converts it, since the type SQLite reports
// after a conversion is undefined.
bool Statement::isNull(int column) const {
    return sqlite3_column_type(_stmt, column) == SQLITE_NULL;
}

QString Statement::text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    // The length is asked for after the text, so that it counts the UTF-8 bytes just produced.
    // NULL gives a null QString.
    return text != nullptr ? QString::fromUtf8(text, sqlite3_column_bytes(_stmt, column))
                           : QString();
}

// The span points into SQLite's memory and holds only until the next step(), reset() or the
// statement's end. NULL and an empty blob both give an empty span.
std::span<const std::uint8_t> Statement::blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(_stmt, column));
    const int size = sqlite3_column_bytes(_stmt, column);
    return data != nullptr ? std::span<const std::uint8_t>(data, static_cast<std::size_t>(size))
                           : std::span<const std::uint8_t>();
}

bool isDamage(int code) {
    // Extended codes carry the primary one in their low byte: 267 & 0xff is 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool isDiskFull(int code) {
    return (code & 0xff) == SQLITE_FULL;
}

}  // namespace pravik::record
