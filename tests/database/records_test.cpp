/*
 * Checks the record readers and writers in foundation against exact text. A reader takes a JSON
 * object by field name or an array by position. It gives back either the record or one refusal
 * message, and the tests compare that wording character for character, including which fault is
 * reported when there are several. field_index is checked for exact, case-sensitive matching. The
 * writers are checked for key order, null for absent optionals and non-finite numbers, and
 * escaping. The song history writer must match the general list writer, and json_string_size must
 * match the length json_string actually produces.
 */
#include <gtest/gtest.h>

#include <limits>

#include "database/record_fields.hpp"
#include "database/records.hpp"

namespace pelmor::database {
namespace {

using foundation::Json;

// Builds a TranscriptionRecord object with all fourteen keys present and every optional one null.
// Each refusal case can then change or drop exactly one key while the rest stays valid.
Json full_record() {
  return Json::parse(
      R"({"id":"a","text":"hello","created_at":5,"audio_file_path":null,"audio_duration":null,
    "audio_file_size":null,"audio_sample_rate":null,"audio_channels":null,"model":null,"source":null,
    "language":null,"confidence":null,"tags":null,"is_favorite":false})");
}

// Takes base by value and returns the changed copy, so calls nest, as in with(with(full_record(),
// ...), ...), without touching the caller's object.
Json with(Json base, const std::string& key, Json value) {
  base[key] = std::move(value);
  return base;
}

// Same by-value pattern as with, dropping a key instead, so a required field can be tested as
// absent.
Json without(Json base, const std::string& key) {
  base.erase(key);
  return base;
}

struct RefusalCase {
  const char* name;
  Json value;
  const char* message;
};

// Maps a record name to the matching read_record call and returns either the refusal text or the
// word accepted, so one table can hold cases for four record types. Any name other than the first
// three is read as UpdateSongInput.
std::string refusal_of(const char* name, const Json& value) {
  std::string record(name);
  auto message = [&]() -> std::string {
    if (record == "TranscriptionRecord") {
      auto r = foundation::read_record<TranscriptionRecord>(value);
      return r ? "accepted" : r.error();
    }
    if (record == "TranscriptionUpdate") {
      auto r = foundation::read_record<TranscriptionUpdate>(value);
      return r ? "accepted" : r.error();
    }
    if (record == "CreateSongInput") {
      auto r = foundation::read_record<CreateSongInput>(value);
      return r ? "accepted" : r.error();
    }
    auto r = foundation::read_record<UpdateSongInput>(value);
    return r ? "accepted" : r.error();
  };
  return message();
}

TEST(RecordReaders, RefuseWithTheExactText) {
  // Arrays are read by position: too many elements names no count, and too few names the struct's
  // full element count, 14 for TranscriptionRecord, 5 for UpdateSongInput, 3 for
  // TranscriptionUpdate. Integers are range-checked against the field's width: 2147483648 is one
  // past the i32 maximum, -2147483649 one below its minimum, and 9223372036854775808 one past the
  // i64 maximum. A float with no fraction, such as 2.0, is still refused for an i32.
  const RefusalCase cases[] = {
      {"CreateSongInput", Json::parse(R"({"code":"x"})"), "missing field `title`"},
      {"CreateSongInput", Json::object(), "missing field `title`"},
      {"CreateSongInput", Json::parse(R"({"title":"t"})"), "missing field `code`"},
      {"CreateSongInput", Json::parse(R"(["a","b","c"])"),
       "invalid length 3, expected fewer elements in array"},
      {"CreateSongInput", Json::parse(R"(["a"])"),
       "invalid length 1, expected struct CreateSongInput with 2 elements"},
      {"CreateSongInput", Json("text"),
       "invalid type: string \"text\", expected struct CreateSongInput"},
      {"CreateSongInput", Json(nullptr), "invalid type: null, expected struct CreateSongInput"},
      {"CreateSongInput", Json(3), "invalid type: integer `3`, expected struct CreateSongInput"},
      {"CreateSongInput", Json::parse(R"({"title":null,"code":"x"})"),
       "invalid type: null, expected a string"},
      {"UpdateSongInput", Json::parse(R"(["c","t"])"),
       "invalid length 2, expected struct UpdateSongInput with 5 elements"},
      {"UpdateSongInput", Json::parse(R"({"title":"t"})"), "missing field `code`"},
      {"UpdateSongInput", Json::parse(R"({"code":"c","title":"t","diff_json":7})"),
       "invalid type: integer `7`, expected a string"},
      {"UpdateSongInput", Json(true),
       "invalid type: boolean `true`, expected struct UpdateSongInput"},
      {"TranscriptionUpdate", Json::parse(R"({"is_favorite":1})"),
       "invalid type: integer `1`, expected a boolean"},
      {"TranscriptionUpdate", Json::parse("[null,null]"),
       "invalid length 2, expected struct TranscriptionUpdate with 3 elements"},
      {"TranscriptionUpdate", Json(1.5),
       "invalid type: floating point `1.5`, expected struct TranscriptionUpdate"},
      {"TranscriptionRecord", with(full_record(), "created_at", 1.5),
       "invalid type: floating point `1.5`, expected i64"},
      {"TranscriptionRecord", with(full_record(), "created_at", "5"),
       "invalid type: string \"5\", expected i64"},
      {"TranscriptionRecord", with(full_record(), "created_at", Json::parse("9223372036854775808")),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"TranscriptionRecord", with(full_record(), "audio_sample_rate", 2147483648LL),
       "invalid value: integer `2147483648`, expected i32"},
      {"TranscriptionRecord", with(full_record(), "audio_channels", -2147483649LL),
       "invalid value: integer `-2147483649`, expected i32"},
      {"TranscriptionRecord", with(full_record(), "audio_channels", 2.0),
       "invalid type: floating point `2`, expected i32"},
      {"TranscriptionRecord", with(full_record(), "audio_duration", "1"),
       "invalid type: string \"1\", expected f64"},
      {"TranscriptionRecord", with(full_record(), "is_favorite", 0),
       "invalid type: integer `0`, expected a boolean"},
      {"TranscriptionRecord", without(full_record(), "is_favorite"), "missing field `is_favorite`"},
      {"TranscriptionRecord", with(full_record(), "text", nullptr),
       "invalid type: null, expected a string"},
      {"TranscriptionRecord", with(full_record(), "model", Json::array()),
       "invalid type: sequence, expected a string"},
      {"TranscriptionRecord", with(full_record(), "tags", Json::object()),
       "invalid type: map, expected a string"},
      // The key first in byte order decides: created_at before text.
      {"TranscriptionRecord", with(with(full_record(), "text", 1), "created_at", "x"),
       "invalid type: string \"x\", expected i64"},
      // A faulty present key is reported before a missing required one.
      {"TranscriptionRecord", with(without(full_record(), "id"), "text", 1),
       "invalid type: integer `1`, expected a string"},
      {"TranscriptionRecord", Json::parse(R"(["a","t",1])"),
       "invalid length 3, expected struct TranscriptionRecord with 14 elements"},
  };
  // Adds the case name and the input's dump to any failure, so a failing row can be told apart
  // inside the loop.
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_of(c.name, c.value), c.message) << c.name << " " << c.value.dump();
  }
}

TEST(RecordReaders, AcceptOptionalFieldsAbsentOrNullAndSkipUnknownKeys) {
  // Unknown keys are skipped, not refused. This includes Title, which differs from a known key
  // only in case.
  auto update = foundation::read_record<UpdateSongInput>(
      Json::parse(R"({"code":"c","title":"t","Title":5,"extra":[1]})"));
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(update->code, "c");
  EXPECT_EQ(update->title, "t");
  EXPECT_FALSE(update->instruction || update->explanation || update->diff_json);

  // In array form a null fills an absent optional field's position; here position 3 is
  // explanation.
  auto array =
      foundation::read_record<UpdateSongInput>(Json::parse(R"(["c","t",null,"why",null])"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->code, "c");
  EXPECT_EQ(array->explanation, "why");

  auto create =
      foundation::read_record<CreateSongInput>(Json::parse(R"(["the title","the code"])"));
  ASSERT_TRUE(create);
  EXPECT_EQ(create->title, "the title");
  EXPECT_EQ(create->code, "the code");

  // The integer 3 is accepted for the f64 audio_duration and read as 3.0, while the reverse, 2.0
  // for an i32, is refused in the table above. A negative i32 is kept.
  auto record = foundation::read_record<TranscriptionRecord>(
      with(with(with(full_record(), "audio_duration", 3), "audio_channels", -1), "tags", nullptr));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->audio_duration, 3.0);
  EXPECT_EQ(record->audio_channels, -1);
  EXPECT_FALSE(record->tags);
  EXPECT_EQ(record->text, "hello");

  // TranscriptionUpdate's three fields are all optional, so an empty object is a valid update with
  // every field empty.
  auto empty = foundation::read_record<TranscriptionUpdate>(Json::object());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->text || empty->is_favorite || empty->tags);
}

TEST(RecordReaders, FieldIndexIsExactAndCaseSensitive) {
  // field_index gives a field's position in the description, and for a key with no exact match it
  // gives the field count. That is 14 for TranscriptionRecord, so Id gives 14, and 5 for
  // UpdateSongInput, so diff_json with a trailing space gives 5.
  auto record_index = [](std::string_view key) {
    return foundation::field_index(foundation::description_of<TranscriptionRecord>(), key);
  };
  auto update_index = [](std::string_view key) {
    return foundation::field_index(foundation::description_of<UpdateSongInput>(), key);
  };
  EXPECT_EQ(record_index("id"), 0u);
  EXPECT_EQ(record_index("is_favorite"), 13u);
  EXPECT_EQ(record_index("Id"), 14u);
  EXPECT_EQ(update_index("diff_json"), 4u);
  EXPECT_EQ(update_index("diff_json "), 5u);
}

TEST(RecordWriters, WriteEveryKeyInOrderWithNulls) {
  // Only some optional fields are set; every unset one must still appear, as null, in declaration
  // order.
  TranscriptionRecord r;
  r.id = "i\"d";
  r.text = "line\nnext";
  r.created_at = -7;
  r.audio_duration = 0.1;
  r.audio_sample_rate = 16000;
  // A NaN double is written as null because JSON has no token for it. The infinite total_duration
  // below is written as null the same way.
  r.confidence = std::numeric_limits<double>::quiet_NaN();
  r.is_favorite = true;
  std::string out;
  // The quote in id and the newline in text must come out as the escapes \" and \n.
  foundation::write_record(out, r);
  EXPECT_EQ(
      out,
      R"({"id":"i\"d","text":"line\nnext","created_at":-7,"audio_file_path":null,"audio_duration":0.1,)"
      R"("audio_file_size":null,"audio_sample_rate":16000,"audio_channels":null,"model":null,"source":null,)"
      R"("language":null,"confidence":null,"tags":null,"is_favorite":true})");

  std::string stats;
  foundation::write_record(stats,
                           TranscriptionStats{3, std::numeric_limits<double>::infinity(), 2});
  EXPECT_EQ(stats, R"({"total_words":3,"total_duration":null,"total_count":2})");

  std::string result;
  // A default ExportResult gives success false and null for each of its four optional members.
  foundation::write_record(result, ExportResult{});
  EXPECT_EQ(result, R"({"success":false,"count":null,"cancelled":null,"error":null,"path":null})");

  std::string page;
  // An empty transcriptions vector is written as [] rather than null.
  foundation::write_record(page, TranscriptionPage{12, {}});
  EXPECT_EQ(page, R"({"total":12,"transcriptions":[]})");

  std::string entry;
  foundation::write_record(entry, SongHistoryEntry{1, 2, "c", std::nullopt, "e", "t", 3, "{}"});
  EXPECT_EQ(
      entry,
      R"({"id":1,"song_id":2,"code":"c","instruction":null,"explanation":"e","title":"t","created_at":3,)"
      R"("diff_json":"{}"})");

  // list_to_json writes an empty list as [] and joins records with bare commas.
  EXPECT_EQ(list_to_json(std::vector<Song>{}), "[]");
  EXPECT_EQ(list_to_json(std::vector<Song>{{1, "a", "b", 2, 3}, {4, "c", "d", 5, 6}}),
            R"([{"id":1,"title":"a","code":"b","created_at":2,"updated_at":3},)"
            R"({"id":4,"title":"c","code":"d","created_at":5,"updated_at":6}])");
}

// The long-history writer sizes its buffer from the entries; its text must be exactly what the
// one-record writer gives, and the size it reserves must cover every escape.
TEST(RecordWriters, SongHistoryIsWrittenOnceAndExactly) {
  // Each string needs a different kind of escape: quotes, backslash, the short letter escapes,
  // other control bytes, and characters left as they are. The control-byte string is built with an
  // explicit length of 3 so its embedded NUL is kept.
  struct Size {
    std::string text;
  } sizes[] = {{""},
               {"plain"},
               {"\"quoted\""},
               {"back\\slash"},
               {"\b\f\n\r\t"},
               {std::string("\x01\x1f\0", 3)},
               {"\x7f \u00e9 \u4e16"}};
  // json_string_size must predict the exact length json_string produces, surrounding quotes and
  // every escape included; a smaller figure would under-reserve the history writer's buffer.
  for (const auto& c : sizes)
    EXPECT_EQ(foundation::json_string_size(c.text), foundation::json_string(c.text).size())
        << Json(c.text);

  std::vector<SongHistoryEntry> entries;
  // An empty history gives [], the same as the general list writer.
  EXPECT_EQ(song_history_to_json(entries), "[]");
  // The extreme ids and timestamps check number widths at both ends of i64. The code mixes quotes,
  // a newline, a tab and a control byte, so escapes of several lengths occur in one string.
  entries.push_back({std::numeric_limits<std::int64_t>::min(), -1, "s(\"bd\")\n\t\x01",
                     std::nullopt, std::nullopt, "", std::numeric_limits<std::int64_t>::max(),
                     std::nullopt});
  // Each of the 70000 quotes escapes to two bytes, so this code alone is written as 140002 bytes
  // with its surrounding quotes, about twice its raw size.
  entries.push_back({2, 1, std::string(70000, '"'), "say \"hi\"\n", "explained\\", "t\u00e9",
                     1700000000, R"({"added":[1],"removed":[],"modified":[]})"});
  std::string reply = song_history_to_json(entries);
  // The history writer's reply must equal the general list writer's byte for byte, and must parse
  // back as two entries.
  EXPECT_EQ(reply, list_to_json(entries));
  EXPECT_EQ(Json::parse(reply).size(), 2u);
}

}  // namespace
}  // namespace pelmor::database
