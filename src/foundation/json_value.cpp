/*
 * Checks parsed JSON values against the types a reader expects, builds refusal messages that show
 * the value found, and writes JSON text: escaped strings, shortest-form numbers, string arrays and
 * objects. String escaping scans eight bytes at a time, sizes its output either by the worst case
 * or by an exact count, then writes through a pointer into the string's own storage. ObjectWriter
 * opens the brace when constructed and closes it when destroyed; each key or field call in between
 * adds one member, with the separator chosen by whether it is the first.
 */
#include "foundation/json_value.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace pelmor::foundation {
namespace {

std::string shortest(double value) {
  char buffer[32];
  // Without a precision, to_chars gives the shortest text that reads back as the same double. 32
  // bytes are more than any double's shortest form needs, so the error code is not consulted.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  return std::string(buffer, end);
}

bool needs_escape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
}

// Whether any of eight bytes needs an escape: a byte below 0x20, a quote or a backslash. Exact
// as a yes or no (a borrow only ever marks bytes above a true hit), so runs of code are passed
// over a word at a time and only words with a hit are looked at byte by byte.
bool word_needs_escape(const char* p) {
  // The caller guarantees eight readable bytes at p.
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  auto zero_byte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
  // Subtracting 0x20 from each byte borrows into its high bit only for bytes below 0x20, and & ~w
  // drops bytes whose high bit was already set. For example 0x0A - 0x20 wraps to 0xEA and is
  // marked, while 0x41 - 0x20 = 0x21 is not.
  std::uint64_t control = (w - ones * 0x20) & ~w & highs;
  // XOR with a repeated quote or backslash turns exactly those bytes into zero, and zero_byte
  // marks zero bytes.
  return (control | zero_byte(w ^ (ones * '"')) | zero_byte(w ^ (ones * '\\'))) != 0;
}

// Extra bytes each byte takes when escaped: one for the short forms, five for \u00XX.
constexpr auto kEscapeExtra = [] {
  std::array<unsigned char, 256> extra{};
  for (int c = 0; c < 0x20; ++c) extra[c] = 5;
  for (unsigned char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) extra[c] = 1;
  return extra;
}();

// Each byte counts once, plus its table extra. For example, a"b (three bytes) gives 4.
std::size_t escaped_size(const char* data, std::size_t size) {
  std::size_t total = size;
  std::size_t i = 0;
  while (i < size) {
    if (size - i >= 8 && !word_needs_escape(data + i)) {
      i += 8;
      continue;
    }
    // After a word with a hit, or a tail shorter than eight bytes, up to eight bytes are counted
    // one by one before the word test resumes.
    for (std::size_t end = std::min(size, i + 8); i < end; ++i)
      total += kEscapeExtra[static_cast<unsigned char>(data[i])];
  }
  return total;
}

// Writes exactly the bytes escaped_size counts and returns one past the last. The caller must have
// made that much room.
char* write_escaped(char* p, const char* data, std::size_t size) {
  static constexpr char hex[] = "0123456789abcdef";
  std::size_t i = 0;
  while (i < size) {
    if (size - i >= 8 && !word_needs_escape(data + i)) {
      std::memcpy(p, data + i, 8);
      p += 8;
      i += 8;
      continue;
    }
    for (std::size_t end = std::min(size, i + 8); i < end; ++i) {
      auto c = static_cast<unsigned char>(data[i]);
      if (!needs_escape(c)) {
        *p++ = data[i];
        continue;
      }
      *p++ = '\\';
      switch (c) {
        case '"':
          *p++ = '"';
          break;
        case '\\':
          *p++ = '\\';
          break;
        case '\b':
          *p++ = 'b';
          break;
        case '\f':
          *p++ = 'f';
          break;
        case '\n':
          *p++ = 'n';
          break;
        case '\r':
          *p++ = 'r';
          break;
        case '\t':
          *p++ = 't';
          break;
        default:
          *p++ = 'u';
          *p++ = '0';
          *p++ = '0';
          *p++ = hex[c >> 4];
          *p++ = hex[c & 0xf];
      }
    }
  }
  return p;
}

// Replies carry megabytes of code with a quote or a line break every few bytes: the text is
// written through a pointer into room made once per piece, not appended run by run. A piece's
// worst case (every byte as \u00XX) is assumed while the buffer has room for it; near the end
// of a buffer sized ahead, the piece's exact size is counted instead, so it never regrows.
void append_escaped(std::string& out, std::string_view text) {
  constexpr std::size_t kPiece = 4096;
  while (!text.empty()) {
    std::size_t piece = std::min(text.size(), kPiece);
    std::size_t base = out.size();
    // Worst case of six output bytes per input byte: a full 4096-byte piece asks for 24576.
    std::size_t room = 6 * piece;
    if (base + room > out.capacity()) {
      room = escaped_size(text.data(), piece);
      // Growing to at least twice the capacity keeps repeated pieces from reallocating each time.
      if (base + room > out.capacity()) out.reserve(std::max(base + room, 2 * out.capacity()));
    }
    // The size returned by the callback trims the unused worst-case room, so out ends exactly
    // after the escaped piece. Bytes at or above 0x80 pass through unchanged, so splitting a
    // multi-byte character between pieces does not alter the output.
    out.resize_and_overwrite(base + room, [&](char* buffer, std::size_t) {
      return static_cast<std::size_t>(write_escaped(buffer + base, text.data(), piece) - buffer);
    });
    text.remove_prefix(piece);
  }
}

}  // namespace

std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      // Unsigned values get their own case so that numbers above the int64 maximum print
      // correctly.
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + shortest(value.get<double>()) + "`";
    case Json::value_t::string: {
      std::string out = "string \"";
      append_escaped(out, value.get_ref<const std::string&>());
      return out + "\"";
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      // Any remaining value type is named "bytes".
      return "bytes";
  }
}

std::string type_message(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string value_message(const Json& found, std::string_view expected) {
  return "invalid value: " + describe_found(found) + ", expected " + std::string(expected);
}

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return fail(type_message(value, "a string"));
  return value.get<std::string>();
}

Result<std::int64_t> read_i64(const Json& value) {
  // is_number_integer also holds for unsigned values, so this takes only the signed ones.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    // For example 9223372036854775808 is refused with "invalid value: integer
    // `9223372036854775808`, expected i64". A float gets a type refusal instead.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail(value_message(value, "i64"));
    return static_cast<std::int64_t>(u);
  }
  return fail(type_message(value, "i64"));
}

Result<std::int32_t> read_i32(const Json& value) {
  if (!value.is_number_integer()) return fail(type_message(value, "i32"));
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() >
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return fail(value_message(value, "i32"));
    return static_cast<std::int32_t>(value.get<std::uint64_t>());
  }
  auto v = value.get<std::int64_t>();
  // For example -3000000000 is an integer but outside i32, so it draws a value refusal, not a type
  // refusal.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return fail(value_message(value, "i32"));
  return static_cast<std::int32_t>(v);
}

Result<double> read_f64(const Json& value) {
  // Integers are accepted too and are converted to double.
  if (!value.is_number()) return fail(type_message(value, "f64"));
  return value.get<double>();
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return fail(type_message(value, "a boolean"));
  return value.get<bool>();
}

Result<std::vector<std::uint8_t>> read_bytes(const Json& value) {
  if (!value.is_array()) return fail(type_message(value, "a sequence"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_number_integer()) return fail(type_message(element, "u8"));
    // 256 and -1 draw a value refusal, while 1.5 draws a type refusal naming u8.
    bool in_range = element.is_number_unsigned()
                        ? element.get<std::uint64_t>() <= 255
                        : element.get<std::int64_t>() >= 0 && element.get<std::int64_t>() <= 255;
    if (!in_range) return fail(value_message(element, "u8"));
    bytes.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
  }
  return bytes;
}

// Counts brackets in the raw text before it is parsed, ignoring any inside strings. A backslash
// skips the next character, so an escaped quote does not end the string. Closers with nothing open
// are ignored, and other malformed text is left for the parser to refuse.
Status check_json_depth(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth)
        return fail("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return {};
}

std::string format_double(double value) {
  // NaN and infinities have no JSON number form and are written as null.
  if (!std::isfinite(value)) return "null";
  return shortest(value);
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  append_escaped(out, text);
  out += '"';
}

std::size_t json_string_size(std::string_view text) {
  // Adds two for the surrounding quotes.
  return escaped_size(text.data(), text.size()) + 2;
}

std::string json_string(std::string_view text) {
  std::string out;
  // This is only a lower bound; append_escaped grows the string when escapes need more room.
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

std::string json_string_array(const std::vector<std::string>& texts) {
  // The brackets plus one comma between each pair of strings, then each string's exact quoted
  // size, so the output needs one allocation. For example, ["a","b"] comes to 2 + 1 + 3 + 3 = 9.
  std::size_t size = 2 + (texts.empty() ? 0 : texts.size() - 1);
  for (const auto& text : texts) size += json_string_size(text);
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, texts[i]);
  }
  out += ']';
  return out;
}

ObjectWriter::ObjectWriter(std::string& out, Layout layout) : out_(out), layout_(layout) {
  out_ += '{';
}

// The closing brace is written only when the writer is destroyed, so out is complete only after
// that. An empty pretty object comes out as {\n}.
ObjectWriter::~ObjectWriter() {
  out_ += layout_ == Layout::pretty ? "\n}" : "}";
}

void ObjectWriter::key(std::string_view name) {
  if (layout_ == Layout::pretty) {
    // With the pretty layout each member goes on its own indented line, for example {\n  "a": 1,\n
    // "b": 2\n}.
    out_ += first_ ? "\n  " : ",\n  ";
  } else if (!first_) {
    out_ += ',';
  }
  first_ = false;
  append_json_string(out_, name);
  out_ += layout_ == Layout::pretty ? ": " : ":";
}

void ObjectWriter::field(std::string_view name, std::string_view text) {
  key(name);
  append_json_string(out_, text);
}

void ObjectWriter::field(std::string_view name, const char* text) {
  field(name, std::string_view(text));
}

void ObjectWriter::field(std::string_view name, bool value) {
  key(name);
  out_ += value ? "true" : "false";
}

void ObjectWriter::field(std::string_view name, std::int32_t value) {
  // Widened so that both integer widths share one writer.
  field(name, static_cast<std::int64_t>(value));
}

void ObjectWriter::field(std::string_view name, std::int64_t value) {
  key(name);
  out_ += std::to_string(value);
}

void ObjectWriter::field(std::string_view name, std::uint64_t value) {
  key(name);
  out_ += std::to_string(value);
}

void ObjectWriter::field(std::string_view name, double value) {
  key(name);
  out_ += format_double(value);
}

}  // namespace pelmor::foundation
