#pragma once
// The one database file of the program and the process-wide slot that holds its connection.
#include <mutex>
#include <optional>
#include <type_traits>

#include "database/sqlite.hpp"
#include "shell/app_handle.hpp"
#include "shell/result.hpp"

namespace pelmor::database {

inline constexpr const char* kDatabaseFileName = "dovel.db";
inline constexpr const char* kNotInitialized = "Database not initialized";

// Opens (or creates) the file in the data folder, brings its schema up to date and puts the
// connection into the slot. Called once by the setup hook; a failure ends start-up.
Status init_database(const shell::AppHandle& app);

struct DatabaseSlot {
  std::mutex mutex;
  std::optional<Connection> connection;
};

DatabaseSlot& database_slot();

// Runs one operation on the connection under the slot's lock. The operation returns a Result.
template <class Op>
auto with_connection(Op&& op) -> std::invoke_result_t<Op, Connection&> {
  DatabaseSlot& slot = database_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.connection) return fail(kNotInitialized);
  return op(*slot.connection);
}

// Test and benchmark aid: empties the slot, as at process start.
void reset_database_slot_for_testing();

}  // namespace pelmor::database
