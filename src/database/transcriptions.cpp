/*
 * Runs each transcript read and write as SQL on the connection that with_connection hands out, one
 * with_connection call per operation. Inserts and text updates store the word count with the row.
 * The stats call only reads the kept totals. Listing builds one WHERE clause from the search and
 * favorite filters and uses it for both the page and its total. Sort column and direction come
 * only from fixed strings, never from caller text.
 */
#include "database/transcriptions.hpp"

#include "database/database.hpp"
#include "database/size_limits.hpp"
#include "database/transcription_totals.hpp"
#include "foundation/log_line.hpp"
#include "foundation/unicode_text.hpp"

namespace pelmor::database {

namespace {

// Column order here is the order read_row reads them in, so a new column must be added to both.
constexpr const char* kColumns =
    "SELECT id, text, created_at, audio_file_path, audio_duration, audio_file_size, "
    "audio_sample_rate, "
    "audio_channels, model, source, language, confidence, tags, is_favorite FROM transcriptions";

Result<TranscriptionRecord> read_row(const Statement& s) {
  TranscriptionRecord r;
  PELMOR_CHECK(s.read_into(r.id, r.text, r.created_at, r.audio_file_path, r.audio_duration,
                           r.audio_file_size, r.audio_sample_rate, r.audio_channels, r.model,
                           r.source, r.language, r.confidence, r.tags, r.is_favorite));
  return r;
}

}  // namespace

// Puts a backslash before each %, _ and backslash and wraps the result in %, so the text matches
// anywhere exactly as written: 50%_off becomes %50\%\_off%. This holds only with ESCAPE '\' in the
// query.
std::string like_pattern(std::string_view query) {
  std::string pattern = "%";
  for (char c : query) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

// Takes A, S and C in turn, each as an ASCII letter of either case or, for S, also the two-byte
// sequence below; a mismatch, a string that runs out early or leftover text gives DESC. For
// example, asc and aSc give ASC, while as, ascending and an empty string give DESC.
const char* sort_direction(std::string_view order) {
  // Upper-casing maps 'a', 's', 'c' and also U+017F LATIN SMALL LETTER LONG S to the letters
  // of "ASC"; no other character's upper case is one of them.
  std::string_view rest = order;
  const char want[] = {'A', 'S', 'C'};
  for (char letter : want) {
    if (rest.empty()) return "DESC";
    char c = rest.front();
    if (c == letter || c == letter + ('a' - 'A')) {
      rest.remove_prefix(1);
    } else if (letter == 'S' && rest.starts_with("\xC5\xBF")) {
      rest.remove_prefix(2);
    } else {
      return "DESC";
    }
  }
  return rest.empty() ? "ASC" : "DESC";
}

// Only these literals reach the ORDER BY text, so caller input is never spliced into SQL; a name
// such as id sorts by created_at.
const char* sort_column(std::string_view sort_by) {
  if (sort_by == "text") return "text";
  if (sort_by == "audio_duration") return "audio_duration";
  return "created_at";
}

std::int64_t count_words(std::string_view text) {
  return static_cast<std::int64_t>(foundation::split_at_white_space(text).size());
}

// The size check runs before a connection is taken, so an oversized text fails without touching
// the file; word_count is bound at insert, so the row arrives already counted.
Result<std::string> db_add_transcription(const TranscriptionRecord& r) {
  PELMOR_CHECK(check_transcript_size(r.text));
  return with_connection([&](Connection& db) -> Result<std::string> {
    PELMOR_TRY(
        stmt,
        db.prepare(
            "INSERT INTO transcriptions (id, text, created_at, audio_file_path, audio_duration, "
            "audio_file_size, "
            "audio_sample_rate, audio_channels, model, source, language, confidence, tags, "
            "is_favorite, word_count) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)"));
    PELMOR_CHECK(stmt->bind_all(r.id, r.text, r.created_at, r.audio_file_path, r.audio_duration,
                                r.audio_file_size, r.audio_sample_rate, r.audio_channels, r.model,
                                r.source, r.language, r.confidence, r.tags,
                                std::int64_t{r.is_favorite ? 1 : 0}, count_words(r.text)));
    PELMOR_CHECK(stmt->run());
    foundation::log_line("[database] Transcription saved successfully");
    return r.id;
  });
}

Result<std::optional<TranscriptionRecord>> db_get_transcription(const std::string& id) {
  return with_connection([&](Connection& db) -> Result<std::optional<TranscriptionRecord>> {
    PELMOR_TRY(stmt, db.prepare(std::string(kColumns) + " WHERE id = ?"));
    PELMOR_CHECK(stmt->bind(1, id));
    PELMOR_TRY(row, stmt->step());
    if (!*row) return std::optional<TranscriptionRecord>{};
    PELMOR_TRY(record, read_row(*stmt));
    return std::optional<TranscriptionRecord>(std::move(*record));
  });
}

Result<TranscriptionPage> db_get_transcriptions(const TranscriptionQuery& q) {
  // Defaults are 100 rows from the start. An empty search text means no search, and a favorite of
  // false means no filter at all, not only non-favorites.
  std::int32_t limit = q.limit.value_or(100);
  std::int32_t offset = q.offset.value_or(0);
  bool search = q.query && !q.query->empty();
  bool favorites = q.favorite.value_or(false);

  std::string filter;
  if (search) filter = "WHERE text LIKE ? ESCAPE '\\'";
  // After a search the favorites clause joins with AND; otherwise it opens the WHERE itself.
  if (favorites) filter += search ? " AND is_favorite = 1" : "WHERE is_favorite = 1";
  std::string pattern = search ? like_pattern(*q.query) : std::string();
  std::string order = std::string(" ORDER BY ") + sort_column(q.sort_by.value_or("created_at")) +
                      " " + sort_direction(q.sort_order.value_or("DESC"));

  return with_connection([&](Connection& db) -> Result<TranscriptionPage> {
    TranscriptionPage page;
    {
      // Same filter with no order or paging, so page.total is every matching row, not just this
      // page.
      PELMOR_TRY(count, db.prepare("SELECT COUNT(*) FROM transcriptions " + filter));
      if (search) PELMOR_CHECK(count->bind(1, pattern));
      PELMOR_TRY(row, count->step());
      // COUNT(*) always yields one row, so an empty step is reported as an error.
      if (!*row) return fail(kNoRows);
      PELMOR_CHECK(count->read_into(page.total));
    }
    PELMOR_TRY(stmt, db.prepare(std::string(kColumns) + (filter.empty() ? "" : " ") + filter +
                                order + " LIMIT ? OFFSET ?"));
    // Placeholders follow their order in the SQL: the pattern only when searching, then limit and
    // offset.
    int next = 1;
    if (search) PELMOR_CHECK(stmt->bind(next++, pattern));
    PELMOR_CHECK(stmt->bind(next++, limit));
    PELMOR_CHECK(stmt->bind(next++, offset));
    for (;;) {
      PELMOR_TRY(row, stmt->step());
      if (!*row) break;
      PELMOR_TRY(record, read_row(*stmt));
      page.transcriptions.push_back(std::move(*record));
    }
    return page;
  });
}

Result<bool> db_update_transcription(const std::string& id, const TranscriptionUpdate& u) {
  if (u.text) {
    PELMOR_CHECK(check_transcript_size(*u.text));
  }
  std::string assignments;
  auto add = [&](const char* piece) {
    if (!assignments.empty()) assignments += ", ";
    assignments += piece;
  };
  // The order of these pieces fixes the order of the binds below. Text and word count are always
  // set together.
  if (u.text) add("text = ?, word_count = ?");
  if (u.is_favorite) add("is_favorite = ?");
  if (u.tags) add("tags = ?");
  return with_connection([&](Connection& db) -> Result<bool> {
    if (assignments.empty()) return false;
    PELMOR_TRY(stmt, db.prepare("UPDATE transcriptions SET " + assignments + " WHERE id = ?"));
    int next = 1;
    // Counted once, so the update and the recount below store the same number.
    std::int64_t words = u.text ? count_words(*u.text) : 0;
    if (u.text) {
      PELMOR_CHECK(stmt->bind(next++, *u.text));
      PELMOR_CHECK(stmt->bind(next++, words));
    }
    if (u.is_favorite) PELMOR_CHECK(stmt->bind(next++, std::int64_t{*u.is_favorite ? 1 : 0}));
    if (u.tags) PELMOR_CHECK(stmt->bind(next++, *u.tags));
    PELMOR_CHECK(stmt->bind(next, id));
    PELMOR_CHECK(stmt->run());
    // Read before the recount runs, since changes() reports only the last statement; an unknown id
    // gives false.
    bool changed = db.changes() > 0;
    if (changed && u.text) {
      // A new text with as many words as the old one looks to the stale-count trigger like a
      // foreign write and loses its count; it is stored again here.
      PELMOR_TRY(
          recount,
          db.prepare(
              "UPDATE transcriptions SET word_count = ?1 WHERE id = ?2 AND word_count IS NULL"));
      PELMOR_CHECK(recount->bind_all(words, id));
      PELMOR_CHECK(recount->run());
    }
    return changed;
  });
}

Result<bool> db_delete_transcription(const std::string& id) {
  return with_connection([&](Connection& db) -> Result<bool> {
    PELMOR_TRY(stmt, db.prepare("DELETE FROM transcriptions WHERE id = ?"));
    PELMOR_CHECK(stmt->bind(1, id));
    PELMOR_CHECK(stmt->run());
    // False when no row had the id.
    return db.changes() > 0;
  });
}

Result<TranscriptionStats> db_get_transcription_stats() {
  return with_connection(
      [](Connection& db) -> Result<TranscriptionStats> { return read_transcription_totals(db); });
}

Result<std::int32_t> db_get_transcription_count() {
  return with_connection([](Connection& db) -> Result<std::int32_t> {
    // Counts every row, ignoring the list filters.
    PELMOR_TRY(row, first_row(db, "SELECT COUNT(*) FROM transcriptions"));
    return row->integer32(0);
  });
}

}  // namespace pelmor::database
