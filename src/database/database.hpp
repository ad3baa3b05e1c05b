#pragma once
// The one database file of the program and the process-wide slot that holds its connection.
#include <chrono>
#include <mutex>
#include <optional>
#include <type_traits>

#include "database/sqlite.hpp"
#include "foundation/result.hpp"
#include "shell/app_handle.hpp"

namespace pelmor::database {

inline constexpr const char* kDatabaseFileName = "dovel.db";
inline constexpr const char* kNotInitialized = "Database not initialized";
// A call that waited kDatabaseWait for another program's lock.
inline constexpr const char* kDatabaseInUse =
    "The database is locked by another program; try again when it is closed";

// Opens (or creates) the file in the data folder, brings its schema up to date and puts the
// connection into the slot. Called once by the setup hook; a failure ends start-up.
Status init_database(const shell::AppHandle& app);

struct DatabaseSlot {
  std::mutex mutex;
  std::optional<Connection> connection;
};

DatabaseSlot& database_slot();

// While one lives, the database calls of this thread wait for another program's lock until
// deadline at most (a command's: kDatabaseWait after the call was made); elsewhere each call
// waits kDatabaseWait from its start.
class CallDeadline {
 public:
  explicit CallDeadline(std::chrono::steady_clock::time_point deadline);
  ~CallDeadline();
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;
  static std::chrono::steady_clock::time_point current();

 private:
  std::optional<std::chrono::steady_clock::time_point> outer_;
};

// Runs one operation on the connection under the slot's lock. The operation returns a Result;
// one that gave up waiting for another program's lock fails with kDatabaseInUse (a write inside a
// Transaction is then rolled back whole).
template <class Op>
auto with_connection(Op&& op) -> std::invoke_result_t<Op, Connection&> {
  auto deadline = CallDeadline::current();
  DatabaseSlot& slot = database_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.connection) return fail(kNotInitialized);
  // Past its deadline a call still tries once, without waiting: the lock may be gone by now.
  slot.connection->wait_for_locks_until(deadline);
  auto result = op(*slot.connection);
  if (!result && slot.connection->gave_up_waiting()) return fail(kDatabaseInUse);
  return result;
}

// Test and benchmark aid: empties the slot, as at process start.
void reset_database_slot_for_testing();

}  // namespace pelmor::database
