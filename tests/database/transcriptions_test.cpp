/*
 * Runs the transcription commands through the DatabaseTest fixture. The fixture sends a command
 * name with JSON arguments and gives back either the result text (ok, ok_json) or the error text
 * (error). The tests cover the round trip of every field, the transcript size limit, argument
 * refusals, listing with sorting, paging, search and favourite filters, updates and deletes, word
 * statistics, damaged stored rows, the case where no database is open, and concurrent callers. The
 * last test calls database::sort_direction directly, with no fixture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "database/size_limits.hpp"
#include "database/transcriptions.hpp"
#include "db_fixture.hpp"

namespace pelmor::testing {
namespace {

using foundation::Json;

Json transcript(const std::string& id, const std::string& text, std::int64_t created_at) {
  return Json{{"id", id}, {"text", text}, {"created_at", created_at}, {"is_favorite", false}};
}

class TranscriptionsTest : public DatabaseTest {
 protected:
  void add(Json record) { ok("add_transcription", {{"transcription", std::move(record)}}); }
  // The ids of a page, in order.
  std::vector<std::string> ids(const Json& args) {
    // Order matters: callers compare whole id vectors, so the page's sort order is part of each
    // check.
    Json page = ok_json("get_transcriptions", args);
    std::vector<std::string> out;
    for (auto& t : page["transcriptions"]) out.push_back(t["id"]);
    return out;
  }
  std::int64_t total(const Json& args) { return ok_json("get_transcriptions", args)["total"]; }
};

TEST_F(TranscriptionsTest, StoresAndReadsBackEveryField) {
  Json full = {{"id", "u1"},
               {"text", "hello world"},
               {"created_at", 1700000000123},
               {"audio_file_path", "/tmp/a.wav"},
               {"audio_duration", 2.5},
               {"audio_file_size", 80000},
               {"audio_sample_rate", 16000},
               {"audio_channels", 1},
               {"model", "tiny"},
               {"source", "mic"},
               {"language", "en"},
               {"confidence", 0.875},
               {"tags", "a,b"},
               {"is_favorite", true}};
  ::testing::internal::CaptureStdout();
  // The result is the id as a JSON string, hence the quotes; the logged text length 11 is the byte
  // count of "hello world".
  EXPECT_EQ(ok("add_transcription", {{"transcription", full}}), "\"u1\"");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[database] add_transcription called, id: u1, text length: 11\n"
            "[database] Transcription saved successfully\n");
  // Compared as raw text, so key order and number formatting such as 2.5 and 0.875 are part of
  // what the command must return.
  EXPECT_EQ(
      ok("get_transcription", {{"id", "u1"}}),
      R"({"id":"u1","text":"hello world","created_at":1700000000123,"audio_file_path":"/tmp/a.wav",)"
      R"("audio_duration":2.5,"audio_file_size":80000,"audio_sample_rate":16000,"audio_channels":1,)"
      R"("model":"tiny","source":"mic","language":"en","confidence":0.875,"tags":"a,b","is_favorite":true})");

  add(transcript("u2", "bare", 5));
  // Absent optional fields come back as explicit nulls in the same key order, not as missing keys.
  EXPECT_EQ(
      ok("get_transcription", {{"id", "u2"}}),
      R"({"id":"u2","text":"bare","created_at":5,"audio_file_path":null,"audio_duration":null,)"
      R"("audio_file_size":null,"audio_sample_rate":null,"audio_channels":null,"model":null,"source":null,)"
      R"("language":null,"confidence":null,"tags":null,"is_favorite":false})");
  // An unknown id is a successful null result, not an error.
  EXPECT_EQ(ok("get_transcription", {{"id", "missing"}}), "null");
  EXPECT_EQ(ok("get_transcription_count"), "2");
}

TEST_F(TranscriptionsTest, ATranscriptBeyondItsLimitIsRefusedAndNothingIsStored) {
  // The refusal text gives the limit as 1 MiB, so fits is 1048576 bytes and over is 1048577, the
  // count the message reports.
  const std::string fits(database::kMaxTranscriptBytes, 'a');
  const std::string over = fits + "a";
  const std::string refused = "Transcript too long: 1048577 bytes (the limit is 1 MiB)";
  add(transcript("kept", "short", 1));
  EXPECT_EQ(error("add_transcription", {{"transcription", transcript("big", over, 2)}}), refused);
  // A refused add stores nothing, and a refused update leaves the old text: the count stays at 1.
  EXPECT_EQ(ok("get_transcription", {{"id", "big"}}), "null");
  EXPECT_EQ(error("update_transcription", {{"id", "kept"}, {"updates", {{"text", over}}}}),
            refused);
  EXPECT_EQ(ok_json("get_transcription", {{"id", "kept"}})["text"], "short");
  EXPECT_EQ(ok("get_transcription_count"), "1");
  // At the limit itself both are taken.
  add(transcript("full", fits, 3));
  // Exactly kMaxTranscriptBytes passes for both add and update, which takes the count to 2.
  EXPECT_EQ(ok("update_transcription", {{"id", "kept"}, {"updates", {{"text", fits}}}}), "true");
  EXPECT_EQ(ok("get_transcription_count"), "2");
}

TEST_F(TranscriptionsTest, DuplicateIdIsRefusedAndKeepsTheFirst) {
  add(transcript("same", "first", 1));
  ::testing::internal::CaptureStdout();
  // The database's unique-constraint message is passed through as the command error; stdout is
  // captured only to keep the attempt's log out of the test output.
  EXPECT_EQ(error("add_transcription", {{"transcription", transcript("same", "second", 2)}}),
            "UNIQUE constraint failed: transcriptions.id");
  ::testing::internal::GetCapturedStdout();
  // The failed second insert leaves the first row's text unchanged.
  EXPECT_EQ(ok_json("get_transcription", {{"id", "same"}})["text"], "first");
}

TEST_F(TranscriptionsTest, ArgumentErrorsRunNoBody) {
  struct Case {
    const char* command;
    Json args;
    const char* message;
  } cases[] = {
      {"add_transcription", Json::object(),
       "invalid args `transcription` for command `add_transcription`: command add_transcription "
       "missing required key "
       "transcription"},
      {"add_transcription",
       {{"transcription", {{"id", "x"}, {"text", "t"}, {"created_at", 1}}}},
       "invalid args `transcription` for command `add_transcription`: missing field `is_favorite`"},
      {"get_transcription",
       {{"id", 5}},
       "invalid args `id` for command `get_transcription`: invalid type: integer `5`, expected a "
       "string"},
      {"get_transcriptions",
       {{"limit", 1.5}},
       "invalid args `limit` for command `get_transcriptions`: invalid type: floating point `1.5`, "
       "expected i32"},
      {"get_transcriptions",
       {{"offset", 4294967296LL}},
       "invalid args `offset` for command `get_transcriptions`: invalid value: integer "
       "`4294967296`, expected i32"},
      {"get_transcriptions",
       {{"favorite", "yes"}},
       "invalid args `favorite` for command `get_transcriptions`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"update_transcription",
       {{"id", "x"}},
       "invalid args `updates` for command `update_transcription`: command update_transcription "
       "missing required key "
       "updates"},
      {"update_transcription",
       {{"id", "x"}, {"updates", {{"tags", 1}}}},
       "invalid args `updates` for command `update_transcription`: invalid type: integer `1`, "
       "expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.message);
  EXPECT_EQ(ok("get_transcription_count"), "0");
}

TEST_F(TranscriptionsTest, ListDefaultsSortingAndPaging) {
  // Makes rows t0 to t119 with created_at 1000+i, so newest first puts t119 at the head.
  for (int i = 0; i < 120; ++i)
    add(transcript("t" + std::to_string(i), "text " + std::to_string(i), 1000 + i));
  // With no arguments a page holds 100 rows, newest first, and total still reports all 120.
  auto page = ok_json("get_transcriptions");
  EXPECT_EQ(page["total"], 120);
  ASSERT_EQ(page["transcriptions"].size(), 100u);
  EXPECT_EQ(page["transcriptions"][0]["id"], "t119");

  // sortOrder is compared to "asc" without regard to case. Anything else, including "ascending"
  // and the empty string, gives newest first.
  EXPECT_EQ(ids({{"limit", 2}, {"sortOrder", "asc"}}), (std::vector<std::string>{"t0", "t1"}));
  EXPECT_EQ(ids({{"limit", 2}, {"sortOrder", "Asc"}}), (std::vector<std::string>{"t0", "t1"}));
  EXPECT_EQ(ids({{"limit", 1}, {"sortOrder", "ascending"}}), std::vector<std::string>{"t119"});
  EXPECT_EQ(ids({{"limit", 1}, {"sortOrder", ""}}), std::vector<std::string>{"t119"});
  // Ascending with offset 3 skips t0, t1 and t2.
  EXPECT_EQ(ids({{"limit", 2}, {"offset", 3}, {"sortOrder", "ASC"}}),
            (std::vector<std::string>{"t3", "t4"}));
  // Sorted by text: "text 0" < "text 1" < "text 10" ...
  EXPECT_EQ(ids({{"limit", 3}, {"sortBy", "text"}, {"sortOrder", "ASC"}}),
            (std::vector<std::string>{"t0", "t1", "t10"}));
  // Unknown or differently cased sort keys fall back to created_at; no caller text reaches SQL.
  for (const char* key : {"Text", "id", "created_at; DROP TABLE transcriptions"}) {
    EXPECT_EQ(ids({{"limit", 1}, {"sortBy", key}}), std::vector<std::string>{"t119"}) << key;
  }
  // A sortOrder with trailing text is not "asc", so it falls back to descending order.
  EXPECT_EQ(ids({{"limit", 1}, {"sortOrder", "ASC; DROP TABLE transcriptions"}}),
            std::vector<std::string>{"t119"});

  // A zero limit gives an empty page and the full total.
  Json zero = ok_json("get_transcriptions", {{"limit", 0}});
  EXPECT_EQ(zero["total"], 120);
  EXPECT_TRUE(zero["transcriptions"].empty());
  // A negative limit sets no bound: starting at offset 110 leaves the last 120 − 110 = 10 rows.
  EXPECT_EQ(ids({{"limit", -1}, {"offset", 110}}).size(), 10u);
  // A negative offset acts as 0, so the newest row comes first.
  EXPECT_EQ(ids({{"limit", 1}, {"offset", -5}}), std::vector<std::string>{"t119"});
  // An offset past the end gives an empty page, and total is still 120.
  Json beyond = ok_json("get_transcriptions", {{"offset", 500}});
  EXPECT_EQ(beyond["total"], 120);
  EXPECT_TRUE(beyond["transcriptions"].empty());
  // Null arguments count as absent.
  EXPECT_EQ(
      ok_json("get_transcriptions", {{"limit", nullptr}, {"query", nullptr}})["transcriptions"]
          .size(),
      100u);
}

// Row a has duration 3.0 and row b has none. Ascending puts the null first, and the default
// descending order puts it last.
TEST_F(TranscriptionsTest, NullDurationsSortFirstAscending) {
  Json a = transcript("a", "x", 1);
  a["audio_duration"] = 3.0;
  add(a);
  add(transcript("b", "y", 2));
  EXPECT_EQ(ids({{"sortBy", "audio_duration"}, {"sortOrder", "ASC"}}),
            (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(ids({{"sortBy", "audio_duration"}}), (std::vector<std::string>{"a", "b"}));
}

// Queries match substrings literally, so % and _ are not wildcards and a backslash is plain text.
// ASCII letters match regardless of case. An empty query matches every row. A single space matches
// only texts that contain one, which leaves out "abc". favorite false applies no filter, so the
// favourite row still appears. A query and favorite together must both match. Results come newest
// first by created_at.
TEST_F(TranscriptionsTest, SearchIsLiteralAndFavoritesFilter) {
  add(transcript("pct", "costs 50% more", 1));
  add(transcript("fifty", "about 50 beats", 2));
  add(transcript("abc", "abc", 3));
  add(transcript("slash", "a\\b path", 4));
  Json fav = transcript("fav", "Beat drop", 5);
  fav["is_favorite"] = true;
  add(fav);

  struct Case {
    Json args;
    std::vector<std::string> ids;
  } cases[] = {
      {{{"query", "50%"}}, {"pct"}},
      {{{"query", "a_c"}}, {}},
      {{{"query", "abc"}}, {"abc"}},
      {{{"query", "a\\b"}}, {"slash"}},
      {{{"query", "beat"}}, {"fav", "fifty"}},  // ASCII letters match regardless of case
      {{{"query", ""}}, {"fav", "slash", "abc", "fifty", "pct"}},
      {{{"query", " "}}, {"fav", "slash", "fifty", "pct"}},
      {{{"favorite", true}}, {"fav"}},
      {{{"favorite", false}}, {"fav", "slash", "abc", "fifty", "pct"}},
      {{{"favorite", true}, {"query", "50"}}, {}},
      {{{"query", "'; DELETE FROM transcriptions; --"}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(c.args), c.ids) << c.args.dump();
    // Every case fits on one page, so total equals the number of ids listed.
    EXPECT_EQ(total(c.args), static_cast<std::int64_t>(c.ids.size())) << c.args.dump();
  }
  EXPECT_EQ(ok("get_transcription_count"), "5");
}

TEST_F(TranscriptionsTest, UpdateAndDelete) {
  add(transcript("u", "old", 1));
  // An empty updates object returns false even for an existing row. Setting is_favorite to the
  // value it already has still returns true.
  EXPECT_EQ(ok("update_transcription", {{"id", "u"}, {"updates", Json::object()}}), "false");
  EXPECT_EQ(ok("update_transcription", {{"id", "u"}, {"updates", {{"is_favorite", false}}}}),
            "true");
  // An unknown id returns false rather than an error.
  EXPECT_EQ(ok("update_transcription", {{"id", "nope"}, {"updates", {{"text", "x"}}}}), "false");
  EXPECT_EQ(ok("update_transcription",
               {{"id", "u"}, {"updates", {{"text", "new"}, {"tags", "t"}, {"is_favorite", true}}}}),
            "true");
  // A null field is absent: tags keep their value.
  EXPECT_EQ(ok("update_transcription",
               {{"id", "u"}, {"updates", {{"tags", nullptr}, {"text", "newer"}}}}),
            "true");
  // The null tags entry in the last update was skipped, so tags keeps "t" while text changed.
  Json stored = ok_json("get_transcription", {{"id", "u"}});
  EXPECT_EQ(stored["text"], "newer");
  EXPECT_EQ(stored["tags"], "t");
  EXPECT_EQ(stored["is_favorite"], true);

  EXPECT_EQ(ok("delete_transcription", {{"id", "u"}}), "true");
  // A second delete of the same id returns false because the row is gone.
  EXPECT_EQ(ok("delete_transcription", {{"id", "u"}}), "false");
  EXPECT_EQ(ok("get_transcription", {{"id", "u"}}), "null");
}

// On an empty table every total is zero. Afterwards "a  b " gives 2 words, the tab and newline
// text gives 3, and "" and " " give none, for 5 words. The durations 1.25 and 2 sum to 3.25, and
// the count of 4 includes the rows with no words.
TEST_F(TranscriptionsTest, StatsCountWordsAsRunsOfNonWhitespace) {
  EXPECT_EQ(ok("get_transcription_stats"),
            R"({"total_words":0,"total_duration":0,"total_count":0})");
  Json a = transcript("a", "a  b ", 1);
  a["audio_duration"] = 1.25;
  add(a);
  Json b = transcript("b", "one\ttwo\nthree", 2);
  b["audio_duration"] = 2;
  add(b);
  add(transcript("c", "", 3));
  add(transcript("d", " ", 4));
  EXPECT_EQ(ok("get_transcription_stats"),
            R"({"total_words":5,"total_duration":3.25,"total_count":4})");
}

TEST_F(TranscriptionsTest, StatsSplitWordsAtUnicodeWhiteSpace) {
  // No-break space, em space, ideographic space, line separator; a zero-width space is no
  // White_Space and stays inside its word.
  add(transcript("u", "one\u00A0two\u2003three\u3000four\u2028five", 1));
  add(transcript("z", "joined\u200Bword", 2));
  // The first text splits into 5 words at its four spaces, and the zero-width space keeps "joined"
  // and "word" as 1, for 6 in total.
  EXPECT_EQ(ok_json("get_transcription_stats")["total_words"], 6);
}

TEST_F(TranscriptionsTest, StoredBytesThatAreNotUtf8ReadAsReplacementCharacters) {
  add(transcript("good", "fine", 1));
  // A row another program wrote: a lone continuation byte, a cut sequence and a surrogate form.
  sql("INSERT INTO transcriptions (id, text, created_at, model, tags, is_favorite) VALUES "
      "(CAST(X'6261FF64' AS TEXT), CAST(X'6F6E65BF2074776FE282' AS TEXT), 2, "
      "CAST(X'EDA080' AS TEXT), 'ok', 0)");
  // Read as raw text and then parsed, so Json::parse's strictness checks that the command's output
  // is valid UTF-8.
  auto list = ok("get_transcriptions", Json::object());
  Json page = Json::parse(list);  // refuses text that is not UTF-8
  ASSERT_EQ(page["transcriptions"].size(), 2u);
  // The damaged row is first because its created_at of 2 is newer than the good row's 1.
  Json damaged = page["transcriptions"][0];
  EXPECT_EQ(damaged["id"], "ba\uFFFDd");
  EXPECT_EQ(damaged["text"], "one\uFFFD two\uFFFD");
  EXPECT_EQ(damaged["model"], "\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(damaged["tags"], "ok");
  EXPECT_EQ(Json::parse(ok("get_transcription", {{"id", "good"}}))["text"], "fine");
  // Stats read the replaced text too: 1 word from "fine" and 2 from the damaged text make 3.
  EXPECT_EQ(ok_json("get_transcription_stats")["total_words"], 3);
}

TEST_F(TranscriptionsTest, UnexpectedStoredTypesGiveColumnErrors) {
  add(transcript("ok", "fine", 1));
  sql("INSERT INTO transcriptions (id, text, created_at, is_favorite) VALUES ('bad', 'x', 'not a "
      "number', 0)");
  // A stored value of the wrong type is reported with its column index and name, both for a single
  // read and for a list.
  EXPECT_EQ(error("get_transcription", {{"id", "bad"}}),
            "Invalid column type Text at index: 2, name: created_at");
  EXPECT_EQ(error("get_transcriptions"), "Invalid column type Text at index: 2, name: created_at");
  // 3000000000 is above the i32 range, so reading audio_sample_rate fails once created_at is
  // valid.
  sql("UPDATE transcriptions SET created_at = 2, audio_sample_rate = 3000000000 WHERE id = 'bad'");
  EXPECT_EQ(error("get_transcription", {{"id", "bad"}}),
            "Integer 3000000000 out of range at index: 6, name: audio_sample_rate");
  // audio_sample_rate is cleared first so that the null in the required is_favorite column is the
  // fault reported.
  sql("UPDATE transcriptions SET audio_sample_rate = NULL, is_favorite = NULL WHERE id = 'bad'");
  EXPECT_EQ(error("get_transcription", {{"id", "bad"}}),
            "Invalid column type Null at index: 13, name: is_favorite");
  sql("UPDATE transcriptions SET is_favorite = 0, text = X'00ff' WHERE id = 'bad'");
  // The stats query reports the blob at index 0, its own column position for text.
  EXPECT_EQ(error("get_transcription_stats"), "Invalid column type Blob at index: 0, name: text");
}

TEST_F(TranscriptionsTest, EveryCommandNeedsTheDatabase) {
  // Empties the database slot, so every command below finds no connection.
  database::reset_database_slot_for_testing();
  struct Case {
    const char* command;
    Json args;
  } cases[] = {
      {"add_transcription", {{"transcription", transcript("x", "y", 1)}}},
      {"get_transcription", {{"id", "x"}}},
      {"get_transcriptions", Json::object()},
      {"update_transcription", {{"id", "x"}, {"updates", Json::object()}}},
      {"delete_transcription", {{"id", "x"}}},
      {"get_transcription_stats", Json::object()},
      {"get_transcription_count", Json::object()},
      {"create_song", {{"input", {{"title", "t"}, {"code", "c"}}}}},
      {"get_songs", Json::object()},
      {"get_song", {{"id", 1}}},
      {"update_song", {{"id", 1}, {"input", {{"title", "t"}, {"code", "c"}}}}},
      {"delete_song", {{"id", 1}}},
      {"get_song_history", {{"songId", 1}}},
      {"export_transcriptions_csv", Json::object()},
  };
  ::testing::internal::CaptureStdout();
  for (const auto& c : cases)
    EXPECT_EQ(error(c.command, c.args), "Database not initialized") << c.command;
  ::testing::internal::GetCapturedStdout();
  // The missing database is reported only through the error result; no dialog is shown.
  EXPECT_TRUE(app.dialogs_shown.empty());
  // Ties the case list to the command table's size, so any command added to the table must also
  // get a case here.
  EXPECT_EQ(table.size(), std::size(cases));
}

// The connection has no mutex of its own; the slot's lock must serialise every caller.
TEST_F(TranscriptionsTest, ConcurrentCommandsAreSerialised) {
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // 8 threads × 25 rounds give 200 distinct ids (c<t>-<i>) and 200 songs. Each text "w x" has 2
  // words, so the expected total is 400.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        Json record =
            transcript("c" + std::to_string(t) + "-" + std::to_string(i), "w x", t * 100 + i);
        // Every thread shares the failure counter, which is why it is atomic.
        if (!call(table, app, "add_transcription", {{"transcription", record}})) ++failures;
        if (!call(table, app, "get_transcriptions", {{"limit", 5}})) ++failures;
        if (!call(table, app, "create_song", {{"input", {{"title", "t"}, {"code", "c"}}}}))
          ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ok("get_transcription_stats"),
            R"({"total_words":400,"total_duration":0,"total_count":200})");
  EXPECT_EQ(ok_json("get_songs").size(), 200u);
}

// sort_direction returns "ASC" only when the whole order string is "asc" under case mapping,
// including a non-ASCII letter that uppercases to S. A trailing space, a prefix, or an accented a
// gives "DESC".
TEST(SortDirection, FullCaseMapping) {
  struct Case {
    const char* order;
    const char* direction;
  } cases[] = {{"ASC", "ASC"},
               {"asc", "ASC"},
               {"aSc", "ASC"},
               {"a\xC5\xBF"
                "c",
                "ASC"},
               {"ASC ", "DESC"},
               {"", "DESC"},
               {"as", "DESC"},
               {"DESC", "DESC"},
               {"\xC3\xA1sc", "DESC"}};
  for (const auto& c : cases)
    EXPECT_STREQ(database::sort_direction(c.order), c.direction) << c.order;
}

}  // namespace
}  // namespace pelmor::testing
