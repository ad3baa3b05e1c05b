#include "whisper/speech_markers.hpp"

#include "foundation/unicode_text.hpp"

namespace pelmor::whisper {

namespace {

// Longer bracketed runs are no tag the tools print: they are left as text.
constexpr std::size_t kLongestTag = 64;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// One pass over the text: removes each tag that holds no further bracket. Returns whether any
// was removed.
bool remove_innermost_tags(std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool removed = false;
  for (std::size_t i = 0; i < text.size();) {
    char open = text[i];
    char close = open == '[' ? ']' : open == '(' ? ')' : '\0';
    if (close != '\0') {
      std::size_t end = text.find_first_of("[]()\n\r", i + 1);
      if (end != std::string::npos && text[end] == close && end - i - 1 <= kLongestTag) {
        removed = true;
        i = end + 1;
        // "play [BLANK_AUDIO] it" keeps one blank between the words, not two.
        if (!out.empty() && is_blank(out.back()) && i < text.size() && is_blank(text[i])) ++i;
        continue;
      }
    }
    out += text[i++];
  }
  text = std::move(out);
  return removed;
}

}  // namespace

std::string remove_non_speech_markers(std::string_view text) {
  std::string out(text);
  // "(sil[BLANK_AUDIO]ence)" is a tag once its inner one has gone.
  while (remove_innermost_tags(out)) {
  }
  return foundation::trim_white_space(out);
}

}  // namespace pelmor::whisper
