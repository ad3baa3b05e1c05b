/*
 * Tests the song commands (create, update, get, list, delete, history) through the DatabaseTest
 * fixture's ok, ok_json, error and sql calls. SongsTest adds helpers that capture the commands'
 * log lines and reach the slot's connection for row counts, raw queries and SQLite tracing. Many
 * tests rewrite stored timestamps by SQL, so the history order must come from time and then
 * storing order rather than from the clock. The history cases cover the full list, afterId reads,
 * and cursor pages with beforeId and limit. They also cover the pages' cost in index use and
 * sorting, argument limits, size limits on stored text, all-or-nothing writes, and how odd stored
 * values read back.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "database/size_limits.hpp"
#include "database/songs.hpp"
#include "db_fixture.hpp"

namespace pelmor::testing {
namespace {

using foundation::Json;

class SongsTest : public DatabaseTest {
 protected:
  // Captures stdout around the command, so tests can check its log line in last_output; the
  // returned JSON is the song the command gives back.
  Json create(const std::string& title, const std::string& code) {
    ::testing::internal::CaptureStdout();
    Json song = ok_json("create_song", {{"input", {{"title", title}, {"code", code}}}});
    last_output = ::testing::internal::GetCapturedStdout();
    return song;
  }
  Json update(std::int64_t id, Json input) {
    ::testing::internal::CaptureStdout();
    Json song = ok_json("update_song", {{"id", id}, {"input", std::move(input)}});
    last_output = ::testing::internal::GetCapturedStdout();
    return song;
  }
  // Counts a table's rows on the slot's connection. A failed count is flagged and returns -1,
  // which no real count can equal.
  std::int64_t rows(const char* table_name) {
    auto count = database::with_connection([&](database::Connection& db) -> Result<std::int64_t> {
      auto stmt = db.prepare(std::string("SELECT COUNT(*) FROM ") + table_name);
      if (!stmt) return fail(stmt.error());
      auto row = stmt->step();
      if (!row) return fail(row.error());
      return stmt->integer(0);
    });
    EXPECT_TRUE(count);
    return count.value_or(-1);
  }
  // Runs a query on the slot's connection, handing each row to `each`.
  void sql_rows(const std::string& text, const std::function<void(sqlite3_stmt*)>& each) {
    // Uses the raw sqlite3 handle rather than the Connection wrapper, so callers can read columns
    // of any type. A prepare failure returns the connection's last error.
    auto done = database::with_connection([&](database::Connection& db) -> Status {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db.raw(), text.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        return fail(db.last_error());
      while (sqlite3_step(stmt) == SQLITE_ROW) each(stmt);
      sqlite3_finalize(stmt);
      return {};
    });
    ASSERT_TRUE(done) << done.error();
  }
  // Installs a sqlite3_trace_v2 hook on the slot's connection; a mask of 0 with a null callback
  // removes it.
  void set_trace(unsigned mask, int (*callback)(unsigned, void*, void*, void*), void* context) {
    auto done = database::with_connection([&](database::Connection& db) -> Status {
      sqlite3_trace_v2(db.raw(), mask, callback, context);
      return {};
    });
    ASSERT_TRUE(done) << done.error();
  }
  std::string last_output;
};

TEST_F(SongsTest, CreateWritesTheInitialVersion) {
  // Taken before the create, so the song's created_at must be at least this second.
  std::int64_t before = database::unix_now();
  Json song = create("Untitled", "");
  std::int64_t id = song["id"];
  EXPECT_EQ(last_output, "[database] Created song with id: " + std::to_string(id) + "\n");
  EXPECT_EQ(song["title"], "Untitled");
  EXPECT_EQ(song["code"], "");
  EXPECT_EQ(song["created_at"], song["updated_at"]);
  EXPECT_GE(song["created_at"].get<std::int64_t>(), before);
  EXPECT_EQ(ok_json("get_song", {{"id", id}}), song);

  // A new song starts with exactly one version, whose explanation is Initial creation and whose
  // instruction and diff_json are null.
  Json history = ok_json("get_song_history", {{"songId", id}});
  ASSERT_EQ(history.size(), 1u);
  // Compares the raw reply text, so key order and the writing of nulls in a history entry are
  // pinned as well.
  EXPECT_EQ(ok("get_song_history", {{"songId", id}}),
            R"([{"id":)" + std::to_string(history[0]["id"].get<std::int64_t>()) + R"(,"song_id":)" +
                std::to_string(id) +
                R"(,"code":"","instruction":null,"explanation":"Initial creation",)" +
                R"("title":"Untitled","created_at":)" +
                std::to_string(song["created_at"].get<std::int64_t>()) + R"(,"diff_json":null}])");
}

TEST_F(SongsTest, UpdateAddsVersionsInOrderEvenWithinOneSecond) {
  Json song = create("A", "s(\"bd\")");
  std::int64_t id = song["id"];
  Json updated = update(id, {{"code", "v2"}, {"title", "B"}});
  EXPECT_EQ(last_output, "[database] Updated song with id: " + std::to_string(id) + "\n");
  EXPECT_EQ(updated["code"], "v2");
  EXPECT_EQ(updated["title"], "B");
  // updated_at moves on, but created_at is kept from the original song.
  EXPECT_EQ(updated["created_at"], song["created_at"]);
  update(id, {{"code", "v3"},
              {"title", "C"},
              {"instruction", "faster"},
              {"explanation", "why"},
              {"diff_json", "[1]"}});
  // Versions written within the same second still come oldest first.
  sql("UPDATE song_history SET created_at = 100");

  Json history = ok_json("get_song_history", {{"songId", id}});
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0]["code"], "s(\"bd\")");
  // The second version's input had no instruction or diff_json, so both read back as null.
  EXPECT_EQ(history[1]["instruction"], nullptr);
  EXPECT_EQ(history[1]["diff_json"], nullptr);
  EXPECT_EQ(history[2]["code"], "v3");
  EXPECT_EQ(history[2]["instruction"], "faster");
  EXPECT_EQ(history[2]["explanation"], "why");
  EXPECT_EQ(history[2]["diff_json"], "[1]");
}

TEST_F(SongsTest, HistoryAfterAVersionGivesOnlyTheLaterOnesInOrder) {
  std::int64_t id = create("A", "v1")["id"];
  std::int64_t other = create("B", "w1")["id"];
  update(id, {{"code", "v2"}, {"title", "A"}});
  update(other, {{"code", "w2"}, {"title", "B"}});
  update(id, {{"code", "v3"}, {"title", "A"}});
  Json all = ok_json("get_song_history", {{"songId", id}});
  ASSERT_EQ(all.size(), 3u);
  auto codes = [](const Json& list) {
    std::vector<std::string> out;
    for (const auto& entry : list) out.push_back(entry["code"]);
    return out;
  };
  struct Case {
    Json after;
    std::vector<std::string> codes;
  };
  // afterId null, 0 and the i64 minimum name no version and return the whole list, while the
  // maximum returns none. A real id returns only the versions after that one, in order.
  const Case cases[] = {
      {nullptr, {"v1", "v2", "v3"}},
      {0, {"v1", "v2", "v3"}},
      {all[0]["id"], {"v2", "v3"}},
      {all[1]["id"], {"v3"}},
      {all[2]["id"], {}},
      {std::numeric_limits<std::int64_t>::max(), {}},
      {std::numeric_limits<std::int64_t>::min(), {"v1", "v2", "v3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after.dump());
    EXPECT_EQ(codes(ok_json("get_song_history", {{"songId", id}, {"afterId", c.after}})), c.codes);
  }
  // Another song's versions in between never show.
  EXPECT_EQ(codes(ok_json("get_song_history", {{"songId", other}, {"afterId", all[1]["id"]}})),
            std::vector<std::string>{"w2"});
  // afterId must be an integer; a numeric string is refused with the reader's i64 wording.
  EXPECT_EQ(error("get_song_history", {{"songId", id}, {"afterId", "1"}}),
            "invalid args `afterId` for command `get_song_history`: invalid type: string \"1\", "
            "expected i64");
}

// The codes of a page's versions, in the order the page gives them.
std::vector<std::string> page_codes(const Json& page) {
  std::vector<std::string> out;
  for (const auto& entry : page["entries"]) out.push_back(entry["code"]);
  return out;
}

TEST_F(SongsTest, HistoryPagesComeNewestFirstByCursor) {
  std::int64_t id = create("A", "v1")["id"];
  std::int64_t other = create("B", "w1")["id"];
  // One update of the other song falls between v4 and v5, so the two songs' version ids are not
  // contiguous.
  for (int n = 2; n <= 7; ++n) {
    update(id, {{"code", "v" + std::to_string(n)}, {"title", "A"}});
    if (n == 4) update(other, {{"code", "w2"}, {"title", "B"}});
  }
  // Versions within one second, and v4 dated before v3 (a clock set back): pages follow the
  // list's order, not the order of storing.
  sql("UPDATE song_history SET created_at = 100 WHERE song_id = " + std::to_string(id));
  sql("UPDATE song_history SET created_at = 101 WHERE code IN ('v6', 'v7')");
  // After these updates the order, by time and then by storing order, is v1 v2 v4 at 99, v3 v5 at
  // 100 and v6 v7 at 101. That sequence is the every list below.
  sql("UPDATE song_history SET created_at = 99 WHERE code IN ('v1', 'v2', 'v4')");
  Json all = ok_json("get_song_history", {{"songId", id}});
  ASSERT_EQ(all.size(), 7u);
  auto version = [&](const std::string& code) {
    for (const auto& entry : all)
      if (entry["code"] == code) return entry["id"];
    return Json();
  };
  // Index 1 of the other song's list is w2, stored between v4 and v5.
  Json other_version = ok_json("get_song_history", {{"songId", other}})[1]["id"];
  // A song created and then deleted; one of its version ids is kept to use as a cursor after its
  // rows are gone.
  std::int64_t deleted = create("C", "x1")["id"];
  Json deleted_version = ok_json("get_song_history", {{"songId", deleted}})[0]["id"];
  ok("delete_song", {{"id", deleted}});

  struct Case {
    const char* what;
    std::int64_t song;
    Json before;
    int limit;
    std::int64_t total;
    std::vector<std::string> codes;
  };
  const std::vector<std::string> every = {"v1", "v2", "v4", "v3", "v5", "v6", "v7"};
  // A page is oldest first within itself but pages step back from the newest. With limit 3 the
  // first page is the last three of every, and a cursor at v5 gives the three before it, v2 v4 v3.
  // total counts all the song's versions whatever the cursor and limit, and 0 for a song with
  // none.
  const Case cases[] = {
      {"the newest page", id, nullptr, 3, 7, {"v5", "v6", "v7"}},
      {"exactly one page", id, nullptr, 7, 7, every},
      {"a page larger than the song", id, nullptr, 500, 7, every},
      {"a page of one", id, nullptr, 1, 7, {"v7"}},
      {"before a version, across seconds", id, version("v5"), 3, 7, {"v2", "v4", "v3"}},
      {"before a version stored earlier than one dated before it",
       id,
       version("v3"),
       2,
       7,
       {"v2", "v4"}},
      {"the last page, short", id, version("v4"), 3, 7, {"v1", "v2"}},
      {"the last page, exactly full", id, version("v4"), 2, 7, {"v1", "v2"}},
      {"a cursor at the start", id, version("v1"), 3, 7, {}},
      {"a cursor of another song", id, other_version, 3, 7, {}},
      {"a cursor that names no version", id, std::numeric_limits<std::int64_t>::max(), 3, 7, {}},
      {"a song without versions", 4242, nullptr, 3, 0, {}},
      {"a deleted song", deleted, nullptr, 3, 0, {}},
      {"a deleted song's cursor", deleted, deleted_version, 3, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json args = {{"songId", c.song}, {"limit", c.limit}};
    // beforeId is only sent when the case has one, so the cases without a cursor test its absence
    // rather than a null.
    if (!c.before.is_null()) args["beforeId"] = c.before;
    Json page = ok_json("get_song_history", args);
    EXPECT_EQ(page["total"], c.total);
    EXPECT_EQ(page_codes(page), c.codes);
    // Every entry must belong to the requested song, so a cursor from another song cannot pull in
    // its versions.
    for (const auto& entry : page["entries"]) EXPECT_EQ(entry["song_id"], c.song);
  }
  // The page's entries are the list's own records, byte for byte.
  std::string whole = ok("get_song_history", {{"songId", id}});
  // The newest entry is last in the list, so the text from the last record opening to the end is
  // that entry plus the list's closing bracket.
  std::string newest = whole.substr(whole.rfind(R"({"id":)"));
  newest.pop_back();  // the list's closing bracket
  EXPECT_EQ(ok("get_song_history", {{"songId", id}, {"limit", 1}}),
            R"({"total":7,"entries":[)" + newest + "]}");
}

// Walking back page by page, then reading what came after the first page, gives the whole list
// once: a version stored between two pages neither repeats nor pushes one out.
TEST_F(SongsTest, HistoryPagesWalkedBackGiveEveryVersionOnce) {
  std::int64_t id = create("A", "v1")["id"];
  for (int n = 2; n <= 10; ++n) update(id, {{"code", "v" + std::to_string(n)}, {"title", "A"}});
  auto list_codes = [](const Json& list) {
    std::vector<std::string> out;
    for (const auto& entry : list) out.push_back(entry["code"]);
    return out;
  };
  // Limits below, at and above the version count, including one that divides it exactly; 11
  // exceeds the 10 versions of the first pass.
  for (int limit : {1, 3, 4, 5, 10, 11}) {
    SCOPED_TRACE(limit);
    Json page = ok_json("get_song_history", {{"songId", id}, {"limit", limit}});
    std::vector<std::string> walked = page_codes(page);
    // Remembers the newest id seen before the late version is stored, so the versions the backward
    // walk cannot reach can be fetched afterwards.
    std::int64_t newest_held = page["entries"].back()["id"];
    // Stored between pages: the backward walk must neither repeat it nor lose an older version
    // because of it.
    update(id, {{"code", "late" + std::to_string(limit)}, {"title", "A"}});
    while (!page["entries"].empty()) {
      // The cursor is the oldest entry of the current page and each earlier page is prepended, so
      // walked stays oldest first. The loop ends on the first empty page.
      page = ok_json("get_song_history",
                     {{"songId", id}, {"limit", limit}, {"beforeId", page["entries"][0]["id"]}});
      std::vector<std::string> earlier = page_codes(page);
      walked.insert(walked.begin(), earlier.begin(), earlier.end());
    }
    // Reads from just past the newest held version, which takes in this pass's late version.
    std::vector<std::string> added =
        list_codes(ok_json("get_song_history", {{"songId", id}, {"afterId", newest_held}}));
    walked.insert(walked.end(), added.begin(), added.end());
    EXPECT_EQ(walked, list_codes(ok_json("get_song_history", {{"songId", id}})));
  }
}

// A page costs its own rows, not the song's: each statement the command runs reads down an
// index and sorts nothing (SQLite's own counters, read as each statement finishes).
TEST_F(SongsTest, HistoryPagesReadDownAnIndexWithoutSorting) {
  std::int64_t id = create("A", "v1")["id"];
  // Adds 300 versions. i / 3 is integer division, so three versions share each second and the
  // order must also settle ties within a second.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
      "INSERT INTO song_history (song_id, code, title, created_at) SELECT " +
      std::to_string(id) + ", 'c' || i, 't', 1000 + i / 3 FROM n");
  // Entry 150 of the 301-entry list gives a cursor in the middle, so the second page starts deep
  // in the index.
  std::int64_t middle = ok_json("get_song_history", {{"songId", id}})[150]["id"];
  struct Cost {
    std::string sql;
    int sorts;
    int full_scan_steps;
  };
  std::vector<Cost> costs;
  // A lambda with no captures converts to the C function pointer sqlite3_trace_v2 needs, and the
  // vector travels through the context pointer. With SQLITE_TRACE_PROFILE the third argument is
  // the finished statement, whose sort and full-scan counters are read at that moment.
  auto trace = [](unsigned, void* context, void* statement, void*) -> int {
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    static_cast<std::vector<Cost>*>(context)->push_back(
        {sqlite3_sql(stmt), sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_SORT, 0),
         sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0)});
    return 0;
  };
  auto plan = [&](const std::string& text) {
    std::string out;
    sql_rows("EXPLAIN QUERY PLAN " + text, [&](sqlite3_stmt* row) {
      // Column 3 of EXPLAIN QUERY PLAN is the detail text, where index use shows as USING and an
      // extra sort as a TEMP B-TREE.
      out += reinterpret_cast<const char*>(sqlite3_column_text(row, 3));
      out += "\n";
    });
    return out;
  };
  for (const Json& args : {Json{{"songId", id}, {"limit", 5}},
                           Json{{"songId", id}, {"limit", 5}, {"beforeId", middle}}}) {
    SCOPED_TRACE(args.dump());
    costs.clear();
    // Tracing covers only the command. It is removed before plan runs its EXPLAIN statements,
    // which would otherwise push onto costs while the loop below iterates over it.
    set_trace(SQLITE_TRACE_PROFILE, trace, &costs);
    Json page = ok_json("get_song_history", args);
    set_trace(0, nullptr, nullptr);
    EXPECT_EQ(page["entries"].size(), 5u);
    ASSERT_FALSE(costs.empty());
    for (const Cost& cost : costs) {
      SCOPED_TRACE(cost.sql);
      EXPECT_EQ(cost.sorts, 0);
      EXPECT_EQ(cost.full_scan_steps, 0);
      std::string steps = plan(cost.sql);
      EXPECT_NE(steps.find("USING"), std::string::npos) << steps;
      EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
    }
  }
}

TEST_F(SongsTest, HistoryPageArgumentsOutOfRangeAreRefused) {
  std::int64_t id = create("A", "v1")["id"];
  const std::string limit = "invalid args `limit` for command `get_song_history`: ";
  const std::string before = "invalid args `beforeId` for command `get_song_history`: ";
  const std::string sizes = ", expected a page size from 1 to 500";
  struct Case {
    Json args;
    std::string message;
  };
  // limit must be an integer from 1 to 500. Values outside that range, including ones past i64
  // such as the u64 maximum, and every non-integer type get the same page-size wording. beforeId
  // must be an integer of at least 1. A cursor without a limit, and afterId with a limit, are both
  // refused.
  const Case cases[] = {
      {{{"limit", 0}}, limit + "invalid value: integer `0`" + sizes},
      {{{"limit", -1}}, limit + "invalid value: integer `-1`" + sizes},
      {{{"limit", 501}}, limit + "invalid value: integer `501`" + sizes},
      {{{"limit", std::numeric_limits<std::uint64_t>::max()}},
       limit + "invalid value: integer `18446744073709551615`" + sizes},
      {{{"limit", std::numeric_limits<std::int64_t>::min()}},
       limit + "invalid value: integer `-9223372036854775808`" + sizes},
      {{{"limit", 1e30}}, limit + "invalid type: floating point `1e+30`" + sizes},
      {{{"limit", 2.5}}, limit + "invalid type: floating point `2.5`" + sizes},
      {{{"limit", "10"}}, limit + "invalid type: string \"10\"" + sizes},
      {{{"limit", true}}, limit + "invalid type: boolean `true`" + sizes},
      {{{"limit", 10}, {"beforeId", 0}},
       before + "invalid value: integer `0`, expected a version id (1 or more)"},
      {{{"limit", 10}, {"beforeId", -5}},
       before + "invalid value: integer `-5`, expected a version id (1 or more)"},
      {{{"limit", 10}, {"beforeId", "3"}}, before + "invalid type: string \"3\", expected i64"},
      {{{"limit", 10}, {"beforeId", 1.5}},
       before + "invalid type: floating point `1.5`, expected i64"},
      {{{"beforeId", 3}}, before + "a cursor needs a `limit`"},
      {{{"limit", 10}, {"afterId", 1}},
       "invalid args `afterId` for command `get_song_history`: reads every later version, so it "
       "takes no `limit`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Json args = c.args;
    // songId is added to every case so that only the argument under test is wrong.
    args["songId"] = id;
    EXPECT_EQ(error("get_song_history", args), c.message);
  }
  // Null is an absent argument, as for every optional one.
  EXPECT_EQ(ok_json("get_song_history", {{"songId", id}, {"limit", nullptr}}).size(), 1u);
}

TEST_F(SongsTest, UpdateReturnsTheVersionTime) {
  Json song = create("A", "x");
  std::int64_t id = song["id"];
  Json updated = update(id, {{"code", "y"}, {"title", "A"}});
  Json history = ok_json("get_song_history", {{"songId", id}});
  // The song's updated_at equals the created_at of its newest version, the last in the list.
  EXPECT_EQ(history.back()["created_at"], updated["updated_at"]);
}

TEST_F(SongsTest, ListIsMostRecentlyUpdatedFirst) {
  // Extra keys are ignored, and no songs gives [].
  EXPECT_EQ(ok("get_songs", {{"extra", 1}}), "[]");
  std::int64_t first = create("first", "a")["id"];
  std::int64_t second = create("second", "b")["id"];
  // Timestamps are set by hand so the order comes from updated_at rather than creation: the
  // first-created song must lead.
  sql("UPDATE songs SET updated_at = 10 WHERE id = " + std::to_string(first));
  sql("UPDATE songs SET updated_at = 5 WHERE id = " + std::to_string(second));
  Json songs = ok_json("get_songs");
  ASSERT_EQ(songs.size(), 2u);
  EXPECT_EQ(songs[0]["id"], first);
  EXPECT_EQ(songs[1]["id"], second);
}

TEST_F(SongsTest, MissingSongsAreNoFailureExceptForUpdate) {
  // A missing id is no failure for reads or delete: get_song gives null and the history gives [].
  EXPECT_EQ(ok("get_song", {{"id", 42}}), "null");
  EXPECT_EQ(ok("get_song_history", {{"songId", 42}}), "[]");
  ::testing::internal::CaptureStdout();
  // Delete returns false for a missing song but still writes its log line.
  EXPECT_EQ(ok("delete_song", {{"id", 42}}), "false");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[database] Deleted song with id: 42\n");
  // Only update refuses a missing song, with the text Query returned no rows.
  EXPECT_EQ(error("update_song", {{"id", 42}, {"input", {{"code", "c"}, {"title", "t"}}}}),
            "Query returned no rows");
  // None of these calls stored anything, not even a version from the failed update.
  EXPECT_EQ(rows("songs"), 0);
  EXPECT_EQ(rows("song_history"), 0);
}

TEST_F(SongsTest, DeleteRemovesTheSongAndItsVersions) {
  std::int64_t keep = create("keep", "k")["id"];
  std::int64_t id = create("gone", "g")["id"];
  update(id, {{"code", "g2"}, {"title", "gone"}});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ok("delete_song", {{"id", id}}), "true");
  // The second delete finds nothing and returns false, but the log line is written both times.
  EXPECT_EQ(ok("delete_song", {{"id", id}}), "false");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[database] Deleted song with id: " + std::to_string(id) +
                "\n[database] Deleted song with id: " + std::to_string(id) + "\n");
  EXPECT_EQ(ok("get_song_history", {{"songId", id}}), "[]");
  // The other song's version survives the delete.
  EXPECT_EQ(ok_json("get_song_history", {{"songId", keep}}).size(), 1u);
}

// A failing second statement must not leave the first one's write behind.
TEST_F(SongsTest, FailedWritesLeaveNothingHalfDone) {
  std::int64_t id = create("s", "c")["id"];
  // The trigger lets the songs insert through and aborts the version insert. A song row left
  // behind would mean the two writes were not one transaction.
  sql("CREATE TRIGGER refuse_version BEFORE INSERT ON song_history BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");
  EXPECT_EQ(error("create_song", {{"input", {{"title", "t"}, {"code", "c"}}}}), "refused");
  // Only the song created before the trigger remains.
  EXPECT_EQ(rows("songs"), 1);
  EXPECT_EQ(error("update_song", {{"id", id}, {"input", {{"code", "new"}, {"title", "new"}}}}),
            "refused");
  EXPECT_EQ(ok_json("get_song", {{"id", id}})["code"], "c");
  sql("DROP TRIGGER refuse_version");

  sql("CREATE TRIGGER refuse_delete BEFORE DELETE ON songs BEGIN SELECT RAISE(ABORT, 'kept'); END");
  // Blocking the song's delete must also keep its version.
  EXPECT_EQ(error("delete_song", {{"id", id}}), "kept");
  EXPECT_EQ(ok_json("get_song_history", {{"songId", id}}).size(), 1u);
  sql("DROP TRIGGER refuse_delete");
  // The connection is usable afterwards: no transaction was left open.
  EXPECT_EQ(ok_json("create_song", {{"input", {{"title", "after"}, {"code", "x"}}}})["title"],
            "after");
}

TEST_F(SongsTest, CodeOrInstructionBeyondTheirLimitsIsRefusedAndNothingIsStored) {
  // kMaxSongCodeBytes is 1 MiB, so over is 1048577 bytes, the figure in the refusal.
  const std::string fits(database::kMaxSongCodeBytes, 'x');
  const std::string over = fits + "x";
  const std::string code_refused = "Song code too long: 1048577 bytes (the limit is 1 MiB)";
  EXPECT_EQ(error("create_song", {{"input", {{"title", "Big"}, {"code", over}}}}), code_refused);
  EXPECT_EQ(rows("songs"), 0);
  std::int64_t id = create("Small", "s(\"bd\")")["id"];
  struct Case {
    Json input;
    std::string refused;
  } cases[] = {
      {{{"code", over}, {"title", "Small"}}, code_refused},
      {{{"code", "s(\"hh\")"},
        {"title", "Small"},
        {"instruction", std::string(database::kMaxTranscriptBytes + 1, 'i')}},
       "Transcript too long: 1048577 bytes (the limit is 1 MiB)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error("update_song", {{"id", id}, {"input", c.input}}), c.refused);
    // After each refusal the song still has only its first version and its first code.
    EXPECT_EQ(rows("song_history"), 1);
    EXPECT_EQ(ok_json("get_song", {{"id", id}})["code"], "s(\"bd\")");
  }
  // At the limit the version is kept.
  EXPECT_EQ(update(id, {{"code", fits}, {"title", "Small"}})["code"], fits);
  // Code of exactly the limit is stored as a second version.
  EXPECT_EQ(rows("song_history"), 2);
}

TEST_F(SongsTest, TitleExplanationOrChangeMarksBeyondTheirLimitsAreRefusedAndNothingIsStored) {
  const std::string title_fits(database::kMaxSongTitleBytes, 't');
  const std::string title_refused = "Song title too long: 1025 bytes (the limit is 1 KiB)";
  EXPECT_EQ(error("create_song", {{"input", {{"title", title_fits + "t"}, {"code", "c"}}}}),
            title_refused);
  EXPECT_EQ(rows("songs"), 0);
  EXPECT_EQ(rows("song_history"), 0);

  const std::string code = "s(\"bd\")";  // 7 bytes: change marks may hold 65536 + 56
  // 64 KiB plus 8 bytes per byte of code: 65536 + 8 × 7 = 65592, exactly the limit for this code.
  const std::string marks_fits(64 * 1024 + 8 * code.size(), ' ');
  std::int64_t id = create("Small", code)["id"];
  struct Case {
    Json input;
    std::string refused;
  } cases[] = {
      {{{"code", code}, {"title", title_fits + "t"}}, title_refused},
      // Counted in bytes of UTF-8: 342 three-byte characters are 1026 bytes.
      {{{"code", code},
        {"title",
         [] {
           std::string t;
           for (int i = 0; i < 342; ++i) t += "\xE2\x99\xAA";
           return t;
         }()}},
       "Song title too long: 1026 bytes (the limit is 1 KiB)"},
      {{{"code", code},
        {"title", "Small"},
        {"explanation", std::string(database::kMaxExplanationBytes + 1, 'e')}},
       "Version explanation too long: 65537 bytes (the limit is 64 KiB)"},
      {{{"code", code}, {"title", "Small"}, {"diff_json", marks_fits + " "}},
       "Change marks too long: 65593 bytes (the limit is 65592 bytes for this code: 64 KiB and "
       "8 per byte of code)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error("update_song", {{"id", id}, {"input", c.input}}), c.refused);
    EXPECT_EQ(rows("song_history"), 1);
    auto song = ok_json("get_song", {{"id", id}});
    EXPECT_EQ(song["title"], "Small");
    // updated_at still equal to created_at shows that no refused update touched the song.
    EXPECT_EQ(song["updated_at"], song["created_at"]);
  }
  // At the limits the version is kept, and longer code allows more change marks.
  update(id, {{"code", code},
              {"title", title_fits},
              {"explanation", std::string(database::kMaxExplanationBytes, 'e')},
              {"diff_json", marks_fits}});
  // With 1000 bytes of code the limit is 65536 + 8000 = 73536, so the 65593 bytes refused earlier
  // are now kept.
  const std::string longer_code(1000, 'x');
  update(id, {{"code", longer_code}, {"title", "Small"}, {"diff_json", marks_fits + " "}});
  auto history = ok_json("get_song_history", {{"songId", id}});
  ASSERT_EQ(history.size(), 3u);
  // history[1] is the version stored at every limit at once.
  EXPECT_EQ(history[1]["title"], title_fits);
  EXPECT_EQ(history[2]["diff_json"].get<std::string>().size(), marks_fits.size() + 1);
}

// Rows written before the limits existed are read as they are, not refused.
TEST_F(SongsTest, RowsStoredBeyondTheLimitsStillRead) {
  // Four times the title limit and twice the explanation limit, inserted by SQL directly so the
  // commands' checks never see them.
  const std::string long_title(database::kMaxSongTitleBytes * 4, 't');
  const std::string long_text(database::kMaxExplanationBytes * 2, 'e');
  // On the fresh table this song gets id 1, which the history row and the reads below use.
  sql("INSERT INTO songs (title, code, created_at, updated_at) VALUES ('" + long_title +
      "', 'c', 1, 1)");
  sql("INSERT INTO song_history (song_id, code, instruction, explanation, title, created_at, "
      "diff_json) VALUES (1, 'c', NULL, '" +
      long_text + "', '" + long_title + "', 1, '" + long_text + "')");
  EXPECT_EQ(ok_json("get_songs", Json::object())[0]["title"], long_title);
  EXPECT_EQ(ok_json("get_song", {{"id", 1}})["title"], long_title);
  auto history = ok_json("get_song_history", {{"songId", 1}});
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["explanation"], long_text);
  EXPECT_EQ(history[0]["diff_json"], long_text);
}

TEST_F(SongsTest, BadArgumentsAndStoredTypes) {
  struct Case {
    const char* command;
    Json args;
    const char* message;
  } cases[] = {
      {"get_song", Json::object(),
       "invalid args `id` for command `get_song`: command get_song missing required key id"},
      {"get_song",
       {{"id", "1"}},
       "invalid args `id` for command `get_song`: invalid type: string \"1\", expected i64"},
      {"create_song",
       {{"input", {{"code", "c"}}}},
       "invalid args `input` for command `create_song`: missing field `title`"},
      {"update_song",
       {{"id", 1.5}, {"input", 1}},
       "invalid args `id` for command `update_song`: invalid type: floating point `1.5`, expected "
       "i64"},
      {"update_song",
       {{"id", 1}, {"input", {"c", "t"}}},
       "invalid args `input` for command `update_song`: invalid length 2, expected struct "
       "UpdateSongInput with 5 "
       "elements"},
      {"get_song_history",
       {{"song_id", 1}},
       "invalid args `songId` for command `get_song_history`: command get_song_history missing "
       "required key songId"},
  };
  // Each refusal names the argument, then the command, then the reader's own text. songId is
  // looked up by that exact name, so song_id counts as missing.
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.message);
  EXPECT_EQ(rows("songs"), 0);

  std::int64_t id = create("t", "c")["id"];
  sql("INSERT INTO songs (title, code, created_at, updated_at) VALUES ('x', 'y', 1, 1)");
  // Stores a blob literal in code. The whole get_songs call then fails, naming the column's index
  // and name.
  sql("UPDATE songs SET code = X'41' WHERE title = 'x'");
  EXPECT_EQ(error("get_songs"), "Invalid column type Blob at index: 2, name: code");
  // instruction is column 3 of a history row, as the message states.
  sql("UPDATE song_history SET instruction = X'35' WHERE song_id = " + std::to_string(id));
  EXPECT_EQ(error("get_song_history", {{"songId", id}}),
            "Invalid column type Blob at index: 3, name: instruction");
}

TEST_F(SongsTest, StoredBytesThatAreNotUtf8ReadAsReplacementCharacters) {
  std::int64_t id = create("kept", "s(\"bd\")")["id"];
  // Casting the blob to TEXT stores bytes that are not valid UTF-8, which the read must still turn
  // into parseable JSON.
  sql("UPDATE songs SET title = CAST(X'54C3FF21' AS TEXT) WHERE id = " + std::to_string(id));
  sql("UPDATE song_history SET explanation = CAST(X'C0AF' AS TEXT) WHERE song_id = " +
      std::to_string(id));
  Json songs = Json::parse(ok("get_songs"));  // refuses text that is not UTF-8
  ASSERT_EQ(songs.size(), 1u);
  // The expected title has U+FFFD where the stored bytes were not UTF-8, and the untouched code
  // column reads back unchanged.
  EXPECT_EQ(songs[0]["title"], "T\uFFFD\uFFFD!");
  EXPECT_EQ(songs[0]["code"], "s(\"bd\")");
  Json history = Json::parse(ok("get_song_history", {{"songId", id}}));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["explanation"], "\uFFFD\uFFFD");
}

}  // namespace
}  // namespace pelmor::testing
