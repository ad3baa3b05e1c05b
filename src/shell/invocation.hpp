#pragma once
// One call from the page: the command name, its argument object and the means to answer it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"
#include "foundation/result.hpp"

namespace pelmor::shell {

class AppHandle;

// A reply is JSON text, so records keep their key order on the way to the page.
using Reply = Result<std::string>;
using Responder = std::function<void(Reply)>;

struct Invocation {
  std::string command;
  foundation::Json args = foundation::Json::object();
  std::string window_label;  // the window whose page made the call
  Responder respond;         // called exactly once
  // When the call arrived: a body's time limits count from here, not from when it got a turn.
  std::chrono::steady_clock::time_point made = std::chrono::steady_clock::now();
  std::uint64_t page = 0;  // the number of the calling page's document in its window
};

// Runs work, which answers the call itself. Should it throw, the call is answered with
// "<name> failed: <what>" and the failure logged, so a faulty body never ends the process. A call
// that work had already answered is not answered again when the responder guards against that.
void guard_call(std::string_view name, const Responder& respond, const std::function<void()>& work);
// Runs a command body and answers its call with the body's reply, guarded as above.
void answer_call(Invocation& call, const std::function<Reply()>& body);

// Reads one JSON value into T, or gives the reader's message.
template <class T>
using Reader = Result<T> (*)(const foundation::Json&);

// "invalid args `KEY` for command `NAME`: DETAIL"
std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail);

// A required argument: missing gives "command NAME missing required key KEY" as the detail;
// null reaches the reader like any other value.
template <class T>
Result<T> required_arg(const Invocation& call, std::string_view key, Reader<T> read) {
  const foundation::Json* value = nullptr;
  if (call.args.is_object()) {
    auto it = call.args.find(std::string(key));
    if (it != call.args.end()) value = &*it;
  }
  if (!value) {
    return fail(
        invalid_args(call.command, key,
                     "command " + call.command + " missing required key " + std::string(key)));
  }
  auto decoded = read(*value);
  if (!decoded) return fail(invalid_args(call.command, key, decoded.error()));
  return std::move(*decoded);
}

// An optional argument: absent or null is no value.
template <class T>
Result<std::optional<T>> optional_arg(const Invocation& call, std::string_view key,
                                      Reader<T> read) {
  if (!call.args.is_object()) return std::optional<T>{};
  auto it = call.args.find(std::string(key));
  if (it == call.args.end() || it->is_null()) return std::optional<T>{};
  auto decoded = read(*it);
  if (!decoded) return fail(invalid_args(call.command, key, decoded.error()));
  return std::optional<T>(std::move(*decoded));
}

// Common reply texts.
inline Reply reply_null() {
  return std::string("null");
}
inline Reply reply_bool(bool value) {
  return std::string(value ? "true" : "false");
}
inline Reply reply_text(std::string_view text) {
  return foundation::json_string(text);
}

}  // namespace pelmor::shell
