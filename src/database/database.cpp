/*
 * Opens the program's database file at start-up and holds its connection for every later call.
 * init_database makes the data folder and opens the file. It then creates the three tables when
 * they are absent, runs migrate to add columns that older files lack, and builds the indexes. Only
 * after all of that does it move the connection into the slot under the slot's mutex. CallDeadline
 * keeps a per-thread deadline that with_connection reads before it takes the slot.
 */
#include "database/database.hpp"

#include "database/transcription_totals.hpp"
#include "foundation/log_line.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/os_error.hpp"

namespace pelmor::database {

namespace {

// IF NOT EXISTS leaves an older table as it was, so columns added since then come from migrate,
// not from here.
constexpr const char* kCreateTranscriptions = R"(CREATE TABLE IF NOT EXISTS transcriptions (
            id TEXT PRIMARY KEY,
            text TEXT NOT NULL,
            created_at INTEGER NOT NULL,
            audio_file_path TEXT,
            audio_duration REAL,
            audio_file_size INTEGER,
            audio_sample_rate INTEGER,
            audio_channels INTEGER,
            model TEXT,
            source TEXT,
            language TEXT,
            confidence REAL,
            tags TEXT,
            is_favorite INTEGER DEFAULT 0
        ))";

constexpr const char* kCreateSongs = R"(CREATE TABLE IF NOT EXISTS songs (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            title TEXT NOT NULL,
            code TEXT NOT NULL,
            created_at INTEGER NOT NULL,
            updated_at INTEGER NOT NULL
        ))";

constexpr const char* kCreateSongHistory = R"(CREATE TABLE IF NOT EXISTS song_history (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            song_id INTEGER NOT NULL,
            code TEXT NOT NULL,
            instruction TEXT,
            explanation TEXT,
            title TEXT NOT NULL,
            created_at INTEGER NOT NULL,
            diff_json TEXT,
            FOREIGN KEY (song_id) REFERENCES songs(id) ON DELETE CASCADE
        ))";

constexpr const char* kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_transcriptions_created_at ON transcriptions(created_at)",
    "CREATE INDEX IF NOT EXISTS idx_transcriptions_favorite ON transcriptions(is_favorite)",
    "CREATE INDEX IF NOT EXISTS idx_songs_updated_at ON songs(updated_at)",
    "CREATE INDEX IF NOT EXISTS idx_song_history_song_id ON song_history(song_id)",
    // A song's versions in list order (the row id breaks ties within a second): a page of the
    // newest versions, or of those before a cursor, is read without sorting the whole song.
    // Made here for older files too.
    "CREATE INDEX IF NOT EXISTS idx_song_history_song_created ON song_history(song_id, "
    "created_at)",
};

// Any failure to prepare the probe counts as a missing column, and so does a missing table.
bool column_exists(Connection& db, const char* probe) {
  return db.prepare(probe).has_value();
}

Status migrate(Connection& db) {
  bool has_code = column_exists(db, "SELECT code FROM songs LIMIT 1");
  foundation::log_line(std::string("[database] songs.code column exists: ") +
                       (has_code ? "true" : "false"));
  if (!has_code) {
    foundation::log_line("[database] Adding code column to songs table...");
    // Rows already in the table get an empty code rather than NULL.
    if (auto added = db.execute("ALTER TABLE songs ADD COLUMN code TEXT DEFAULT ''"); !added) {
      foundation::log_line("[database] Failed to add code column: " + added.error());
      // A file left without the column would fail every song statement later; stop here.
      return fail(added.error());
    }
    foundation::log_line("[database] code column added successfully");
  }
  if (!column_exists(db, "SELECT diff_json FROM song_history LIMIT 1")) {
    PELMOR_CHECK(db.execute("ALTER TABLE song_history ADD COLUMN diff_json TEXT"));
  }
  return migrate_transcription_totals(db);
}

}  // namespace

namespace {
// Empty until a CallDeadline on this thread sets it; other threads keep their own.
thread_local std::optional<std::chrono::steady_clock::time_point> call_deadline;
}  // namespace

// The deadline it replaces is kept, so nested deadlines unwind in order; the innermost one applies
// even when it is later than the outer one.
CallDeadline::CallDeadline(std::chrono::steady_clock::time_point deadline) : outer_(call_deadline) {
  call_deadline = deadline;
}

CallDeadline::~CallDeadline() {
  call_deadline = outer_;
}

// With no deadline set, this is now plus kDatabaseWait, taken at the moment of the call.
std::chrono::steady_clock::time_point CallDeadline::current() {
  return call_deadline.value_or(std::chrono::steady_clock::now() + kDatabaseWait);
}

DatabaseSlot& database_slot() {
  // Built on first use; a static local is initialised once even when first calls come from several
  // threads at the same time.
  static DatabaseSlot slot;
  return slot;
}

Status init_database(const shell::AppHandle& app) {
  PELMOR_TRY(folder, app.app_data_dir());
  std::error_code ec;
  // An existing folder is not an error for create_directories.
  std::filesystem::create_directories(*folder, ec);
  if (ec) return fail(foundation::os_error_text(ec));

  // The path's UTF-8 bytes are copied into the std::string that open takes.
  auto u8 = (*folder / kDatabaseFileName).u8string();
  PELMOR_TRY(connection, Connection::open(std::string(u8.begin(), u8.end())));

  // The slot is not touched yet, so a failure in any schema step returns with the earlier
  // connection, if any, still in place.
  for (const char* create : {kCreateTranscriptions, kCreateSongs, kCreateSongHistory}) {
    PELMOR_CHECK(connection->execute(create));
  }
  PELMOR_CHECK(migrate(*connection));
  for (const char* index : kIndexes) {
    PELMOR_CHECK(connection->execute(index));
  }

  DatabaseSlot& slot = database_slot();
  std::lock_guard lock(slot.mutex);
  // Any earlier connection is closed before the new one takes its place.
  slot.connection.reset();
  slot.connection.emplace(std::move(*connection));
  return {};
}

// Afterwards every with_connection call fails with kNotInitialized until init_database runs again.
void reset_database_slot_for_testing() {
  DatabaseSlot& slot = database_slot();
  std::lock_guard lock(slot.mutex);
  slot.connection.reset();
}

}  // namespace pelmor::database
