#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace pravik::record {

// One connection to a recording, used by one thread. Statements are prepared once and take their
// values only through bound parameters, so no text from outside ever becomes part of the SQL.
class Database {
  public:
    enum class Mode { readWrite, readOnly };

    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;

    // The SQLite result code; the error text is kept for error().
    int open(const QString& path, Mode mode);
    void close();
    [[nodiscard]] bool isOpen() const { return _db != nullptr; }
    [[nodiscard]] sqlite3* handle() const { return _db; }
    // A statement without parameters or results (a pragma, a table).
    int exec(const char* sql);
    [[nodiscard]] QString error() const;

  private:
    sqlite3* _db = nullptr;
};

class Statement {
  public:
    Statement() = default;
    Statement(const Database& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;

    [[nodiscard]] bool valid() const { return _stmt != nullptr; }
    [[nodiscard]] int prepareResult() const { return _prepared; }

    // Parameters count from 1, as in SQLite.
    void bind(int index, std::int64_t value);
    void bind(int index, double value);
    void bind(int index, const QString& text);
    void bindBlob(int index, std::span<const std::uint8_t> bytes);
    void bindNull(int index);

    // SQLITE_ROW, SQLITE_DONE or an error.
    int step();
    // Ready for the next use with other values.
    void reset();

    [[nodiscard]] std::int64_t int64(int column) const;
    [[nodiscard]] double real(int column) const;
    [[nodiscard]] bool isNull(int column) const;
    [[nodiscard]] QString text(int column) const;
    [[nodiscard]] std::span<const std::uint8_t> blob(int column) const;

  private:
    sqlite3_stmt* _stmt = nullptr;
    int _prepared = 0;
};

// True for the result codes that mean the file is not a sound recording.
[[nodiscard]] bool isDamage(int code);
[[nodiscard]] bool isDiskFull(int code);

}  // namespace pravik::record
