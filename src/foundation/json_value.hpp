#pragma once
// The vocabulary in which every argument and record reader reports a value it cannot take.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.hpp"

namespace pelmor::foundation {

// Argument objects are maps ordered by key that hold each key once.
using Json = nlohmann::json;

// "null", "boolean `true`", "integer `-5`", "floating point `1.5`", "string \"a\"",
// "sequence", "map".
std::string describe_found(const Json& value);
// "invalid type: <found>, expected <expected>"
std::string type_message(const Json& found, std::string_view expected);
// "invalid value: <found>, expected <expected>"
std::string value_message(const Json& found, std::string_view expected);

Result<std::string> read_text(const Json& value);                 // expects "a string"
Result<std::int64_t> read_i64(const Json& value);                 // expects "i64"
Result<std::int32_t> read_i32(const Json& value);                 // expects "i32"
Result<double> read_f64(const Json& value);                       // expects "f64"
Result<bool> read_bool(const Json& value);                        // expects "a boolean"
Result<std::vector<std::uint8_t>> read_bytes(const Json& value);  // a sequence of "u8"

// Every JSON text the program reads from a page, a file or the network is refused when it nests
// deeper than this: values are later written out and compared by recursive routines, so depth
// must stay far below what a thread's stack holds.
inline constexpr std::size_t kMaxJsonDepth = 512;
// "JSON nested deeper than 512 levels" when the text's arrays and objects nest deeper than the
// limit; strings are skipped, so brackets inside them do not count. Checks nothing else.
Status check_json_depth(std::string_view text);

// JSON text writers that never depend on the process locale.
std::string format_double(double value);  // shortest round-trip form; "null" when not finite
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);
// The length of json_string(text), found without writing it.
std::size_t json_string_size(std::string_view text);
// A JSON array of texts, written once into room sized for it.
std::string json_string_array(const std::vector<std::string>& texts);

// Appends one flat object, keys in call order, and closes it when the writer goes. Compact is
// the reply form; pretty is the file form (two-space indent, no line break after the brace).
class ObjectWriter {
 public:
  enum class Layout { compact, pretty };
  explicit ObjectWriter(std::string& out, Layout layout = Layout::compact);
  ~ObjectWriter();
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  // Starts a member whose value the caller appends itself (an array or a nested object).
  void key(std::string_view name);
  void field(std::string_view name, std::string_view text);
  void field(std::string_view name, const char* text);
  void field(std::string_view name, bool value);
  void field(std::string_view name, std::int32_t value);
  void field(std::string_view name, std::int64_t value);
  void field(std::string_view name, std::uint64_t value);
  void field(std::string_view name, double value);
  // An absent value is written as null.
  template <class T>
  void field(std::string_view name, const std::optional<T>& value) {
    if (value) {
      field(name, *value);
    } else {
      key(name);
      out_ += "null";
    }
  }

 private:
  std::string& out_;
  Layout layout_;
  bool first_ = true;
};

}  // namespace pelmor::foundation
