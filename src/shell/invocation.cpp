/*
 * Builds the argument-error text and runs command bodies so that an exception thrown by a body
 * becomes a logged failure reply rather than escaping to the caller.
 */
#include "shell/invocation.hpp"

#include <exception>
#include <string>

#include "foundation/log_line.hpp"

namespace pelmor::shell {

std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += detail;
  return out;
}

void guard_call(std::string_view name, const Responder& respond,
                const std::function<void()>& work) {
  std::string what;
  try {
    work();
    return;
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
    what = "unknown error";
  }
  std::string text = std::string(name) + " failed: " + what;
  foundation::log_line(text);
  // With an empty responder the failure is only logged.
  if (respond) respond(fail(std::move(text)));
}

void answer_call(Invocation& call, const std::function<Reply()>& body) {
  std::string name = call.command;
  Responder respond = call.respond;
  // If body() throws, respond has not yet been called, and guard_call answers with the "<name>
  // failed" text instead.
  guard_call(name, respond, [&] { respond(body()); });
}

}  // namespace pelmor::shell
