/*
 * Stores songs and their versions in SQLite. Each write checks sizes first, then runs inside one
 * with_connection call and one IMMEDIATE transaction, so a song row and its song_history row
 * change together or not at all. Creation and every update append a version row holding the code
 * and title. Reads step a prepared statement through next_song_row or next_history_row, which map
 * columns in SELECT order onto record fields. History is returned either whole, optionally after a
 * known id, or in pages walked backwards by a version cursor.
 */
#include "database/songs.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "database/database.hpp"
#include "database/size_limits.hpp"
#include "foundation/log_line.hpp"

namespace pelmor::database {

namespace {

// Columns are read by position, so this order must match the field order in next_history_row's
// read_into.
constexpr const char* kHistoryColumns =
    "SELECT id, song_id, code, instruction, explanation, title, created_at, diff_json\n"
    "             FROM song_history\n";

// Pairs by position with next_song_row's fields: id, title, code, created_at, updated_at.
constexpr const char* kSelectSong = "SELECT id, title, code, created_at, updated_at FROM songs";

Result<std::optional<Song>> select_song(Connection& db, std::int64_t id) {
  PELMOR_TRY(stmt, db.prepare(std::string(kSelectSong) + " WHERE id = ?"));
  PELMOR_CHECK(stmt->bind(1, id));
  return next_song_row(*stmt);
}

}  // namespace

std::int64_t unix_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

Result<std::optional<Song>> next_song_row(Statement& s) {
  PELMOR_TRY(row, s.step());
  // No row means the statement is done, which gives an empty optional rather than an error.
  if (!*row) return std::optional<Song>{};
  Song song;
  PELMOR_CHECK(s.read_into(song.id, song.title, song.code, song.created_at, song.updated_at));
  return std::optional<Song>(std::move(song));
}

Result<std::optional<SongHistoryEntry>> next_history_row(Statement& s) {
  PELMOR_TRY(row, s.step());
  if (!*row) return std::optional<SongHistoryEntry>{};
  SongHistoryEntry e;
  PELMOR_CHECK(s.read_into(e.id, e.song_id, e.code, e.instruction, e.explanation, e.title,
                           e.created_at, e.diff_json));
  return std::optional<SongHistoryEntry>(std::move(e));
}

Result<Song> db_create_song(const CreateSongInput& input, std::int64_t now) {
  // Sizes are checked before a connection is taken, so an oversized input fails without opening a
  // transaction.
  PELMOR_CHECK(check_song_code_size(input.code));
  PELMOR_CHECK(check_song_title_size(input.title));
  return with_connection([&](Connection& db) -> Result<Song> {
    Transaction tx(db);
    PELMOR_CHECK(tx.begin());
    PELMOR_TRY(
        insert,
        db.prepare(
            "INSERT INTO songs (title, code, created_at, updated_at) VALUES (?1, ?2, ?3, ?4)"));
    PELMOR_CHECK(insert->bind_all(input.title, input.code, now, now));
    PELMOR_CHECK(insert->run());
    // Read on the same connection right after the insert and before the next one, so it is the new
    // song's id.
    std::int64_t id = db.last_insert_rowid();
    PELMOR_TRY(version,
               db.prepare("INSERT INTO song_history (song_id, code, instruction, explanation, "
                          "title, created_at)\n"
                          "             VALUES (?1, ?2, NULL, 'Initial creation', ?3, ?4)"));
    // The first version stores no instruction and does not write diff_json; its explanation is the
    // fixed text in the SQL.
    PELMOR_CHECK(version->bind_all(id, input.code, input.title, now));
    PELMOR_CHECK(version->run());
    PELMOR_CHECK(tx.commit());
    foundation::log_line("[database] Created song with id: " + std::to_string(id));
    return Song{id, input.title, input.code, now, now};
  });
}

Result<std::vector<Song>> db_get_songs() {
  return with_connection([&](Connection& db) -> Result<std::vector<Song>> {
    PELMOR_TRY(stmt, db.prepare(std::string(kSelectSong) + " ORDER BY updated_at DESC"));
    std::vector<Song> songs;
    for (;;) {
      PELMOR_TRY(song, next_song_row(*stmt));
      if (!*song) return songs;
      songs.push_back(std::move(**song));
    }
  });
}

Result<std::optional<Song>> db_get_song(std::int64_t id) {
  return with_connection([&](Connection& db) { return select_song(db, id); });
}

Result<Song> db_update_song(std::int64_t id, const std::string& code, const std::string& title,
                            const std::optional<std::string>& instruction,
                            const std::optional<std::string>& explanation,
                            const std::optional<std::string>& diff_json, std::int64_t now) {
  PELMOR_CHECK(check_song_code_size(code));
  PELMOR_CHECK(check_song_title_size(title));
  // The instruction is the transcript the version was composed from.
  if (instruction) {
    PELMOR_CHECK(check_transcript_size(*instruction));
  }
  if (explanation) {
    PELMOR_CHECK(check_explanation_size(*explanation));
  }
  if (diff_json) {
    // The change-marks limit comes from the new code: 1024 bytes of code allow 65536 + 8192 =
    // 73728 bytes.
    PELMOR_CHECK(check_change_marks_size(*diff_json, code));
  }
  return with_connection([&](Connection& db) -> Result<Song> {
    Transaction tx(db);
    PELMOR_CHECK(tx.begin());
    PELMOR_TRY(update,
               db.prepare("UPDATE songs SET code = ?1, title = ?2, updated_at = ?3 WHERE id = ?4"));
    PELMOR_CHECK(update->bind_all(code, title, now, id));
    PELMOR_CHECK(update->run());
    // changes() counts the UPDATE just run; zero means no song has this id, and returning leaves
    // tx open, so its destructor rolls back.
    if (db.changes() == 0) return fail(kNoRows);
    PELMOR_TRY(
        version,
        db.prepare(
            "INSERT INTO song_history (song_id, code, instruction, explanation, title, created_at, "
            "diff_json)\n"
            "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    PELMOR_CHECK(version->bind_all(id, code, instruction, explanation, title, now, diff_json));
    PELMOR_CHECK(version->run());
    // Read back before commit, inside the same transaction, so the returned record is the row this
    // update wrote.
    PELMOR_TRY(song, select_song(db, id));
    if (!*song) return fail(kNoRows);
    PELMOR_CHECK(tx.commit());
    foundation::log_line("[database] Updated song with id: " + std::to_string(id));
    return std::move(**song);
  });
}

Result<bool> db_delete_song(std::int64_t id) {
  return with_connection([&](Connection& db) -> Result<bool> {
    Transaction tx(db);
    PELMOR_CHECK(tx.begin());
    // Versions go first, and changes() after the second DELETE counts only songs rows, so the
    // result is false when no song had this id even if history rows were removed.
    PELMOR_TRY(versions, db.prepare("DELETE FROM song_history WHERE song_id = ?"));
    PELMOR_CHECK(versions->bind(1, id));
    PELMOR_CHECK(versions->run());
    PELMOR_TRY(song, db.prepare("DELETE FROM songs WHERE id = ?"));
    PELMOR_CHECK(song->bind(1, id));
    PELMOR_CHECK(song->run());
    bool deleted = db.changes() > 0;
    PELMOR_CHECK(tx.commit());
    foundation::log_line("[database] Deleted song with id: " + std::to_string(id));
    return deleted;
  });
}

Result<std::vector<SongHistoryEntry>> db_get_song_history(std::int64_t song_id,
                                                          std::optional<std::int64_t> after_id) {
  return with_connection([&](Connection& db) -> Result<std::vector<SongHistoryEntry>> {
    // Ordered by id within one second, so the latest version is always last.
    PELMOR_TRY(stmt, db.prepare(std::string(kHistoryColumns) +
                                "             WHERE song_id = ? AND id > ?\n"
                                "             ORDER BY created_at ASC, id ASC"));
    // Without after_id the bound value is the smallest int64, so id > ? admits every version; with
    // it, only larger ids are returned.
    PELMOR_CHECK(
        stmt->bind_all(song_id, after_id.value_or(std::numeric_limits<std::int64_t>::min())));
    std::vector<SongHistoryEntry> entries;
    for (;;) {
      PELMOR_TRY(entry, next_history_row(*stmt));
      if (!*entry) return entries;
      entries.push_back(std::move(**entry));
    }
  });
}

Result<SongHistoryPage> db_get_song_history_page(std::int64_t song_id,
                                                 std::optional<std::int64_t> before_id,
                                                 std::int32_t limit) {
  return with_connection([&](Connection& db) -> Result<SongHistoryPage> {
    SongHistoryPage page;
    {
      // The total counts all of the song's versions, not just this page; for an unknown song it is
      // 0.
      PELMOR_TRY(count, db.prepare("SELECT COUNT(*) FROM song_history WHERE song_id = ?"));
      PELMOR_CHECK(count->bind(1, song_id));
      PELMOR_TRY(row, count->step());
      if (!*row) return fail(kNoRows);
      PELMOR_CHECK(count->read_into(page.total));
    }
    // Newest first down the (song_id, created_at) index, so a page reads only its own rows; the
    // cursor compares (created_at, id) as the list is ordered, ties within a second included.
    PELMOR_TRY(stmt,
               db.prepare(std::string(kHistoryColumns) +
                          (before_id ? "             WHERE song_id = ?1 AND (created_at, id) <\n"
                                       "               (SELECT created_at, id FROM song_history\n"
                                       "                 WHERE id = ?3 AND song_id = ?1)\n"
                                     : "             WHERE song_id = ?1\n") +
                          "             ORDER BY created_at DESC, id DESC LIMIT ?2"));
    // ?1 and ?2 are bound by position; ?3 appears only in the cursor form of the query, so it is
    // bound on its own.
    PELMOR_CHECK(stmt->bind_all(song_id, limit));
    if (before_id) PELMOR_CHECK(stmt->bind(3, *before_id));
    for (;;) {
      PELMOR_TRY(entry, next_history_row(*stmt));
      if (!*entry) break;
      page.entries.push_back(std::move(**entry));
    }
    // Rows arrive newest first so that LIMIT keeps the newest; reversing gives oldest first.
    // Example: versions with ids 1..10 in creation order and limit 3 with no cursor read 10, 9, 8
    // and return 8, 9, 10; with before_id 8, the next page is 5, 6, 7.
    std::reverse(page.entries.begin(), page.entries.end());
    return page;
  });
}

}  // namespace pelmor::database
