/*
 * Tests init_database's start-up of the process-wide database slot against real SQLite files in a
 * FakeApp data folder. Each test begins and ends with the slot reset. It runs init while capturing
 * what init prints, and opens its own RawDb connection to read sqlite_master or to prepare an
 * older or broken file beforehand. The cases are a first start, a repeat start that must change
 * nothing, and migration of older tables. Others are start-ups that must fail and leave the slot
 * empty, and the foreign-key rules on the slot's connection.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "fake_app.hpp"

namespace pelmor::testing {
namespace {

// A connection of the test's own, outside the slot, to inspect or prepare the file.
struct RawDb {
  // The open result is not checked, so a failed open only shows up later, as column returning
  // error or exec failing its assertion.
  explicit RawDb(const std::filesystem::path& path) { sqlite3_open(path.c_str(), &db); }
  ~RawDb() { sqlite3_close(db); }
  // Returns the first column of each row as text, with a NULL value as the string NULL. If the
  // statement cannot be prepared it returns the single entry error, so a bad query fails the
  // comparison rather than the run.
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return {"error"};
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      auto* text = sqlite3_column_text(stmt, 0);
      out.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(stmt);
    return out;
  }
  void exec(const std::string& sql) {
    // An ASSERT inside a void member only returns from exec; the calling test goes on running.
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  sqlite3* db = nullptr;
};

class SchemaTest : public ::testing::Test {
 protected:
  // The slot is shared by the whole process, so clearing it before and after each test keeps one
  // test's connection from reaching the next.
  void SetUp() override { database::reset_database_slot_for_testing(); }
  void TearDown() override { database::reset_database_slot_for_testing(); }
  std::filesystem::path file() const { return app.data_dir / "dovel.db"; }
  // Runs init_database and gives what it wrote to standard output.
  std::string init(Status* result = nullptr) {
    ::testing::internal::CaptureStdout();
    auto status = database::init_database(app);
    std::string out = ::testing::internal::GetCapturedStdout();
    // With a result pointer the caller judges the status itself, as the failure tests do; without
    // one, any failure is reported here.
    if (result)
      *result = status;
    else
      EXPECT_TRUE(status) << status.error();
    return out;
  }
  FakeApp app;
};

TEST_F(SchemaTest, FirstStartCreatesFolderTablesAndIndexes) {
  // The data folder must not exist yet, so this also covers init creating the folder as well as
  // the file.
  ASSERT_FALSE(std::filesystem::exists(app.data_dir));
  EXPECT_EQ(init(), "[database] songs.code column exists: true\n");
  ASSERT_TRUE(std::filesystem::exists(file()));
  RawDb raw(file());
  // rowid in sqlite_master follows creation order, so this also pins the order in which tables and
  // indexes are created.
  EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                       "'sqlite_%' ORDER BY rowid"),
            (std::vector<std::string>{"transcriptions", "songs", "song_history",
                                      "transcription_totals"}));
  EXPECT_EQ(
      raw.column(
          "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY rowid"),
      (std::vector<std::string>{"idx_transcriptions_created_at", "idx_transcriptions_favorite",
                                "idx_songs_updated_at", "idx_song_history_song_id",
                                "idx_song_history_song_created"}));
  auto songs = raw.column("SELECT sql FROM sqlite_master WHERE name='songs'");
  ASSERT_EQ(songs.size(), 1u);
  // SQLite keeps a CREATE statement's text as written, so this compares the exact whitespace and
  // column order of the schema source.
  EXPECT_EQ(songs[0],
            "CREATE TABLE songs (\n            id INTEGER PRIMARY KEY AUTOINCREMENT,\n            "
            "title TEXT NOT NULL,\n"
            "            code TEXT NOT NULL,\n            created_at INTEGER NOT NULL,\n"
            "            updated_at INTEGER NOT NULL\n        )");
}

TEST_F(SchemaTest, LaterStartChangesNothing) {
  init();
  // After the reset the second init runs start-up again against the file the first one made.
  database::reset_database_slot_for_testing();
  std::string before;
  {
    // The raw connection lives in its own scope so it is closed before init runs again.
    RawDb raw(file());
    for (auto& s : raw.column("SELECT sql FROM sqlite_master ORDER BY name")) before += s + ";";
  }
  EXPECT_EQ(init(), "[database] songs.code column exists: true\n");
  RawDb raw(file());
  std::string after;
  for (auto& s : raw.column("SELECT sql FROM sqlite_master ORDER BY name")) after += s + ";";
  EXPECT_EQ(before, after);
}

TEST_F(SchemaTest, OldFilesGainTheMissingColumns) {
  // Builds an older layout by hand: songs without code and song_history without diff_json. Each
  // holds one row, so the values the new columns give existing rows can be checked.
  std::filesystem::create_directories(app.data_dir);
  {
    RawDb raw(file());
    raw.exec(
        "CREATE TABLE songs (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, created_at "
        "INTEGER NOT NULL, "
        "updated_at INTEGER NOT NULL);"
        "CREATE TABLE song_history (id INTEGER PRIMARY KEY AUTOINCREMENT, song_id INTEGER NOT "
        "NULL, code TEXT NOT "
        "NULL, instruction TEXT, explanation TEXT, title TEXT NOT NULL, created_at INTEGER NOT "
        "NULL, FOREIGN KEY "
        "(song_id) REFERENCES songs(id) ON DELETE CASCADE);"
        "INSERT INTO songs (title, created_at, updated_at) VALUES ('old', 1, 1);"
        "INSERT INTO song_history (song_id, code, title, created_at) VALUES (1, 'x', 'old', 1);");
  }
  EXPECT_EQ(init(),
            "[database] songs.code column exists: false\n"
            "[database] Adding code column to songs table...\n"
            "[database] code column added successfully\n");
  RawDb raw(file());
  // The existing song gains an empty code, not NULL, while the old version's diff_json stays NULL.
  EXPECT_EQ(raw.column("SELECT code FROM songs"), std::vector<std::string>{""});
  EXPECT_EQ(raw.column("SELECT diff_json FROM song_history"), std::vector<std::string>{"NULL"});
  // The version list's index reaches files made before it.
  EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE name='idx_song_history_song_created'"),
            std::vector<std::string>{"idx_song_history_song_created"});
}

// A failed migration would leave every later song statement failing, so start-up stops.
TEST_F(SchemaTest, FailedMigrationFailsStartUp) {
  // In the first case songs is a view, so adding songs.code fails and its message is printed. In
  // the second, songs.code already exists (the output says true), and the failure comes from
  // song_history being a view. Nothing is printed for it, yet the status carries the same text.
  struct Case {
    const char* setup;
    const char* output;
  } cases[] = {
      {"CREATE TABLE t (title TEXT); CREATE VIEW songs AS SELECT title FROM t;",
       "[database] songs.code column exists: false\n[database] Adding code column to songs "
       "table...\n"
       "[database] Failed to add code column: Cannot add a column to a view\n"},
      {"CREATE TABLE t (code TEXT); CREATE VIEW song_history AS SELECT code FROM t;",
       "[database] songs.code column exists: true\n"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh folder so the first case's views do not carry into the second.
    std::filesystem::remove_all(app.data_dir);
    std::filesystem::create_directories(app.data_dir);
    { RawDb(file()).exec(c.setup); }
    Status status;
    EXPECT_EQ(init(&status), c.output);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Cannot add a column to a view");
    // A callback that does nothing probes the slot; it must fail, showing the connection from the
    // failed start-up was not kept.
    auto probe = database::with_connection([](database::Connection&) -> Status { return {}; });
    EXPECT_FALSE(probe);
  }
}

TEST_F(SchemaTest, NotADatabaseFailsStartUp) {
  std::filesystem::create_directories(app.data_dir);
  {
    // Plain text is written where the database file goes, so start-up fails with SQLite's own
    // message for a file that is not a database.
    std::FILE* f = std::fopen(file().c_str(), "wb");
    std::fputs(
        "this is not a database file, just some text that is long enough to be a header......", f);
    std::fclose(f);
  }
  Status status;
  init(&status);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "file is not a database");
  // The slot stays empty.
  auto probe = database::with_connection([](database::Connection&) -> Status { return {}; });
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error(), "Database not initialized");
}

TEST_F(SchemaTest, UnwritableDataFolderFailsWithTheSystemText) {
  if (geteuid() == 0) {
    // Root passes permission checks; a file where the folder should be fails the same path.
    std::filesystem::create_directories(app.data_dir.parent_path());
    // A regular file sits at the data folder's path, so making the folder fails with the system's
    // Not a directory text.
    std::FILE* f = std::fopen(app.data_dir.c_str(), "wb");
    std::fclose(f);
    Status status;
    init(&status);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Not a directory");
    return;
  }
  std::filesystem::create_directories(app.data_dir.parent_path());
  // 0500 leaves the parent readable but not writable, so the data folder cannot be created inside
  // it.
  chmod(app.data_dir.parent_path().c_str(), 0500);
  Status status;
  init(&status);
  // Write permission is restored before any ASSERT can return early, so the folder can still be
  // cleaned up.
  chmod(app.data_dir.parent_path().c_str(), 0700);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Permission denied");
}

TEST_F(SchemaTest, OperationsBeforeInitFailAndForeignKeysHold) {
  // Before init the slot is empty, and with_connection refuses with a fixed message.
  auto early = database::with_connection([](database::Connection&) -> Result<int> { return 1; });
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "Database not initialized");

  init();
  // song_id 99 names no song, so the insert must fail. This shows foreign keys are on for the
  // slot's connection; SQLite leaves them off unless each connection turns them on.
  auto orphan = database::with_connection([](database::Connection& db) {
    return db.execute(
        "INSERT INTO song_history (song_id, code, title, created_at) VALUES (99, 'c', 't', 1)");
  });
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");

  auto cascade = database::with_connection([](database::Connection& db) -> Result<std::int64_t> {
    // On a freshly made table the first song gets id 1, which the history insert and the delete
    // rely on. The delete must cascade to the version, leaving a count of 0.
    auto made = db.execute(
        "INSERT INTO songs (title, code, created_at, updated_at) VALUES ('t', 'c', 1, 1);"
        "INSERT INTO song_history (song_id, code, title, created_at) VALUES (1, 'c', 't', 1);"
        "DELETE FROM songs WHERE id = 1;");
    if (!made) return fail(made.error());
    auto count = db.prepare("SELECT COUNT(*) FROM song_history");
    if (!count) return fail(count.error());
    auto row = count->step();
    if (!row) return fail(row.error());
    return count->integer(0);
  });
  ASSERT_TRUE(cascade) << cascade.error();
  EXPECT_EQ(*cascade, 0);
}

}  // namespace
}  // namespace pelmor::testing
