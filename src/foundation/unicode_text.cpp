#include "foundation/unicode_text.hpp"

#include <cstdint>
#include <cstring>

namespace pelmor::foundation {

namespace {

struct Sequence {
  std::size_t length;  // bytes taken: the whole sequence, or the maximal invalid prefix
  bool valid;
};

// Scans the UTF-8 sequence at the start of s; an invalid one stops after its maximal prefix,
// which decoders replace by one U+FFFD.
Sequence scan_sequence(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return {1, true};
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t i = 1;
  if (i < s.size() && b(i) >= lo && b(i) <= hi) {
    ++i;
    while (i < s.size() && i < n && b(i) >= 0x80 && b(i) <= 0xBF) ++i;
  }
  return {i, i == n};
}

// Length of the valid UTF-8 sequence at the start of s, or 0 when it is invalid.
std::size_t valid_sequence(std::string_view s) {
  auto sequence = scan_sequence(s);
  return sequence.valid ? sequence.length : 0;
}

char32_t decode_at(std::string_view s, std::size_t n) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (n == 1) return b(0);
  char32_t c = b(0) & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (b(i) & 0x3F);
  return c;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    auto sequence = scan_sequence(bytes);
    if (sequence.valid) {
      out.append(bytes.substr(0, sequence.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    bytes.remove_prefix(sequence.length);
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  // Runs of ASCII are passed over eight bytes at a time: stored texts are checked by the
  // megabyte in exports and long histories.
  while (!bytes.empty()) {
    std::uint64_t word;
    if (bytes.size() >= 8 &&
        (std::memcpy(&word, bytes.data(), 8), (word & 0x8080808080808080ULL) == 0)) {
      bytes.remove_prefix(8);
      continue;
    }
    std::size_t n = valid_sequence(bytes);
    if (!n) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::optional<std::size_t> utf16_length(std::string_view text) {
  std::size_t units = 0;
  while (!text.empty()) {
    std::uint64_t word;
    if (text.size() >= 8 &&
        (std::memcpy(&word, text.data(), 8), (word & 0x8080808080808080ULL) == 0)) {
      text.remove_prefix(8);
      units += 8;
      continue;
    }
    std::size_t n = valid_sequence(text);
    if (!n) return std::nullopt;
    units += n == 4 ? 2 : 1;
    text.remove_prefix(n);
  }
  return units;
}

std::optional<std::size_t> utf8_prefix_of_units(std::string_view text, std::size_t units) {
  std::size_t at = 0;
  while (units > 0) {
    std::uint64_t word;
    if (units >= 8 && text.size() - at >= 8 &&
        (std::memcpy(&word, text.data() + at, 8), (word & 0x8080808080808080ULL) == 0)) {
      at += 8;
      units -= 8;
      continue;
    }
    if (at == text.size()) return std::nullopt;
    std::size_t n = valid_sequence(text.substr(at));
    std::size_t taken = n == 4 ? 2 : 1;
    if (!n || taken > units) return std::nullopt;
    at += n;
    units -= taken;
  }
  return at;
}

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n = valid_sequence(text.substr(begin));
    if (!n || !is_white_space(decode_at(text.substr(begin), n))) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::string_view last = text.substr(start, end - start);
    std::size_t n = valid_sequence(last);
    if (n != last.size() || !is_white_space(decode_at(last, n))) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::vector<std::string_view> split_at_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = 0;
  std::size_t i = 0;
  auto close_word = [&] {
    if (i > word_start) words.push_back(text.substr(word_start, i - word_start));
  };
  while (i < text.size()) {
    auto sequence = scan_sequence(text.substr(i));
    // Bytes that are not UTF-8 belong to the word around them.
    if (sequence.valid && is_white_space(decode_at(text.substr(i), sequence.length))) {
      close_word();
      i += sequence.length;
      word_start = i;
    } else {
      i += sequence.length;
    }
  }
  close_word();
  return words;
}

}  // namespace pelmor::foundation
