#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"

namespace pelmor::foundation {
namespace {

// The escaper passes over eight bytes at a time; a byte that needs an escape must be found at
// every position within a word and across the ragged end, and bytes that merely look alike
// (the same low bits, or the high bit set) must pass through untouched.
TEST(JsonString, EscapesExactlyAtEveryPositionOfAWord) {
  struct Case {
    std::string_view byte;
    std::string_view written;
  } cases[] = {
      {"\"", "\\\""},      {"\\", "\\\\"},      {"\b", "\\b"},       {"\f", "\\f"},
      {"\n", "\\n"},       {"\r", "\\r"},       {"\t", "\\t"},       {{"\0", 1}, "\\u0000"},
      {"\x01", "\\u0001"}, {"\x1f", "\\u001f"}, {"\x0b", "\\u000b"}, {" ", " "},
      {"!", "!"},          {"#", "#"},          {"[", "["},          {"]", "]"},
      {"\x7f", "\x7f"},    {"\xa2", "\xa2"},    {"\xdc", "\xdc"},    {"\x9f", "\x9f"},
      {"\xa0", "\xa0"},    {"\x80", "\x80"},    {"\xff", "\xff"},    {"\xc3\xa9", "\xc3\xa9"},
  };
  for (const auto& c : cases) {
    for (std::size_t before = 0; before < 18; ++before) {
      for (std::size_t after : {0, 1, 7, 8, 9}) {
        std::string text = std::string(before, 'a') + std::string(c.byte) + std::string(after, 'z');
        std::string expected = "\"" + std::string(before, 'a') + std::string(c.written) +
                               std::string(after, 'z') + "\"";
        std::string written = json_string(text);
        EXPECT_EQ(written, expected) << "byte " << testing::PrintToString(std::string(c.byte))
                                     << " after " << before << ", " << after << " behind";
        EXPECT_EQ(json_string_size(text), expected.size()) << testing::PrintToString(text);
      }
    }
  }
}

// Hits that come close together, in one word and across two, and a text that is all escapes.
TEST(JsonString, EscapesRunsOfHitsAndMixedTexts) {
  struct Case {
    std::string text;
    std::string written;
  } cases[] = {
      {"", "\"\""},
      {"note(\"c3 e3\").s(\"saw\")\n", R"("note(\"c3 e3\").s(\"saw\")\n")"},
      {"\"\"\"\"\"\"\"\"\"", R"("\"\"\"\"\"\"\"\"\"")"},
      {"a\\b\\c\\d\\e\\f\\g", R"("a\\b\\c\\d\\e\\f\\g")"},
      {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9),
       R"("\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t")"},
      {"1234567\"", R"("1234567\"")"},
      {"12345678\"", R"("12345678\"")"},
      {"\xe4\xb8\x96\xe7\x95\x8c\n\xf0\x9f\x8e\xb9\"",
       "\"\xe4\xb8\x96\xe7\x95\x8c\\n\xf0\x9f\x8e\xb9\\\"\""},
      {"bad \xc3( utf-8 \xed\xa0\x80\t", "\"bad \xc3( utf-8 \xed\xa0\x80\\t\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_string(c.text), c.written) << testing::PrintToString(c.text);
    EXPECT_EQ(json_string_size(c.text), c.written.size()) << testing::PrintToString(c.text);
  }
}

TEST(JsonString, AnArrayOfTextsIsWrittenExactly) {
  struct Case {
    std::vector<std::string> texts;
    std::string_view written;
  } cases[] = {
      {{}, "[]"},
      {{""}, "[\"\"]"},
      {{"1[]", "0\"no\"", "a\nb"}, "[\"1[]\",\"0\\\"no\\\"\",\"a\\nb\"]"},
  };
  for (const auto& c : cases) {
    std::string written = json_string_array(c.texts);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(Json::parse(written).get<std::vector<std::string>>(), c.texts) << written;
  }
}

}  // namespace
}  // namespace pelmor::foundation
