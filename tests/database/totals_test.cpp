// The history totals are kept in the database as transcripts come and go; these tests hold them
// against a full count of the stored rows after every kind of write.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "database/transcriptions.hpp"
#include "db_fixture.hpp"

namespace pelmor::testing {
namespace {

using foundation::Json;

// What the totals must say: every row counted from scratch.
struct Counted {
  std::int64_t count = 0;
  std::int64_t words = 0;
  double duration = 0;
};

Counted count_rows(database::Connection& db) {
  Counted c;
  auto stmt = db.prepare("SELECT text, audio_duration FROM transcriptions ORDER BY rowid");
  EXPECT_TRUE(stmt) << stmt.error();
  if (!stmt) return c;
  while (true) {
    auto row = stmt->step();
    if (!row || !*row) break;
    auto text = stmt->text(0);
    EXPECT_TRUE(text) << text.error();
    ++c.count;
    c.words += database::count_words(text ? *text : "");
    c.duration += stmt->optional_real(1).value_or(std::nullopt).value_or(0);
  }
  return c;
}

// The stored totals row, as another program would read it from the file.
Json stored_totals(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT total_count, counted_words, uncounted, total_duration FROM "
                         "transcription_totals",
                         -1, &stmt, nullptr) != SQLITE_OK)
    return sqlite3_errmsg(db);
  Json rows = Json::array();
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    rows.push_back({sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1),
                    sqlite3_column_int64(stmt, 2),
                    sqlite3_column_type(stmt, 3) == SQLITE_NULL
                        ? Json(nullptr)
                        : Json(sqlite3_column_double(stmt, 3))});
  }
  sqlite3_finalize(stmt);
  return rows;
}

class TotalsTest : public DatabaseTest {
 protected:
  std::filesystem::path file() const { return app.data_dir / "dovel.db"; }
  void add(const std::string& id, const std::string& text, Json duration = nullptr) {
    ::testing::internal::CaptureStdout();
    ok("add_transcription", {{"transcription",
                              {{"id", id},
                               {"text", text},
                               {"created_at", 1},
                               {"audio_duration", duration},
                               {"is_favorite", false}}}});
    ::testing::internal::GetCapturedStdout();
  }
  // The command's answer equals a fresh count, and the file holds the same totals.
  void expect_totals_match(const std::string& step) {
    SCOPED_TRACE(step);
    Counted expected;
    ASSERT_TRUE(database::with_connection([&](database::Connection& db) -> Status {
      expected = count_rows(db);
      return {};
    }));
    Json stats = ok_json("get_transcription_stats");
    EXPECT_EQ(stats["total_count"], expected.count);
    EXPECT_EQ(stats["total_words"], expected.words);
    EXPECT_EQ(stats["total_duration"].get<double>(), expected.duration);
    auto stored = database::with_connection(
        [&](database::Connection& db) -> Result<Json> { return stored_totals(db.raw()); });
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, Json::array({{expected.count, expected.words, 0, expected.duration}}));
  }
  void reopen() {
    database::reset_database_slot_for_testing();
    ::testing::internal::CaptureStdout();
    auto opened = database::init_database(app);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(opened) << opened.error();
  }
};

TEST_F(TotalsTest, FollowEveryWriteWithOddTexts) {
  expect_totals_match("empty table");
  struct Step {
    const char* what;
    std::function<void()> run;
  } steps[] = {
      {"plain", [this] { add("a", "play a beat", 2.5); }},
      {"empty", [this] { add("b", "", 1.25); }},
      {"only blanks", [this] { add("c", "   \t \n "); }},
      {"unicode white space",
       [this] { add("d", "\u00A0one\u2003two\u3000three\u2028four\u0085", 4); }},
      {"zero-width space joins", [this] { add("e", "joined\u200Bword  and\u200Fmore", 0.5); }},
      {"NUL inside", [this] { add("f", std::string("nul\0inside word", 15), 8); }},
      {"text changed, same word count",
       [this] {
         ok("update_transcription", {{"id", "a"}, {"updates", {{"text", "make it loud"}}}});
       }},
      {"text changed, more words",
       [this] {
         ok("update_transcription", {{"id", "b"}, {"updates", {{"text", "now four words here"}}}});
       }},
      {"text emptied",
       [this] {
         ok("update_transcription", {{"id", "d"}, {"updates", {{"text", " "}}}});
       }},
      {"favourite and tags only",
       [this] {
         ok("update_transcription",
            {{"id", "e"}, {"updates", {{"is_favorite", true}, {"tags", "x y z"}}}});
       }},
      {"delete",
       [this] {
         ok("delete_transcription", {{"id", "f"}});
       }},
      {"delete a missing id",
       [this] {
         ok("delete_transcription", {{"id", "f"}});
       }},
      {"duplicate id refused",
       [this] {
         error("add_transcription",
               {{"transcription",
                 {{"id", "a"}, {"text", "x y"}, {"created_at", 1}, {"is_favorite", false}}}});
       }},
      {"clear", [this] { sql("DELETE FROM transcriptions"); }},
      {"add after clear", [this] { add("g", "again two", 3); }},
  };
  for (auto& step : steps) {
    step.run();
    expect_totals_match(step.what);
  }
  EXPECT_EQ(ok("get_transcription_stats"),
            R"({"total_words":2,"total_duration":3,"total_count":1})");
}

// The totals live in the file: they hold after a restart, after a rolled-back write and after
// a process that ended in the middle of its work.
TEST_F(TotalsTest, SurviveReopenRollbackAndCrash) {
  add("a", "one two three", 1.5);
  add("b", "four", 2);
  reopen();
  expect_totals_match("reopened");

  sql("BEGIN; INSERT INTO transcriptions (id, text, created_at, word_count) VALUES ('r', 'x y', "
      "1, 2); DELETE FROM transcriptions WHERE id = 'a'; ROLLBACK;");
  expect_totals_match("rolled back");

  database::reset_database_slot_for_testing();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child writes and dies without closing anything.
    std::freopen("/dev/null", "w", stdout);
    if (!database::init_database(app)) _exit(2);
    Json record = {{"id", "c"},
                   {"text", "five six"},
                   {"created_at", 2},
                   {"audio_duration", 4},
                   {"is_favorite", false}};
    if (!call(table, app, "add_transcription", {{"transcription", record}})) _exit(3);
    if (!call(table, app, "delete_transcription", {{"id", "b"}})) _exit(4);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  reopen();
  expect_totals_match("after the crashed writer");
  EXPECT_EQ(ok("get_transcription_stats"),
            R"({"total_words":5,"total_duration":5.5,"total_count":2})");
}

// Another program that knows nothing of the word counts writes the table: the totals stay right.
TEST_F(TotalsTest, WritesFromAnotherProgramStayCounted) {
  add("a", "one two", 1);
  {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "INSERT INTO transcriptions (id, text, created_at, audio_duration) "
                           "VALUES ('x', 'three more words', 2, 2.5);"
                           "UPDATE transcriptions SET text = 'uno dos' WHERE id = 'a';"
                           "UPDATE transcriptions SET text = 'still', audio_duration = 0.5 "
                           "WHERE id = 'x';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
  }
  EXPECT_EQ(ok("get_transcription_stats"),
            R"({"total_words":3,"total_duration":1.5,"total_count":2})");
  {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(other, "DELETE FROM transcriptions WHERE id = 'x'", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(other);
  }
  expect_totals_match("foreign delete");
}

// Runs SQL in the sqlite3 shell on the file, as a user repairing or editing it would: a program
// with recursive_triggers off, so a REPLACE fires no delete trigger.
int sqlite3_shell(const std::filesystem::path& file, const std::string& sql) {
  pid_t child = fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    execlp("sqlite3", "sqlite3", "-bail", file.c_str(), sql.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Outside writes that leave the kept totals off their rows: each is found at the next read and
// the totals are rebuilt from the rows, with a log line that names counts and no text.
TEST_F(TotalsTest, DriftFromOutsideIsHealed) {
  struct Case {
    const char* what;
    const char* sql;
  } cases[] = {
      {"REPLACE of a counted row",
       "REPLACE INTO transcriptions (id, text, created_at, audio_duration) "
       "VALUES ('a', 'xray yankee zulu', 5, 4)"},
      {"three REPLACEs of one row before any read",
       "REPLACE INTO transcriptions (id, text, created_at) VALUES ('b', 'one', 1);"
       "REPLACE INTO transcriptions (id, text, created_at) VALUES ('b', 'one two', 1);"
       "REPLACE INTO transcriptions (id, text, created_at) VALUES ('b', 'one two three', 1);"},
      {"REPLACE, then every row deleted",
       "REPLACE INTO transcriptions (id, text, created_at) VALUES ('a', 'x', 1);"
       "REPLACE INTO transcriptions (id, text, created_at) VALUES ('a', 'y', 1);"
       "DELETE FROM transcriptions;"},
      {"REPLACE carrying a wrong word count",
       "REPLACE INTO transcriptions (id, text, created_at, word_count) "
       "VALUES ('c', 'two words', 1, 40)"},
      {"a wrong word count written", "UPDATE transcriptions SET word_count = 99 WHERE id = 'a'"},
      {"a negative word count", "UPDATE transcriptions SET word_count = -7 WHERE id = 'b'"},
      {"a word count that is no number", "UPDATE transcriptions SET word_count = 'many'"},
      {"the totals row edited",
       "UPDATE transcription_totals SET total_count = 7, counted_words = -3, uncounted = 2"},
      {"the totals row deleted", "DELETE FROM transcription_totals"},
      {"a trigger dropped, then a row added",
       "DROP TRIGGER transcription_totals_insert;"
       "INSERT INTO transcriptions (id, text, created_at, word_count) "
       "VALUES ('d', 'four', 1, 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sql("DELETE FROM transcriptions");
    add("a", "alpha bravo charlie", 1.5);
    add("b", "delta echo", 2);
    add("c", "foxtrot", 0.25);
    expect_totals_match("before");
    ASSERT_EQ(sqlite3_shell(file(), c.sql), 0);
    ::testing::internal::CaptureStdout();
    auto stats = call(table, app, "get_transcription_stats");
    std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_NE(log.find("[database] Transcription totals rebuilt from the rows"), std::string::npos)
        << log;
    for (std::string_view text : {"alpha", "delta", "foxtrot", "xray", "one two"})
      EXPECT_EQ(log.find(text), std::string::npos) << log;
    expect_totals_match("healed");
    // Healed for good: the program's own writes keep them right from here on.
    add("e", "golf hotel", 3);
    ok("delete_transcription", {{"id", "a"}});
    expect_totals_match("written after healing");
  }
}

// A drift made while the program was closed is found at the first read after the start.
TEST_F(TotalsTest, DriftMadeWhileClosedIsHealedAfterTheStart) {
  add("a", "one two", 1);
  database::reset_database_slot_for_testing();
  ASSERT_EQ(sqlite3_shell(file(),
                          "REPLACE INTO transcriptions (id, text, created_at) VALUES ('a', 'x', 1);"
                          "REPLACE INTO transcriptions (id, text, created_at) VALUES ('a', 'y', 1);"
                          "REPLACE INTO transcriptions (id, text, created_at) VALUES ('a', 'z', 1);"
                          "UPDATE transcriptions SET word_count = 12;"),
            0);
  reopen();
  ::testing::internal::CaptureStdout();
  ok("get_transcription_stats");
  ::testing::internal::GetCapturedStdout();
  expect_totals_match("after the restart");
}

// The program's own connection runs the delete triggers for a REPLACE, so its own writes of
// that kind need no healing.
TEST_F(TotalsTest, OwnReplaceKeepsTheTotals) {
  add("a", "one two", 1);
  add("b", "three", 2);
  sql("REPLACE INTO transcriptions (id, text, created_at, audio_duration, word_count) "
      "VALUES ('a', 'four five six', 1, 0.5, 3)");
  ::testing::internal::CaptureStdout();
  expect_totals_match("own REPLACE");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Huge and infinite durations would swallow the small ones in a running sum and could not be
// taken back out; the totals sum the column again instead.
TEST_F(TotalsTest, HugeAndInfiniteDurationsComeAndGo) {
  add("a", "a", 1.5);
  sql("INSERT INTO transcriptions (id, text, created_at, audio_duration, word_count) VALUES "
      "('inf', 'b', 1, 9e999, 1), ('big', 'c', 1, 1.7e308, 1), ('big2', 'd', 1, 1.7e308, 1)");
  EXPECT_EQ(ok_json("get_transcription_stats")["total_duration"], nullptr);
  ok("delete_transcription", {{"id", "inf"}});
  EXPECT_EQ(ok_json("get_transcription_stats")["total_duration"], nullptr);  // still overflows
  ok("delete_transcription", {{"id", "big2"}});
  EXPECT_EQ(ok_json("get_transcription_stats")["total_duration"], 1.5 + 1.7e308);
  ok("delete_transcription", {{"id", "big"}});
  EXPECT_EQ(ok_json("get_transcription_stats")["total_duration"], 1.5);
}

class TotalsMigrationTest : public ::testing::Test {
 protected:
  void SetUp() override { database::reset_database_slot_for_testing(); }
  void TearDown() override { database::reset_database_slot_for_testing(); }
  std::filesystem::path file() const { return app.data_dir / "dovel.db"; }
  // A file as it was before the totals: the transcriptions table alone, holding these rows.
  void write_old_file(const std::string& insert_rows) {
    std::filesystem::create_directories(app.data_dir);
    sqlite3* old = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &old), SQLITE_OK);
    std::string sql =
        "CREATE TABLE transcriptions (id TEXT PRIMARY KEY, text TEXT NOT NULL, "
        "created_at INTEGER NOT NULL, audio_file_path TEXT, audio_duration REAL, "
        "audio_file_size INTEGER, audio_sample_rate INTEGER, audio_channels INTEGER, "
        "model TEXT, source TEXT, language TEXT, confidence REAL, tags TEXT, "
        "is_favorite INTEGER DEFAULT 0);" +
        insert_rows;
    EXPECT_EQ(sqlite3_exec(old, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(old);
  }
  FakeApp app;
};

// A file from before the totals: its rows are counted once at start-up.
TEST_F(TotalsMigrationTest, OldFileWithRowsIsCountedOnce) {
  write_old_file(
      "INSERT INTO transcriptions (id, text, created_at, audio_duration) VALUES "
      "('a', 'one  two ', 1, 1.25), ('b', '', 2, NULL), ('c', ' ', 3, 2), "
      "('d', 'x' || char(12288) || 'y' || char(0) || 'z', 4, 0.5);");
  ::testing::internal::CaptureStdout();
  auto opened = database::init_database(app);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[database] songs.code column exists: true\n");
  ASSERT_TRUE(opened) << opened.error();

  shell::CommandTable table;
  database::register_database_commands(table);
  auto stats = call(table, app, "get_transcription_stats");
  ASSERT_TRUE(stats) << stats.error();
  // 'd' is x, an ideographic space and y NUL z: two words, since NUL is no white space.
  EXPECT_EQ(*stats, R"({"total_words":4,"total_duration":3.75,"total_count":4})");
  auto stored = database::with_connection(
      [](database::Connection& db) -> Result<Json> { return stored_totals(db.raw()); });
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, Json::parse("[[4, 4, 0, 3.75]]"));

  ::testing::internal::CaptureStdout();
  auto added = call(
      table, app, "add_transcription",
      {{"transcription",
        {{"id", "e"}, {"text", "three new words"}, {"created_at", 5}, {"is_favorite", false}}}});
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(added) << added.error();
  auto deleted = call(table, app, "delete_transcription", {{"id", "a"}});
  ASSERT_TRUE(deleted) << deleted.error();
  stats = call(table, app, "get_transcription_stats");
  ASSERT_TRUE(stats);
  EXPECT_EQ(*stats, R"({"total_words":5,"total_duration":2.5,"total_count":4})");
}

// A stored text that is no text cannot be counted: start-up still succeeds, the totals report
// the row as the full count did, and once it is gone they are right again.
TEST_F(TotalsMigrationTest, UncountableRowDoesNotStopStartUp) {
  write_old_file(
      "INSERT INTO transcriptions (id, text, created_at) VALUES "
      "('ok', 'fine words', 1), ('blob', X'00ff', 2);");
  ::testing::internal::CaptureStdout();
  auto opened = database::init_database(app);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(opened) << opened.error();
  shell::CommandTable table;
  database::register_database_commands(table);
  auto stats = call(table, app, "get_transcription_stats");
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error(), "Invalid column type Blob at index: 0, name: text");
  ASSERT_TRUE(call(table, app, "delete_transcription", {{"id", "blob"}}));
  stats = call(table, app, "get_transcription_stats");
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(*stats, R"({"total_words":2,"total_duration":0,"total_count":1})");
}

}  // namespace
}  // namespace pelmor::testing
