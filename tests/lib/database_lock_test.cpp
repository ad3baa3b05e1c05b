#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "database/commands.hpp"
#include "database/database.hpp"
#include "fake_app.hpp"
#include "lib/invoke_handler.hpp"
#include "pool_calls.hpp"

namespace pelmor {
namespace {

using Clock = std::chrono::steady_clock;

// Only a guard against hanging the suite; nothing here is timed.
constexpr auto kStuck = std::chrono::seconds(120);

using testing::Answers;
using testing::PoolApp;

// While another program holds the database, the database calls queue for the connection and the
// pool goes on with the rest; each waiting call fails with the plain text once its time is up.
TEST(DatabaseLock, CallsThatWaitForTheDatabaseLeaveThePoolToTheRest) {
  database::reset_database_slot_for_testing();
  PoolApp app;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(database::init_database(app));
  ::testing::internal::GetCapturedStdout();
  shell::CommandTable table;
  database::register_database_commands(table);
  table.add("ping", [](const shell::AppHandle&, const shell::Invocation&) -> shell::Reply {
    return std::string("\"pong\"");
  });

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((app.data_dir / database::kDatabaseFileName).c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  Answers answers;
  auto send = [&](const std::string& name, Clock::time_point made) {
    shell::Invocation call;
    call.command = name;
    call.made = made;
    call.respond = answers.to(name);
    ASSERT_TRUE(invoke_handler(table, app, call));
  };
  // Made together, more than the pool has workers, with their wait nearly over.
  constexpr int kReads = 8;
  auto made = Clock::now() - database::kDatabaseWait + std::chrono::milliseconds(300);
  for (int i = 0; i < kReads; ++i) send("get_songs", made);
  send("ping", Clock::now());
  ASSERT_TRUE(answers.wait_for(kReads + 1, kStuck));
  {
    std::lock_guard lock(answers.mutex);
    EXPECT_EQ(answers.got.front().first, "ping") << "a call that needs no database waited";
    for (const auto& [name, reply] : answers.got) {
      if (name == "ping") continue;
      ASSERT_FALSE(reply) << *reply;
      EXPECT_EQ(reply.error(), database::kDatabaseInUse);
    }
  }

  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  send("get_songs", Clock::now());
  ASSERT_TRUE(answers.wait_for(kReads + 2, kStuck));
  {
    std::lock_guard lock(answers.mutex);
    EXPECT_EQ(answers.got.back().second, shell::Reply(std::string("[]")));
  }
  database::reset_database_slot_for_testing();
}

}  // namespace
}  // namespace pelmor
