#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>

#include "db_fixture.hpp"

namespace pelmor::testing {
namespace {

using foundation::Json;
using Clock = std::chrono::steady_clock;

// The program's file as another program (the sqlite3 shell, a backup tool) has it open.
class OtherProgram {
 public:
  explicit OtherProgram(const std::filesystem::path& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
  }
  ~OtherProgram() { sqlite3_close(db_); }
  void run(const char* sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, &message), SQLITE_OK)
        << sql << ": " << (message ? message : "");
    sqlite3_free(message);
  }

 private:
  sqlite3* db_ = nullptr;
};

class LockTest : public DatabaseTest {
 protected:
  std::filesystem::path file() const { return app.data_dir / database::kDatabaseFileName; }

  // Runs a command as if its call had been made `ago` before now, so that its wait is nearly
  // over (or over) when it starts.
  shell::Reply call_made(std::string_view command, const Json& args, Clock::duration ago) {
    const shell::CommandBody* body = table.find(command);
    EXPECT_NE(body, nullptr) << command;
    shell::Invocation call;
    call.command = std::string(command);
    call.args = args;
    call.made = Clock::now() - ago;
    return (*body)(app, call);
  }
  // Made so long ago that a call waits for the other program only a moment.
  static constexpr Clock::duration kAlmostOver =
      database::kDatabaseWait - std::chrono::milliseconds(200);

  std::int64_t count(const char* table_name) {
    auto rows = database::with_connection([&](database::Connection& db) -> Result<std::int64_t> {
      PELMOR_TRY(row, database::first_row(db, std::string("SELECT COUNT(*) FROM ") + table_name));
      return row->integer(0);
    });
    EXPECT_TRUE(rows) << rows.error();
    return rows.value_or(-1);
  }
};

// Reads and writes alike fail with the plain text while another program holds the file, change
// nothing, and succeed once it lets go.
TEST_F(LockTest, ACallThatWaitedItsTimeSaysTheDatabaseIsInUseAndTheNextOneSucceeds) {
  ok("create_song", {{"input", {{"title", "kept"}, {"code", "s(\"bd\")"}}}});
  struct Case {
    const char* command;
    Json args;
  };
  const Case cases[] = {
      {"get_songs", Json::object()},
      {"get_song", {{"id", 1}}},
      {"get_song_history", {{"songId", 1}}},
      {"get_transcriptions", Json::object()},
      {"get_transcription_stats", Json::object()},
      {"create_song", {{"input", {{"title", "new"}, {"code", "s(\"hh\")"}}}}},
      {"update_song", {{"id", 1}, {"input", {{"code", "s(\"sd\")"}, {"title", "changed"}}}}},
      {"delete_song", {{"id", 1}}},
      {"add_transcription",
       {{"transcription",
         {{"id", "t1"}, {"text", "hello"}, {"created_at", 1}, {"is_favorite", false}}}}},
  };
  for (const auto& c : cases) {
    OtherProgram other(file());
    other.run("BEGIN EXCLUSIVE");
    ::testing::internal::CaptureStdout();
    auto reply = call_made(c.command, c.args, kAlmostOver);
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(reply) << c.command << " answered " << *reply;
    EXPECT_EQ(reply.error(), database::kDatabaseInUse) << c.command;
    other.run("COMMIT");
  }
  EXPECT_EQ(count("songs"), 1);
  EXPECT_EQ(count("song_history"), 1);
  EXPECT_EQ(count("transcriptions"), 0);
  EXPECT_EQ(ok_json("get_song", {{"id", 1}})["title"], "kept");
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(call_made("create_song", cases[5].args, kAlmostOver));
  ::testing::internal::GetCapturedStdout();
}

// The wait counts from when the call was made, not from each statement: a call that waited its
// time in the queue still tries once, and succeeds when the other program has let go meanwhile.
TEST_F(LockTest, ACallPastItsWaitTriesOnceWithoutWaiting) {
  OtherProgram other(file());
  const auto long_ago = database::kDatabaseWait + std::chrono::seconds(1);
  other.run("BEGIN EXCLUSIVE");
  auto held = call_made("get_songs", Json::object(), long_ago);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(), database::kDatabaseInUse);
  other.run("COMMIT");
  auto released = call_made("get_songs", Json::object(), long_ago);
  EXPECT_EQ(released, shell::Reply(std::string("[]")));
}

// A write whose commit cannot get the file (another program is reading it) is rolled back whole:
// neither the song nor its first version stays.
TEST_F(LockTest, AWriteThatCannotCommitLeavesNothing) {
  OtherProgram reader(file());
  reader.run("BEGIN; SELECT COUNT(*) FROM songs;");
  ::testing::internal::CaptureStdout();
  auto reply = call_made("create_song", {{"input", {{"title", "half"}, {"code", "s(\"bd\")"}}}},
                         kAlmostOver);
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(reply) << *reply;
  EXPECT_EQ(reply.error(), database::kDatabaseInUse);
  reader.run("COMMIT");
  EXPECT_EQ(count("songs"), 0);
  EXPECT_EQ(count("song_history"), 0);
}

}  // namespace
}  // namespace pelmor::testing
