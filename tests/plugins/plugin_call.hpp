#pragma once
// Runs one call of a facility synchronously and gives its reply.
#include <optional>

#include "fake_app.hpp"
#include "shell/plugin.hpp"

namespace pelmor::testing {

inline shell::Reply call_plugin(shell::Plugin& plugin, const shell::AppHandle& app,
                                std::string command,
                                foundation::Json args = foundation::Json::object(),
                                std::uint64_t page = 0) {
  std::optional<shell::Reply> reply;
  shell::Invocation call{std::move(command), std::move(args), "main",
                         [&](shell::Reply r) { reply = std::move(r); }};
  call.page = page;
  plugin.invoke(app, std::move(call));
  if (!reply) return fail("(no reply)");
  return *reply;
}

inline std::string error_of(const shell::Reply& reply) {
  return reply ? "(no error: " + *reply + ")" : reply.error();
}

}  // namespace pelmor::testing

namespace pelmor::shell::plugins {
inline std::string error_of_status(const Status& s) {
  return s ? "(no error)" : s.error();
}
template <class T>
std::string error_of_result(const Result<T>& r) {
  return r ? "(no error)" : r.error();
}
}  // namespace pelmor::shell::plugins
