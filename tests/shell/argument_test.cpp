/*
 * Tests the JSON value readers and the argument helpers built on them. describe_found names a
 * value's kind and text the way error messages show it. The typed readers refuse a value of
 * another kind with "invalid type" and an out-of-range value with "invalid value". format_double
 * prints numbers without the locale and writes non-finite ones as null. required_arg and
 * optional_arg put the argument and command name in front of a reader's error. check_json_depth
 * refuses text nested beyond kMaxJsonDepth while skipping brackets inside strings.
 */
#include <gtest/gtest.h>

#include "foundation/json_value.hpp"
#include "shell/invocation.hpp"

using pelmor::foundation::Json;
using pelmor::shell::Invocation;
namespace shell = pelmor::shell;
namespace foundation = pelmor::foundation;

namespace {

struct FoundCase {
  const char* json;
  const char* described;
};

// Numbers keep the text of their kind: -5 and the largest unsigned 64-bit value are integers,
// while 1.5 and 0.1 are floating point. Strings are shown with their escapes, and arrays and
// objects are named only as sequence and map.
TEST(JsonValue, DescribesWhatWasFound) {
  const FoundCase cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"-5", "integer `-5`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"0.1", "floating point `0.1`"},
      {"\"a\\\"b\\n\"", "string \"a\\\"b\\n\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(foundation::describe_found(Json::parse(c.json)), c.described) << c.json;
}

struct ReadCase {
  const char* json;
  const char* error;  // empty when the value is taken
};

// Each width accepts both of its limits and refuses one past either end. A floating-point number
// is refused even when it is whole: "1.0" is described as floating point `1`, and "1e3" as `1000`.
TEST(JsonValue, IntegerWidths) {
  const ReadCase i32_cases[] = {
      {"2147483647", ""},
      {"-2147483648", ""},
      {"2147483648", "invalid value: integer `2147483648`, expected i32"},
      {"-2147483649", "invalid value: integer `-2147483649`, expected i32"},
      {"1.0", "invalid type: floating point `1`, expected i32"},
      {"\"1\"", "invalid type: string \"1\", expected i32"},
  };
  for (const auto& c : i32_cases) {
    auto r = foundation::read_i32(Json::parse(c.json));
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.json;
  }
  const ReadCase i64_cases[] = {
      {"9223372036854775807", ""},
      {"-9223372036854775808", ""},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"1e3", "invalid type: floating point `1000`, expected i64"},
      {"null", "invalid type: null, expected i64"},
  };
  for (const auto& c : i64_cases) {
    auto r = foundation::read_i64(Json::parse(c.json));
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.json;
  }
}

TEST(JsonValue, BooleansAreNotNumbers) {
  EXPECT_EQ(foundation::read_bool(Json::parse("1")).error(),
            "invalid type: integer `1`, expected a boolean");
  EXPECT_TRUE(*foundation::read_bool(Json::parse("true")));
}

// Each element must lie in 0..255. A JSON string is not taken as bytes.
TEST(JsonValue, Bytes) {
  EXPECT_EQ(*foundation::read_bytes(Json::parse("[0,255,7]")),
            (std::vector<std::uint8_t>{0, 255, 7}));
  EXPECT_EQ(foundation::read_bytes(Json::parse("[256]")).error(),
            "invalid value: integer `256`, expected u8");
  EXPECT_EQ(foundation::read_bytes(Json::parse("[-1]")).error(),
            "invalid value: integer `-1`, expected u8");
  EXPECT_EQ(foundation::read_bytes(Json::parse("\"ab\"")).error(),
            "invalid type: string \"ab\", expected a sequence");
}

// 0.1 prints as "0.1" rather than a long decimal expansion, and 3.0 prints as "3". Infinity and
// NaN become "null", since JSON has no text for them.
TEST(JsonValue, DoublesWithoutLocale) {
  EXPECT_EQ(foundation::format_double(0.1), "0.1");
  EXPECT_EQ(foundation::format_double(3.0), "3");
  EXPECT_EQ(foundation::format_double(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(foundation::format_double(std::nan("")), "null");
}

// Builds a get_song call from the given arguments text, with the window label "main".
Invocation make_call(const char* args) {
  return Invocation{"get_song", Json::parse(args), "main", {}};
}

// required_arg treats a present null as the wrong type, while optional_arg reads null the same as
// an absent key. A key that was not asked for, such as "extra", is ignored.
TEST(Arguments, RequiredOptionalAndErrors) {
  auto missing = shell::required_arg(make_call("{}"), "id", foundation::read_i64);
  EXPECT_EQ(missing.error(),
            "invalid args `id` for command `get_song`: command get_song missing required key id");
  auto wrong = shell::required_arg(make_call(R"({"id":"x"})"), "id", foundation::read_i64);
  EXPECT_EQ(wrong.error(),
            "invalid args `id` for command `get_song`: invalid type: string \"x\", expected i64");
  auto null_required = shell::required_arg(make_call(R"({"id":null})"), "id", foundation::read_i64);
  EXPECT_EQ(null_required.error(),
            "invalid args `id` for command `get_song`: invalid type: null, expected i64");
  EXPECT_EQ(*shell::required_arg(make_call(R"({"id":7,"extra":1})"), "id", foundation::read_i64),
            7);

  EXPECT_FALSE(shell::optional_arg(make_call(R"({"limit":null})"), "limit", foundation::read_i32)
                   ->has_value());
  EXPECT_FALSE(shell::optional_arg(make_call("{}"), "limit", foundation::read_i32)->has_value());
  EXPECT_EQ(**shell::optional_arg(make_call(R"({"limit":3})"), "limit", foundation::read_i32), 3);
  EXPECT_EQ(
      shell::optional_arg(make_call(R"({"limit":true})"), "limit", foundation::read_i32).error(),
      "invalid args `limit` for command `get_song`: invalid type: boolean `true`, expected i32");
}

// Argument keys are compared exactly, so "ID" does not stand for "id".
TEST(Arguments, KeysAreExact) {
  auto r = shell::required_arg(make_call(R"({"ID":7})"), "id", foundation::read_i64);
  EXPECT_FALSE(r.has_value());
}

}  // namespace

namespace pelmor::shell {

using foundation::check_json_depth;
using foundation::kMaxJsonDepth;

namespace {

// Opens depth levels that alternate between arrays on even levels and objects with key "k" on odd
// levels, places inner, then closes them in reverse order. For example, depth 3 gives [{"k":[0]}].
std::string nested_text(std::size_t depth, std::string_view inner = "0") {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += i % 2 ? "{\"k\":" : "[";
  out += inner;
  for (std::size_t i = depth; i-- > 0;) out += i % 2 ? "}" : "]";
  return out;
}

// Only nesting is measured, so empty text passes even though it is not a JSON value. The limit
// itself is allowed; one level more is refused with a fixed message.
TEST(JsonDepth, RefusesOnlyTextsNestedBeyondTheLimit) {
  const std::string refused = "JSON nested deeper than 512 levels";
  struct Case {
    std::string text;
    bool accepted;
  };
  // In "\"\\\\\"", the string holds an escaped backslash, so the next quote ends the string and
  // the nesting after it counts. The stray closers do not lower the depth below zero, so nesting
  // 512 deep afterwards is still allowed, not more. The last case puts 2000 siblings, each 511
  // levels deep, inside one array for a total depth of 512; siblings do not add up.
  const Case cases[] = {
      {"", true},
      {"1", true},
      {nested_text(kMaxJsonDepth), true},
      {nested_text(kMaxJsonDepth + 1), false},
      {nested_text(200000), false},
      // Brackets inside strings are text, escaped quotes included.
      {"[\"" + std::string(5000, '[') + "\"]", true},
      {"[\"\\\"" + std::string(5000, '{') + "\"]", true},
      {"\"\\\\\"" + nested_text(kMaxJsonDepth + 1), false},
      // Siblings do not add up, and stray closers do not earn credit.
      {"[" + std::string(3000, ']') + nested_text(kMaxJsonDepth), true},
      {[] {
         std::string s = "[";
         for (int i = 0; i < 2000; ++i) s += nested_text(kMaxJsonDepth - 1) + ",";
         return s + "0]";
       }(),
       true},
  };
  for (const auto& c : cases) {
    auto checked = check_json_depth(c.text);
    // Only the first 40 characters are printed, because some texts are hundreds of thousands of
    // characters long.
    EXPECT_EQ(checked.has_value(), c.accepted) << c.text.substr(0, 40);
    if (!c.accepted && !checked) {
      EXPECT_EQ(checked.error(), refused);
    }
  }
}

}  // namespace
}  // namespace pelmor::shell
