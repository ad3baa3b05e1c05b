#include "database/sqlite.hpp"

#include <algorithm>
#include <limits>
#include <thread>

#include "foundation/unicode_text.hpp"

namespace pelmor::database {

namespace {

// SQLite's own busy timeout counts afresh for each statement, so a call of several statements,
// or many calls in a row, would wait many times over; this one waits until the call's deadline.
int wait_while_locked(void* data, int tries) {
  // data is the connection's BusyWait registered in open; its deadline is whatever
  // wait_for_locks_until last set.
  auto* busy = static_cast<BusyWait*>(data);
  auto left = busy->deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) {
    busy->gave_up = true;
    // Returning 0 makes SQLite stop retrying, so the statement fails with SQLITE_BUSY; gave_up
    // records that the deadline was the cause.
    return 0;
  }
  // Short sleeps at first (a lock is often let go at once), then at most 20 ms.
  std::chrono::steady_clock::duration nap = std::chrono::milliseconds(std::min(tries + 1, 20));
  // Example: tries = 4 sleeps 5 ms, tries of 19 and above sleep 20 ms, and with 3 ms left the
  // sleep is 3 ms.
  std::this_thread::sleep_for(std::min(nap, left));
  // Nonzero asks SQLite to try the lock again.
  return 1;
}

}  // namespace

Result<Connection> Connection::open(const std::string& path) {
  sqlite3* db = nullptr;
  // The connection is only ever used under the slot's lock, so SQLite's own mutex is off.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 may hand back a handle even on failure; its message is more specific than
    // the code's generic text, and the handle must still be closed.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return fail(message);
  }
  // Wrapping the handle first means every early return below closes it through the destructor.
  Connection connection(db);
  // Primary result codes only, so comparisons such as SQLITE_RANGE in check_bind match directly.
  sqlite3_extended_result_codes(db, 0);
  connection.wait_for_locks_until(std::chrono::steady_clock::now() + kDatabaseWait);
  if (sqlite3_busy_handler(db, &wait_while_locked, connection.busy_.get()) != SQLITE_OK)
    return fail(connection.last_error());
  PELMOR_CHECK(connection.execute("PRAGMA foreign_keys = ON"));
  // A REPLACE runs the delete triggers only with this on; the kept transcription totals
  // depend on them.
  PELMOR_CHECK(connection.execute("PRAGMA recursive_triggers = ON"));
  // A long song history is sorted beyond the sorter's memory budget; spilled to a temporary
  // file, every read costs writes and reads of megabytes through the kernel.
  PELMOR_CHECK(connection.execute("PRAGMA temp_store = MEMORY"));
  return connection;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The handle being replaced is closed first; close_v2 defers the close while statements
    // prepared on it remain unfinalized.
    if (db_) sqlite3_close_v2(db_);
    db_ = other.db_;
    // The moved-from object keeps a null handle, so its destructor closes nothing.
    other.db_ = nullptr;
    busy_ = std::move(other.busy_);
    totals_checked_version = other.totals_checked_version;
  }
  return *this;
}

Connection::~Connection() {
  if (db_) sqlite3_close_v2(db_);
}

std::string Connection::last_error() const {
  return db_ ? sqlite3_errmsg(db_) : "Database not open";
}

Status Connection::execute(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // sqlite3_exec's own message is preferred and must be released with sqlite3_free; without one,
    // the connection's last error is used.
    std::string text = message ? message : last_error();
    sqlite3_free(message);
    return fail(text);
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // sqlite3_prepare_v2 takes the length as an int, so longer text is refused rather than
  // truncated.
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return fail("SQL text too long");
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_finalize accepts null, so no check is needed before it.
    sqlite3_finalize(stmt);
    return fail(last_error());
  }
  return Statement(stmt, db_);
}

Result<Statement> first_row(Connection& db, std::string_view sql) {
  PELMOR_TRY(stmt, db.prepare(sql));
  PELMOR_TRY(row, stmt->step());
  if (!*row) return fail(kNoRows);
  return std::move(*stmt);
}

std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Status Statement::check_bind(int rc) {
  if (rc == SQLITE_OK) return {};
  if (rc == SQLITE_RANGE) return fail("Wrong number of parameters");
  // SQLITE_RANGE means the index is outside 1..parameter count, for example binding ?3 on a
  // history query without the cursor clause.
  return fail(sqlite3_errmsg(db_));
}

Status Statement::bind(int index, std::string_view text) {
  return check_bind(
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Status Statement::bind(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Status Statement::bind_null(int index) {
  return check_bind(sqlite3_bind_null(stmt_, index));
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  // Any other code, including SQLITE_BUSY after the busy handler gave up, becomes a failure with
  // the connection's message.
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite3_errmsg(db_));
}

Status Statement::run() {
  // A row from the step is ignored; only an error is passed on.
  PELMOR_TRY(row, step());
  return {};
}

std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : "";
}

std::string Statement::invalid_type(int column) const {
  std::string name = column_name(column);
  return "Invalid column type " +
         std::string(storage_class_name(sqlite3_column_type(stmt_, column))) +
         " at index: " + std::to_string(column) + ", name: " + name;
}

Result<std::string> Statement::text(int column) const {
  // The storage class must be exactly TEXT; a stored number is not converted, so a mistyped column
  // fails with invalid_type's message.
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return fail(invalid_type(column));
  auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // A damaged row, or one another program wrote, may hold bytes that are not UTF-8; they must not
  // make the whole answer unencodable.
  std::string_view bytes(data ? data : "",
                         static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  // Nearly every stored text is valid: it is copied once, and only the rest is repaired.
  if (foundation::is_valid_utf8(bytes)) return std::string(bytes);
  return foundation::utf8_lossy(bytes);
}

Result<std::optional<std::string>> Statement::optional_text(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string>{};
  PELMOR_TRY(value, text(column));
  return std::optional<std::string>(std::move(*value));
}

Result<std::string_view> Statement::text_bytes(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return fail(invalid_type(column));
  auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return std::string_view(data ? data : "",
                          static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

Result<std::optional<std::string_view>> Statement::optional_text_bytes(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string_view>{};
  PELMOR_TRY(value, text_bytes(column));
  return std::optional<std::string_view>(*value);
}

Result<std::int64_t> Statement::integer(int column) const {
  // Only INTEGER passes; a REAL 3.0 in the column fails rather than being truncated.
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return fail(invalid_type(column));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::int64_t>{};
  PELMOR_TRY(value, integer(column));
  return std::optional<std::int64_t>(*value);
}

Result<std::int32_t> Statement::integer32(int column) const {
  PELMOR_TRY(value, integer(column));
  // Example: 2147483648 is refused with the column's index and name, while -2147483648 fits.
  if (*value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    return fail("Integer " + std::to_string(*value) + " out of range at index: " +
                std::to_string(column) + ", name: " + column_name(column));
  }
  return static_cast<std::int32_t>(*value);
}

Result<std::optional<std::int32_t>> Statement::optional_integer32(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::int32_t>{};
  PELMOR_TRY(value, integer32(column));
  return std::optional<std::int32_t>(*value);
}

Result<double> Statement::real(int column) const {
  int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return fail(invalid_type(column));
  return sqlite3_column_double(stmt_, column);
}

Result<std::optional<double>> Statement::optional_real(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<double>{};
  PELMOR_TRY(value, real(column));
  return std::optional<double>(*value);
}

namespace {

// Moves a column's value into a record field, or passes the column's failure on.
template <class T>
Status take(Result<T> value, T& into) {
  // A failed Result returns its error here and leaves into untouched, so read_into stops with the
  // earlier fields already filled.
  PELMOR_CHECK(value);
  into = std::move(*value);
  return {};
}

}  // namespace

Status Statement::read_column(int column, std::string& into) const {
  return take(text(column), into);
}
Status Statement::read_column(int column, std::optional<std::string>& into) const {
  return take(optional_text(column), into);
}
Status Statement::read_column(int column, std::int64_t& into) const {
  return take(integer(column), into);
}
Status Statement::read_column(int column, std::optional<std::int64_t>& into) const {
  return take(optional_integer(column), into);
}
Status Statement::read_column(int column, std::int32_t& into) const {
  return take(integer32(column), into);
}
Status Statement::read_column(int column, std::optional<std::int32_t>& into) const {
  return take(optional_integer32(column), into);
}
Status Statement::read_column(int column, double& into) const {
  return take(real(column), into);
}
Status Statement::read_column(int column, std::optional<double>& into) const {
  return take(optional_real(column), into);
}
Status Statement::read_column(int column, bool& into) const {
  PELMOR_TRY(value, integer32(column));
  // Any nonzero value reads as true, for example 2 or -1; values outside 32 bits fail instead.
  into = *value != 0;
  return {};
}

}  // namespace pelmor::database
