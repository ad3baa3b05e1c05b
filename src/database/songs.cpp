#include "database/songs.hpp"

#include <chrono>
#include <limits>

#include "database/database.hpp"
#include "database/size_limits.hpp"
#include "shell/log_line.hpp"

namespace pelmor::database {

namespace {

constexpr const char* kSelectSong = "SELECT id, title, code, created_at, updated_at FROM songs";

Result<std::optional<Song>> select_song(Connection& db, std::int64_t id) {
  auto stmt = db.prepare(std::string(kSelectSong) + " WHERE id = ?");
  if (!stmt) return fail(stmt.error());
  PELMOR_DB_CHECK(stmt->bind(1, id));
  return next_song_row(*stmt);
}

}  // namespace

std::int64_t unix_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

Result<std::optional<Song>> next_song_row(Statement& s) {
  auto row = s.step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<Song>{};
  Song song;
  PELMOR_DB_CHECK(s.read_into(song.id, song.title, song.code, song.created_at, song.updated_at));
  return std::optional<Song>(std::move(song));
}

Result<std::optional<SongHistoryEntry>> next_history_row(Statement& s) {
  auto row = s.step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<SongHistoryEntry>{};
  SongHistoryEntry e;
  PELMOR_DB_CHECK(s.read_into(e.id, e.song_id, e.code, e.instruction, e.explanation, e.title,
                              e.created_at, e.diff_json));
  return std::optional<SongHistoryEntry>(std::move(e));
}

Result<Song> db_create_song(const CreateSongInput& input, std::int64_t now) {
  if (auto fits = check_song_code_size(input.code); !fits) return fail(fits.error());
  return with_connection([&](Connection& db) -> Result<Song> {
    Transaction tx(db);
    PELMOR_DB_CHECK(tx.begin());
    auto insert = db.prepare(
        "INSERT INTO songs (title, code, created_at, updated_at) VALUES (?1, ?2, ?3, ?4)");
    if (!insert) return fail(insert.error());
    PELMOR_DB_CHECK(insert->bind_all(input.title, input.code, now, now));
    PELMOR_DB_CHECK(insert->run());
    std::int64_t id = db.last_insert_rowid();
    auto version = db.prepare(
        "INSERT INTO song_history (song_id, code, instruction, explanation, title, created_at)\n"
        "             VALUES (?1, ?2, NULL, 'Initial creation', ?3, ?4)");
    if (!version) return fail(version.error());
    PELMOR_DB_CHECK(version->bind_all(id, input.code, input.title, now));
    PELMOR_DB_CHECK(version->run());
    PELMOR_DB_CHECK(tx.commit());
    shell::log_line("[database] Created song with id: " + std::to_string(id));
    return Song{id, input.title, input.code, now, now};
  });
}

Result<std::vector<Song>> db_get_songs() {
  return with_connection([&](Connection& db) -> Result<std::vector<Song>> {
    auto stmt = db.prepare(std::string(kSelectSong) + " ORDER BY updated_at DESC");
    if (!stmt) return fail(stmt.error());
    std::vector<Song> songs;
    for (;;) {
      auto song = next_song_row(*stmt);
      if (!song) return fail(song.error());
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
  if (auto fits = check_song_code_size(code); !fits) return fail(fits.error());
  // The instruction is the transcript the version was composed from.
  if (instruction) {
    if (auto fits = check_transcript_size(*instruction); !fits) return fail(fits.error());
  }
  return with_connection([&](Connection& db) -> Result<Song> {
    Transaction tx(db);
    PELMOR_DB_CHECK(tx.begin());
    auto update =
        db.prepare("UPDATE songs SET code = ?1, title = ?2, updated_at = ?3 WHERE id = ?4");
    if (!update) return fail(update.error());
    PELMOR_DB_CHECK(update->bind_all(code, title, now, id));
    PELMOR_DB_CHECK(update->run());
    if (db.changes() == 0) return fail(kNoRows);
    auto version = db.prepare(
        "INSERT INTO song_history (song_id, code, instruction, explanation, title, created_at, "
        "diff_json)\n"
        "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!version) return fail(version.error());
    PELMOR_DB_CHECK(
        version->bind_all(id, code, instruction, explanation, title, now, diff_json));
    PELMOR_DB_CHECK(version->run());
    auto song = select_song(db, id);
    if (!song) return fail(song.error());
    if (!*song) return fail(kNoRows);
    PELMOR_DB_CHECK(tx.commit());
    shell::log_line("[database] Updated song with id: " + std::to_string(id));
    return std::move(**song);
  });
}

Result<bool> db_delete_song(std::int64_t id) {
  return with_connection([&](Connection& db) -> Result<bool> {
    Transaction tx(db);
    PELMOR_DB_CHECK(tx.begin());
    auto versions = db.prepare("DELETE FROM song_history WHERE song_id = ?");
    if (!versions) return fail(versions.error());
    PELMOR_DB_CHECK(versions->bind(1, id));
    PELMOR_DB_CHECK(versions->run());
    auto song = db.prepare("DELETE FROM songs WHERE id = ?");
    if (!song) return fail(song.error());
    PELMOR_DB_CHECK(song->bind(1, id));
    PELMOR_DB_CHECK(song->run());
    bool deleted = db.changes() > 0;
    PELMOR_DB_CHECK(tx.commit());
    shell::log_line("[database] Deleted song with id: " + std::to_string(id));
    return deleted;
  });
}

Result<std::vector<SongHistoryEntry>> db_get_song_history(std::int64_t song_id,
                                                           std::optional<std::int64_t> after_id) {
  return with_connection([&](Connection& db) -> Result<std::vector<SongHistoryEntry>> {
    // Ordered by id within one second, so the latest version is always last.
    auto stmt = db.prepare(
        "SELECT id, song_id, code, instruction, explanation, title, created_at, diff_json\n"
        "             FROM song_history\n"
        "             WHERE song_id = ? AND id > ?\n"
        "             ORDER BY created_at ASC, id ASC");
    if (!stmt) return fail(stmt.error());
    PELMOR_DB_CHECK(
        stmt->bind_all(song_id, after_id.value_or(std::numeric_limits<std::int64_t>::min())));
    std::vector<SongHistoryEntry> entries;
    for (;;) {
      auto entry = next_history_row(*stmt);
      if (!entry) return fail(entry.error());
      if (!*entry) return entries;
      entries.push_back(std::move(**entry));
    }
  });
}

}  // namespace pelmor::database
