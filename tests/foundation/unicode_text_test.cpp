#include "foundation/unicode_text.hpp"

#include <gtest/gtest.h>

namespace pelmor::foundation {
namespace {

TEST(Utf8Lossy, ReplacesEachInvalidSequence) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},  // cut short at the end
      {"\xE2\x82"
       "x",
       "\xEF\xBF\xBD"
       "x"},  // truncated three-byte sequence: one mark
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: not UTF-8
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

// Runs of ASCII are skipped a word at a time, so a sequence is tried at every position of a
// word and at the ragged end.
TEST(IsValidUtf8, FindsAnInvalidSequenceAtEveryPositionOfARun) {
  struct Case {
    std::string sequence;
    bool valid;
  } cases[] = {
      {"\xC3\xA9", true},  {"\xE2\x82\xAC", true},  {"\xF0\x9F\x98\x80", true},
      {"\x80", false},     {"\xFF", false},         {"\xE2\x82", false},
      {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
  };
  for (const auto& c : cases) {
    for (std::size_t at = 0; at <= 17; ++at) {
      for (std::size_t after : {0, 1, 7, 8, 9}) {
        std::string text = std::string(at, 'a') + c.sequence + std::string(after, 'b');
        EXPECT_EQ(is_valid_utf8(text), c.valid) << at << " " << after << " " << c.valid;
      }
    }
  }
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8(std::string(1000, 'x')));
}

// The page counts its strings in UTF-16 units: a character beyond U+FFFF is two of them.
TEST(Utf16Length, CountsUnitsAtEveryPositionOfAnAsciiRun) {
  struct Case {
    std::string sequence;
    std::optional<std::size_t> units;  // of the sequence alone
  } cases[] = {
      {"", 0},          {"\xC3\xA9", 1},     {"\xE2\x82\xAC", 1}, {"\xF0\x9F\x98\x80", 2},
      {"\x80", {}},    {"\xED\xA0\x80", {}}, {"\xF0\x9F\x98", {}},
  };
  for (const auto& c : cases) {
    for (std::size_t at : {0, 1, 7, 8, 9, 16}) {
      std::string text = std::string(at, 'a') + c.sequence + std::string(at % 5, 'b');
      auto want = c.units ? std::optional(*c.units + at + at % 5) : std::nullopt;
      EXPECT_EQ(utf16_length(text), want) << at << " " << c.sequence.size();
    }
  }
}

TEST(Utf8PrefixOfUnits, TakesWholeCharactersOnly) {
  const std::string text = "ab\xC3\xA9\xF0\x9F\x98\x80" + std::string(10, 'x');  // a b é 😀 x...
  struct Case {
    std::size_t units;
    std::optional<std::size_t> bytes;
  } cases[] = {
      {0, 0}, {2, 2}, {3, 4}, {4, {}},  // inside the surrogate pair
      {5, 8}, {13, 16}, {15, 18}, {16, {}},  // beyond the end
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_prefix_of_units(text, c.units), c.bytes) << c.units;
  EXPECT_EQ(utf8_prefix_of_units("a\xFF" "b", 3), std::nullopt);
  // Whatever the units of a text, its prefix of them is the whole text.
  for (std::string sample : {std::string(33, 'q'), text, std::string("\xE2\x82\xAC", 3) + text})
    EXPECT_EQ(utf8_prefix_of_units(sample, *utf16_length(sample)), sample.size());
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_white_space("\n  hello\nworld \t\r\n"), "hello\nworld");
  EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8"),
            "x");  // NBSP, ideographic, line sep.
  EXPECT_EQ(trim_white_space(" \n\t "), "");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"),
            "\xE2\x80\x8Bx");  // zero-width space is not white space
}

}  // namespace
}  // namespace pelmor::foundation
