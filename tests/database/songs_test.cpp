#include <gtest/gtest.h>

#include "database/size_limits.hpp"
#include "database/songs.hpp"
#include "db_fixture.hpp"

namespace pelmor::testing {
namespace {

using shell::Json;

class SongsTest : public DatabaseTest {
 protected:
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
  std::string last_output;
};

TEST_F(SongsTest, CreateWritesTheInitialVersion) {
  std::int64_t before = database::unix_now();
  Json song = create("Untitled", "");
  std::int64_t id = song["id"];
  EXPECT_EQ(last_output, "[database] Created song with id: " + std::to_string(id) + "\n");
  EXPECT_EQ(song["title"], "Untitled");
  EXPECT_EQ(song["code"], "");
  EXPECT_EQ(song["created_at"], song["updated_at"]);
  EXPECT_GE(song["created_at"].get<std::int64_t>(), before);
  EXPECT_EQ(ok_json("get_song", {{"id", id}}), song);

  Json history = ok_json("get_song_history", {{"songId", id}});
  ASSERT_EQ(history.size(), 1u);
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
  EXPECT_EQ(error("get_song_history", {{"songId", id}, {"afterId", "1"}}),
            "invalid args `afterId` for command `get_song_history`: invalid type: string \"1\", "
            "expected i64");
}

TEST_F(SongsTest, UpdateReturnsTheVersionTime) {
  Json song = create("A", "x");
  std::int64_t id = song["id"];
  Json updated = update(id, {{"code", "y"}, {"title", "A"}});
  Json history = ok_json("get_song_history", {{"songId", id}});
  EXPECT_EQ(history.back()["created_at"], updated["updated_at"]);
}

TEST_F(SongsTest, ListIsMostRecentlyUpdatedFirst) {
  EXPECT_EQ(ok("get_songs", {{"extra", 1}}), "[]");
  std::int64_t first = create("first", "a")["id"];
  std::int64_t second = create("second", "b")["id"];
  sql("UPDATE songs SET updated_at = 10 WHERE id = " + std::to_string(first));
  sql("UPDATE songs SET updated_at = 5 WHERE id = " + std::to_string(second));
  Json songs = ok_json("get_songs");
  ASSERT_EQ(songs.size(), 2u);
  EXPECT_EQ(songs[0]["id"], first);
  EXPECT_EQ(songs[1]["id"], second);
}

TEST_F(SongsTest, MissingSongsAreNoFailureExceptForUpdate) {
  EXPECT_EQ(ok("get_song", {{"id", 42}}), "null");
  EXPECT_EQ(ok("get_song_history", {{"songId", 42}}), "[]");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ok("delete_song", {{"id", 42}}), "false");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[database] Deleted song with id: 42\n");
  EXPECT_EQ(error("update_song", {{"id", 42}, {"input", {{"code", "c"}, {"title", "t"}}}}),
            "Query returned no rows");
  EXPECT_EQ(rows("songs"), 0);
  EXPECT_EQ(rows("song_history"), 0);
}

TEST_F(SongsTest, DeleteRemovesTheSongAndItsVersions) {
  std::int64_t keep = create("keep", "k")["id"];
  std::int64_t id = create("gone", "g")["id"];
  update(id, {{"code", "g2"}, {"title", "gone"}});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ok("delete_song", {{"id", id}}), "true");
  EXPECT_EQ(ok("delete_song", {{"id", id}}), "false");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[database] Deleted song with id: " + std::to_string(id) +
                "\n[database] Deleted song with id: " + std::to_string(id) + "\n");
  EXPECT_EQ(ok("get_song_history", {{"songId", id}}), "[]");
  EXPECT_EQ(ok_json("get_song_history", {{"songId", keep}}).size(), 1u);
}

// A failing second statement must not leave the first one's write behind.
TEST_F(SongsTest, FailedWritesLeaveNothingHalfDone) {
  std::int64_t id = create("s", "c")["id"];
  sql("CREATE TRIGGER refuse_version BEFORE INSERT ON song_history BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");
  EXPECT_EQ(error("create_song", {{"input", {{"title", "t"}, {"code", "c"}}}}), "refused");
  EXPECT_EQ(rows("songs"), 1);
  EXPECT_EQ(error("update_song", {{"id", id}, {"input", {{"code", "new"}, {"title", "new"}}}}),
            "refused");
  EXPECT_EQ(ok_json("get_song", {{"id", id}})["code"], "c");
  sql("DROP TRIGGER refuse_version");

  sql("CREATE TRIGGER refuse_delete BEFORE DELETE ON songs BEGIN SELECT RAISE(ABORT, 'kept'); END");
  EXPECT_EQ(error("delete_song", {{"id", id}}), "kept");
  EXPECT_EQ(ok_json("get_song_history", {{"songId", id}}).size(), 1u);
  sql("DROP TRIGGER refuse_delete");
  // The connection is usable afterwards: no transaction was left open.
  EXPECT_EQ(ok_json("create_song", {{"input", {{"title", "after"}, {"code", "x"}}}})["title"],
            "after");
}

TEST_F(SongsTest, CodeOrInstructionBeyondTheirLimitsIsRefusedAndNothingIsStored) {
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
    EXPECT_EQ(rows("song_history"), 1);
    EXPECT_EQ(ok_json("get_song", {{"id", id}})["code"], "s(\"bd\")");
  }
  // At the limit the version is kept.
  EXPECT_EQ(update(id, {{"code", fits}, {"title", "Small"}})["code"], fits);
  EXPECT_EQ(rows("song_history"), 2);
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
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.message);
  EXPECT_EQ(rows("songs"), 0);

  std::int64_t id = create("t", "c")["id"];
  sql("INSERT INTO songs (title, code, created_at, updated_at) VALUES ('x', 'y', 1, 1)");
  sql("UPDATE songs SET code = X'41' WHERE title = 'x'");
  EXPECT_EQ(error("get_songs"), "Invalid column type Blob at index: 2, name: code");
  sql("UPDATE song_history SET instruction = X'35' WHERE song_id = " + std::to_string(id));
  EXPECT_EQ(error("get_song_history", {{"songId", id}}),
            "Invalid column type Blob at index: 3, name: instruction");
}

TEST_F(SongsTest, StoredBytesThatAreNotUtf8ReadAsReplacementCharacters) {
  std::int64_t id = create("kept", "s(\"bd\")")["id"];
  sql("UPDATE songs SET title = CAST(X'54C3FF21' AS TEXT) WHERE id = " + std::to_string(id));
  sql("UPDATE song_history SET explanation = CAST(X'C0AF' AS TEXT) WHERE song_id = " +
      std::to_string(id));
  Json songs = Json::parse(ok("get_songs"));  // refuses text that is not UTF-8
  ASSERT_EQ(songs.size(), 1u);
  EXPECT_EQ(songs[0]["title"], "T\uFFFD\uFFFD!");
  EXPECT_EQ(songs[0]["code"], "s(\"bd\")");
  Json history = Json::parse(ok("get_song_history", {{"songId", id}}));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["explanation"], "\uFFFD\uFFFD");
}

}  // namespace
}  // namespace pelmor::testing
