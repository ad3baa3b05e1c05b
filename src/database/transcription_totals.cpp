#include "database/transcription_totals.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "database/transcriptions.hpp"
#include "foundation/log_line.hpp"

namespace pelmor::database {

namespace {

constexpr const char* kCreateTotals = R"(CREATE TABLE transcription_totals (
            id INTEGER PRIMARY KEY CHECK (id = 1),
            total_count INTEGER NOT NULL,
            counted_words INTEGER NOT NULL,
            uncounted INTEGER NOT NULL,
            total_duration REAL
        ))";

// total_duration null means "sum the column again". A running sum is exact enough only while
// its terms stay small: a huge or infinite duration would absorb the others, and could never be
// taken back out (SQLite stores the NaN of inf - inf as null). So the running sum is kept only
// while each duration is below 1e9 seconds and the total below 1e12; anything else falls back
// to one SUM. A table that becomes empty starts again from exactly 0.
constexpr const char* kTriggers[] = {
    R"(CREATE TRIGGER transcription_totals_insert AFTER INSERT ON transcriptions BEGIN
            UPDATE transcription_totals SET
                total_count = total_count + 1,
                counted_words = counted_words + COALESCE(NEW.word_count, 0),
                uncounted = uncounted + (NEW.word_count IS NULL),
                total_duration = CASE
                    WHEN abs(COALESCE(NEW.audio_duration, 0)) < 1e9 AND abs(total_duration) < 1e12
                        THEN total_duration + COALESCE(NEW.audio_duration, 0)
                    END;
        END)",
    R"(CREATE TRIGGER transcription_totals_delete AFTER DELETE ON transcriptions BEGIN
            UPDATE transcription_totals SET
                total_count = total_count - 1,
                counted_words = counted_words - COALESCE(OLD.word_count, 0),
                uncounted = uncounted - (OLD.word_count IS NULL),
                total_duration = CASE
                    WHEN total_count = 1 THEN 0.0
                    WHEN OLD.audio_duration IS NULL THEN total_duration
                    WHEN abs(total_duration) < 1e12 AND abs(OLD.audio_duration) < 1e9
                        THEN total_duration - OLD.audio_duration
                    END;
        END)",
    R"(CREATE TRIGGER transcription_totals_update
        AFTER UPDATE OF word_count, audio_duration ON transcriptions BEGIN
            UPDATE transcription_totals SET
                counted_words = counted_words - COALESCE(OLD.word_count, 0)
                    + COALESCE(NEW.word_count, 0),
                uncounted = uncounted - (OLD.word_count IS NULL) + (NEW.word_count IS NULL),
                total_duration = CASE
                    WHEN OLD.audio_duration IS NEW.audio_duration THEN total_duration
                    WHEN abs(total_duration) < 1e12
                        AND abs(COALESCE(OLD.audio_duration, 0)) < 1e9
                        AND abs(COALESCE(NEW.audio_duration, 0)) < 1e9
                        THEN total_duration - COALESCE(OLD.audio_duration, 0)
                            + COALESCE(NEW.audio_duration, 0)
                    END;
        END)",
    // A program that changes a text without knowing of word_count leaves a stale count; the row
    // is marked uncounted instead. This program's own text updates store the count again
    // right after (see db_update_transcription).
    R"(CREATE TRIGGER transcription_words_stale
        AFTER UPDATE OF text ON transcriptions
        WHEN NEW.word_count IS NOT NULL AND NEW.word_count IS OLD.word_count
            AND NEW.text IS NOT OLD.text BEGIN
            UPDATE transcriptions SET word_count = NULL WHERE rowid = NEW.rowid;
        END)",
};

constexpr const char* kTriggerNames[] = {
    "transcription_totals_insert", "transcription_totals_delete", "transcription_totals_update",
    "transcription_words_stale"};

Result<std::int64_t> single_integer(Connection& db, const char* sql) {
  PELMOR_TRY(row, first_row(db, sql));
  return row->integer(0);
}

Result<bool> totals_complete(Connection& db) {
  PELMOR_TRY(table,
             single_integer(db,
                            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = "
                            "'transcription_totals'"));
  PELMOR_TRY(triggers,
             single_integer(db,
                            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name IN "
                            "('transcription_totals_insert', 'transcription_totals_delete', "
                            "'transcription_totals_update', 'transcription_words_stale')"));
  if (*table != 1 || *triggers != static_cast<std::int64_t>(std::size(kTriggerNames))) return false;
  PELMOR_TRY(rows, single_integer(db, "SELECT COUNT(*) FROM transcription_totals WHERE id = 1"));
  return *rows == 1;
}

// Counts every row that has no count yet; texts that are not text stay uncounted, so that the
// totals report them as a full pass over the texts would.
Status count_uncounted_rows(Connection& db) {
  std::vector<std::pair<std::int64_t, std::int64_t>> counts;
  {
    PELMOR_TRY(stmt, db.prepare("SELECT rowid, text FROM transcriptions WHERE word_count IS NULL"));
    for (;;) {
      PELMOR_TRY(row, stmt->step());
      if (!*row) break;
      sqlite3_stmt* raw = stmt->raw();
      if (sqlite3_column_type(raw, 1) != SQLITE_TEXT) continue;
      auto* data = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
      std::string_view text(data ? data : "",
                            static_cast<std::size_t>(sqlite3_column_bytes(raw, 1)));
      counts.emplace_back(sqlite3_column_int64(raw, 0), count_words(text));
    }
  }
  if (counts.empty()) return {};
  // One transaction for all of them, unless the caller runs one: a commit per row would sync
  // the file once per row.
  std::optional<Transaction> tx;
  if (sqlite3_get_autocommit(db.raw())) {
    tx.emplace(db);
    PELMOR_CHECK(tx->begin());
  }
  PELMOR_TRY(update, db.prepare("UPDATE transcriptions SET word_count = ?1 WHERE rowid = ?2"));
  for (auto [rowid, words] : counts) {
    PELMOR_CHECK(update->bind_all(words, rowid));
    PELMOR_CHECK(update->run());
    sqlite3_reset(update->raw());
  }
  return tx ? tx->commit() : Status{};
}

// The first stored text that cannot be counted, as the column-type error of reading it.
Status refuse_uncountable_text(Connection& db) {
  PELMOR_TRY(
      stmt,
      db.prepare(
          "SELECT text FROM transcriptions WHERE word_count IS NULL AND typeof(text) != 'text' "
          "LIMIT 1"));
  PELMOR_TRY(row, stmt->step());
  if (!*row) return {};
  PELMOR_TRY(text, stmt->text(0));
  return {};
}

Result<double> summed_duration(Connection& db) {
  PELMOR_TRY(row, first_row(db, "SELECT COALESCE(SUM(audio_duration), 0) FROM transcriptions"));
  return row->real(0);
}

// Whatever part of the totals is there is made again from the rows, so no half-made state
// survives. Runs inside the caller's transaction.
Status rebuild_totals(Connection& db) {
  for (const char* name : kTriggerNames) {
    PELMOR_CHECK(db.execute((std::string("DROP TRIGGER IF EXISTS ") + name).c_str()));
  }
  PELMOR_CHECK(db.execute("DROP TABLE IF EXISTS transcription_totals"));
  PELMOR_CHECK(count_uncounted_rows(db));
  PELMOR_CHECK(db.execute(kCreateTotals));
  PELMOR_CHECK(
      db.execute("INSERT INTO transcription_totals (id, total_count, counted_words, uncounted, "
                 "total_duration) SELECT 1, COUNT(*), COALESCE(SUM(word_count), 0), "
                 "COALESCE(SUM(word_count IS NULL), 0), NULL FROM transcriptions"));
  for (const char* trigger : kTriggers) PELMOR_CHECK(db.execute(trigger));
  return {};
}

Result<std::int64_t> data_version(Connection& db) {
  return single_integer(db, "PRAGMA data_version");
}

// The rows as their texts count them. A row without a count (written by a program that knows
// nothing of the counts) is uncounted, as the kept row reports it; a stored count that is not
// its text's is wrong.
struct RowCount {
  std::int64_t rows = 0, words = 0, uncounted = 0;
  // The rowid and the right count (none for a text that is no text, which stays uncounted).
  std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> wrong;
};

Result<RowCount> count_rows(Connection& db) {
  RowCount counted;
  PELMOR_TRY(stmt, db.prepare("SELECT rowid, text, word_count FROM transcriptions"));
  for (;;) {
    PELMOR_TRY(row, stmt->step());
    if (!*row) break;
    sqlite3_stmt* raw = stmt->raw();
    ++counted.rows;
    int stored_type = sqlite3_column_type(raw, 2);
    if (stored_type == SQLITE_NULL) {
      ++counted.uncounted;
      continue;
    }
    std::optional<std::int64_t> words;
    if (sqlite3_column_type(raw, 1) == SQLITE_TEXT) {
      auto* data = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
      words = count_words(std::string_view(data ? data : "",
                                           static_cast<std::size_t>(sqlite3_column_bytes(raw, 1))));
      counted.words += *words;
    } else {
      ++counted.uncounted;
    }
    if (!words || stored_type != SQLITE_INTEGER || sqlite3_column_int64(raw, 2) != *words)
      counted.wrong.emplace_back(sqlite3_column_int64(raw, 0), words);
  }
  return counted;
}

// The kept row as it stands, whatever another program wrote into it.
struct KeptRow {
  bool usable = false;  // present and holding integers
  std::int64_t count = 0, words = 0, uncounted = 0;
};

Result<KeptRow> kept_row(Connection& db) {
  PELMOR_TRY(
      stmt, db.prepare(
                "SELECT total_count, counted_words, uncounted, typeof(total_count) = 'integer' AND "
                "typeof(counted_words) = 'integer' AND typeof(uncounted) = 'integer' FROM "
                "transcription_totals WHERE id = 1"));
  PELMOR_TRY(row, stmt->step());
  KeptRow kept;
  if (!*row || sqlite3_column_int(stmt->raw(), 3) == 0) return kept;
  kept.usable = true;
  kept.count = sqlite3_column_int64(stmt->raw(), 0);
  kept.words = sqlite3_column_int64(stmt->raw(), 1);
  kept.uncounted = sqlite3_column_int64(stmt->raw(), 2);
  return kept;
}

// Holds every row's count against its text and the kept totals against the rows, and rebuilds
// them from the rows where they differ: one transaction, so that no other program writes
// between the count and the mend.
Status heal_totals(Connection& db) {
  Transaction tx(db);
  PELMOR_CHECK(tx.begin());
  // Read under the write lock: no other connection commits before this transaction ends.
  PELMOR_TRY(version, data_version(db));
  PELMOR_TRY(complete, totals_complete(db));
  PELMOR_TRY(counted, count_rows(db));
  KeptRow kept;
  if (*complete) {
    PELMOR_TRY(row, kept_row(db));
    kept = *row;
  }
  bool follows = kept.usable && counted->wrong.empty() && kept.count == counted->rows &&
                 kept.words == counted->words && kept.uncounted == counted->uncounted;
  if (follows) {
    // Another program's writes may have moved the running duration too, which no count shows;
    // it is summed again at this read.
    PELMOR_CHECK(db.execute("UPDATE transcription_totals SET total_duration = NULL WHERE id = 1"));
  } else {
    PELMOR_TRY(update, db.prepare("UPDATE transcriptions SET word_count = ?1 WHERE rowid = ?2"));
    for (const auto& [rowid, words] : counted->wrong) {
      PELMOR_CHECK(update->bind_all(words, rowid));
      PELMOR_CHECK(update->run());
      sqlite3_reset(update->raw());
    }
    PELMOR_CHECK(rebuild_totals(db));
  }
  PELMOR_CHECK(tx.commit());
  db.totals_checked_version = *version;
  if (!follows) {
    std::string before = kept.usable ? std::to_string(kept.count) + " transcripts, " +
                                           std::to_string(kept.words) + " words, " +
                                           std::to_string(kept.uncounted) + " uncounted"
                                     : std::string("no usable totals");
    foundation::log_line("[database] Transcription totals rebuilt from the rows: kept " + before +
                         "; found " + std::to_string(counted->rows) + " transcripts, " +
                         std::to_string(counted->words) + " words, " +
                         std::to_string(counted->uncounted) + " uncounted; " +
                         std::to_string(counted->wrong.size()) + " word counts corrected");
  }
  return {};
}

}  // namespace

Status migrate_transcription_totals(Connection& db) {
  bool has_column = db.prepare("SELECT word_count FROM transcriptions LIMIT 1").has_value();
  if (has_column) {
    PELMOR_TRY(complete, totals_complete(db));
    if (*complete) return {};
  }
  Transaction tx(db);
  PELMOR_CHECK(tx.begin());
  if (!has_column)
    PELMOR_CHECK(db.execute("ALTER TABLE transcriptions ADD COLUMN word_count INTEGER"));
  PELMOR_CHECK(rebuild_totals(db));
  return tx.commit();
}

Result<TranscriptionStats> read_transcription_totals(Connection& db) {
  struct Kept {
    std::int32_t count = 0;
    std::int64_t words = 0, uncounted = 0;
    std::optional<double> duration;
  };
  auto read_kept = [&]() -> Result<Kept> {
    PELMOR_TRY(stmt, first_row(db,
                               "SELECT total_count, counted_words, uncounted, total_duration FROM "
                               "transcription_totals WHERE id = 1"));
    Kept kept;
    PELMOR_CHECK(stmt->read_into(kept.count, kept.words, kept.uncounted, kept.duration));
    return kept;
  };
  // Only another connection can move the totals off their rows (a REPLACE without
  // recursive_triggers, a word_count written by hand): when one has written the file since the
  // last check, and once after the start, the totals are held against the rows.
  PELMOR_TRY(version, data_version(db));
  if (db.totals_checked_version != *version) PELMOR_CHECK(heal_totals(db));
  PELMOR_TRY(kept, read_kept());
  if (kept->uncounted > 0) {
    // Rows another program wrote: counted once here, and kept counted.
    PELMOR_CHECK(refuse_uncountable_text(db));
    PELMOR_CHECK(count_uncounted_rows(db));
    kept = read_kept();
    PELMOR_CHECK(kept);
  }
  if (kept->uncounted != 0 || kept->count < 0 || kept->words < 0) {
    // Moved off the rows between two statements by a program writing at this very moment.
    PELMOR_CHECK(heal_totals(db));
    kept = read_kept();
    PELMOR_CHECK(kept);
    if (kept->uncounted != 0 || kept->count < 0 || kept->words < 0)
      return fail("The kept word total does not follow its rows");
  }
  if (!kept->duration) {
    PELMOR_TRY(summed, summed_duration(db));
    kept->duration = *summed;
    // A small sum becomes the running sum again; a huge one is summed on every call.
    if (std::abs(*summed) < 1e12) {
      PELMOR_TRY(store,
                 db.prepare("UPDATE transcription_totals SET total_duration = ?1 WHERE id = 1"));
      PELMOR_CHECK(store->bind(1, *summed));
      PELMOR_CHECK(store->run());
    }
  }
  if (kept->words > std::numeric_limits<std::int32_t>::max() || kept->words < 0) {
    return fail("Integer " + std::to_string(kept->words) + " out of range for the word total");
  }
  TranscriptionStats stats;
  stats.total_count = kept->count;
  stats.total_words = static_cast<std::int32_t>(kept->words);
  stats.total_duration = *kept->duration;
  return stats;
}

}  // namespace pelmor::database
