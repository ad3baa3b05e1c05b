#include "whisper_stream/stream_text.hpp"

#include <gtest/gtest.h>

namespace pelmor::whisper_stream {
namespace {

TEST(MergeStreamText, OverlapRules) {
  // The accumulated text ends with the first 60 bytes of this line, and with no shorter start.
  std::string head60 = "Z" + std::string(59, 'x');
  std::string new70 = head60 + std::string(10, 'y');
  struct Case {
    std::string accumulated, line, expected;
  } cases[] = {
      {"hello wor", "world again", "hello world again"},
      {"one two", "two", "one two"},
      {"one two", "three", "one two three"},
      {"abc", "bcX", "abcX"},
      {"", "first", "first"},
      {"kept", "", "kept"},
      // Only overlaps of 50 bytes or fewer are looked for.
      {"start " + head60, new70, "start " + head60 + " " + new70},
      // Length 2 falls inside "é" and is skipped; 1 ("x") matches.
      {"ax", "x\xC3\xA9", "ax\xC3\xA9"},
      {"a\xC3", "\xC3\xA9", "a\xC3 \xC3\xA9"},  // the cut inside the character never joins
  };
  for (const auto& c : cases)
    EXPECT_EQ(merge_stream_text(c.accumulated, c.line), c.expected) << c.line;
}

TEST(CleanTranscriptionText, RemovesTheToolsTagsThenTrims) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"[BLANK_AUDIO]", ""},
      {"  (silence)  ", ""},
      {"(sil[BLANK_AUDIO]ence)", ""},
      {"(music) play (keyboard clicking)(mouse clicking) it", "play it"},
      {"(Music) kept", "kept"},
      {"\xC2\xA0 hi \n", "hi"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_transcription_text(c.in), c.out) << c.in;
}

TEST(StripAnsiCodes, RemovesCsiSequencesOnly) {
  EXPECT_EQ(strip_ansi_codes("\x1b[2K\x1b[0G hello"), " hello");
  EXPECT_EQ(strip_ansi_codes("a\x1b[1;31mred\x1b[0m\x1b[?25l"),
            "ared\x1b[?25l");  // "?" is no CSI digit
  EXPECT_EQ(strip_ansi_codes("tab\there\r\x1b"), "tab\there\r\x1b");
}

TEST(LastWords, KeepsTheLastN) {
  EXPECT_EQ(last_words("a  b\tc d", 3), "b c d");
  EXPECT_EQ(last_words("a b", 3), "a b");
  EXPECT_EQ(last_words("", 3), "");
  EXPECT_EQ(last_words(" \n ", 3), "");
  EXPECT_EQ(last_words("x\xE3\x80\x80y z", 2), "y z");  // ideographic space separates words
}

TEST(VisibleLine, TextAfterTheLastCarriageReturn) {
  std::string pad(100, ' ');
  EXPECT_EQ(
      visible_line("\x1b[2K\r" + pad + "\x1b[2K\r partial\x1b[2K\r" + pad + "\x1b[2K\r refined"),
      " refined");
  EXPECT_EQ(visible_line("no return"), "no return");
  EXPECT_EQ(visible_line("ends\r"), "");
}

}  // namespace
}  // namespace pelmor::whisper_stream
