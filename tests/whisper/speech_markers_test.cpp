/*
 * Checks remove_non_speech_markers against a table of inputs. Bracketed or parenthesised tags
 * vanish, even when nested or repeated, and the words around them stay with their line breaks.
 * Text that is unclosed, mismatched or split over lines comes back unchanged.
 */
#include "whisper/speech_markers.hpp"

#include <gtest/gtest.h>

namespace pelmor::whisper {
namespace {

TEST(RemoveNonSpeechMarkers, TagsOfTheToolsKindGoWordsStay) {
  // With 65 characters inside the parentheses the run counts as no tag and must come back
  // unchanged.
  std::string long_run = "(" + std::string(65, 'x') + ")";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"[BLANK_AUDIO]", ""},
      {" [BLANK_AUDIO]\n[BLANK_AUDIO] ", ""},
      {"[ Silence ]", ""},
      {"(upbeat music)", ""},
      {"[MUSIC] (Music) [typing]", ""},
      {"(sil[BLANK_AUDIO]ence)", ""},
      {"play [BLANK_AUDIO] it", "play it"},
      {"play\n[BLANK_AUDIO]\nit", "play\n\nit"},
      {"drums (laughs), louder", "drums , louder"},
      {"Make it loud", "Make it loud"},
      // No tag: unclosed, mismatched, across lines, or longer than the tools print.
      {"a (b", "a (b"},
      {"a [b) c", "a [b) c"},
      {"(one\ntwo)", "(one\ntwo)"},
      {long_run, long_run},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(remove_non_speech_markers(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace pelmor::whisper
