#pragma once
// A thin owner of a SQLite connection and its statements. Every failure is a value carrying
// SQLite's own message for the failing call.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/result.hpp"

namespace pelmor::database {

inline constexpr const char* kNoRows = "Query returned no rows";

// How long a database call waits for a lock that another program holds, counted from when the
// call was made.
inline constexpr std::chrono::seconds kDatabaseWait{5};

// Until when a connection's statements wait for another program's lock; whether one gave up.
struct BusyWait {
  std::chrono::steady_clock::time_point deadline;
  bool gave_up = false;
};

class Statement;

class Connection {
 public:
  static Result<Connection> open(const std::string& path);
  Connection() = default;
  Connection(Connection&& other) noexcept
      : totals_checked_version(other.totals_checked_version),
        db_(other.db_),
        busy_(std::move(other.busy_)) {
    other.db_ = nullptr;
  }
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* raw() const { return db_; }
  // Runs SQL without parameters (may hold several statements).
  Status execute(const char* sql);
  Result<Statement> prepare(std::string_view sql);
  std::string last_error() const;
  std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  std::int64_t changes() const { return sqlite3_changes64(db_); }

  // From now on a statement that finds the file locked waits until deadline at most, and then
  // fails; gave_up_waiting() tells whether one did.
  void wait_for_locks_until(std::chrono::steady_clock::time_point deadline) {
    busy_->deadline = deadline;
    busy_->gave_up = false;
  }
  bool gave_up_waiting() const { return busy_ && busy_->gave_up; }

  // The file's data_version at which the kept transcription totals were last held against
  // their rows on this connection; none until the first check (transcription_totals.cpp).
  std::optional<std::int64_t> totals_checked_version;

 private:
  explicit Connection(sqlite3* db) : db_(db), busy_(std::make_unique<BusyWait>()) {}
  sqlite3* db_ = nullptr;
  // On the heap: SQLite's busy handler keeps its address while the connection moves.
  std::unique_ptr<BusyWait> busy_;
};

// Storage class names as the "Invalid column type" text spells them.
std::string_view storage_class_name(int type);

class Statement {
 public:
  Statement(Statement&& other) noexcept : stmt_(other.stmt_), db_(other.db_) {
    other.stmt_ = nullptr;
  }
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1.
  Status bind(int index, std::string_view text);
  Status bind(int index, std::int64_t value);
  Status bind(int index, std::int32_t value) {
    return bind(index, static_cast<std::int64_t>(value));
  }
  Status bind(int index, double value);
  Status bind_null(int index);
  template <class T>
  Status bind(int index, const std::optional<T>& value) {
    if (!value) return bind_null(index);
    return bind(index, *value);
  }

  // Binds each value to the next parameter, from 1; stops at the first failure.
  template <class... Values>
  Status bind_all(const Values&... values) {
    int index = 0;
    Status status;
    (void)((status = bind(++index, values), status.has_value()) && ...);
    return status;
  }

  sqlite3_stmt* raw() const { return stmt_; }

  // True while a row is ready, false when done.
  Result<bool> step();
  // Runs a statement that yields no row.
  Status run();

  // Typed column reads that refuse an unexpected storage class.
  Result<std::string> text(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  // The stored bytes as they are (valid until the next step), for writers that copy them once.
  Result<std::string_view> text_bytes(int column) const;
  Result<std::optional<std::string_view>> optional_text_bytes(int column) const;
  Result<std::int64_t> integer(int column) const;
  Result<std::optional<std::int64_t>> optional_integer(int column) const;
  Result<std::int32_t> integer32(int column) const;  // refuses values outside 32 bits
  Result<std::optional<std::int32_t>> optional_integer32(int column) const;
  Result<double> real(int column) const;  // INTEGER values are widened
  Result<std::optional<double>> optional_real(int column) const;

  // Reads the row's columns, from 0, into the fields in order, each by the read its type
  // names (a bool from a 32-bit integer); stops at the first failure.
  template <class... Fields>
  Status read_into(Fields&... fields) const {
    int column = 0;
    Status status;
    (void)((status = read_column(column++, fields), status.has_value()) && ...);
    return status;
  }

 private:
  Status read_column(int column, std::string& into) const;
  Status read_column(int column, std::optional<std::string>& into) const;
  Status read_column(int column, std::int64_t& into) const;
  Status read_column(int column, std::optional<std::int64_t>& into) const;
  Status read_column(int column, std::int32_t& into) const;
  Status read_column(int column, std::optional<std::int32_t>& into) const;
  Status read_column(int column, double& into) const;
  Status read_column(int column, std::optional<double>& into) const;
  Status read_column(int column, bool& into) const;

  friend class Connection;
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  std::string invalid_type(int column) const;
  std::string column_name(int column) const;
  Status check_bind(int rc);
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
};

// BEGIN IMMEDIATE on entry; ROLLBACK unless commit() succeeded, so a failed write leaves
// nothing half done.
class Transaction {
 public:
  explicit Transaction(Connection& db) : db_(db) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (open_) (void)db_.execute("ROLLBACK");
  }
  Status begin() {
    PELMOR_CHECK(db_.execute("BEGIN IMMEDIATE"));
    open_ = true;
    return {};
  }
  Status commit() {
    PELMOR_CHECK(db_.execute("COMMIT"));
    open_ = false;
    return {};
  }

 private:
  Connection& db_;
  bool open_ = false;
};

// A query of one row, stepped onto it; kNoRows when it gives none.
Result<Statement> first_row(Connection& db, std::string_view sql);

}  // namespace pelmor::database
