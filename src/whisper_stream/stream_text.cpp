/*
 * Text helpers for the live tool's output lines. They strip terminal colour codes, keep only what
 * follows the last carriage return and remove the non-speech tags. They also merge each new line
 * into the accumulated text and take the last words of that text.
 */
#include "whisper_stream/stream_text.hpp"

#include <vector>

#include "foundation/unicode_text.hpp"
#include "whisper/speech_markers.hpp"

namespace pelmor::whisper_stream {

namespace {

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// Removes sequences of ESC, "[", digits or semicolons, then one letter; an ESC that does not start
// a complete sequence stays as text. Example: "\x1b[2Khi" becomes "hi".
std::string strip_ansi_codes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) ++j;
      if (j < text.size() && is_ascii_letter(text[j])) {
        i = j + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// The same tags as a recording's transcript loses: the live text shows only what was said.
std::string clean_transcription_text(std::string_view text) {
  return whisper::remove_non_speech_markers(text);
}

// Joins the new line onto the old text after dropping the longest start of the line, up to 50
// bytes, that the old text already ends with; with no overlap the two are joined by a blank.
// Example: "the cat sat" and "sat on" give "the cat sat on".
std::string merge_stream_text(std::string_view accumulated, std::string_view new_line) {
  if (new_line.empty()) return std::string(accumulated);
  if (accumulated.empty()) return std::string(new_line);
  // A line that the text already ends with in full adds nothing.
  if (accumulated.ends_with(new_line)) return std::string(accumulated);
  std::size_t longest = std::min<std::size_t>(50, new_line.size());
  for (std::size_t k = longest; k >= 1; --k) {
    // A cut whose next byte is a UTF-8 continuation byte would split a character, so it is
    // skipped.
    if (k < new_line.size() && (static_cast<unsigned char>(new_line[k]) & 0xC0) == 0x80) continue;
    if (accumulated.ends_with(new_line.substr(0, k))) {
      return std::string(accumulated) + std::string(new_line.substr(k));
    }
  }
  return std::string(accumulated) + " " + std::string(new_line);
}

std::string last_words(std::string_view text, std::size_t n) {
  auto all = foundation::split_at_white_space(text);
  // With n or fewer words, all of them are kept.
  std::size_t first = all.size() > n ? all.size() - n : 0;
  std::string out;
  for (std::size_t i = first; i < all.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += all[i];
  }
  return out;
}

std::string_view visible_line(std::string_view line) {
  std::size_t cr = line.rfind('\r');
  // A line without a carriage return is returned unchanged.
  return cr == std::string_view::npos ? line : line.substr(cr + 1);
}

}  // namespace pelmor::whisper_stream
