#pragma once
// Runs one call of a facility and waits for its reply (some facilities answer from a thread of
// their own).
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "fake_app.hpp"
#include "shell/plugin.hpp"

namespace pelmor::testing {

inline shell::Reply call_plugin(shell::Plugin& plugin, const shell::AppHandle& app,
                                std::string command,
                                foundation::Json args = foundation::Json::object(),
                                std::uint64_t page = 0) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable came;
    std::optional<shell::Reply> reply;
  };
  auto answer = std::make_shared<Answer>();
  shell::Invocation call{std::move(command), std::move(args), "main", [answer](shell::Reply r) {
                           std::lock_guard lock(answer->mutex);
                           answer->reply = std::move(r);
                           answer->came.notify_all();
                         }};
  call.page = page;
  plugin.invoke(app, std::move(call));
  std::unique_lock lock(answer->mutex);
  // Only a guard against a call that is never answered; every limit under test is shorter.
  if (!answer->came.wait_for(lock, std::chrono::minutes(5),
                             [&] { return answer->reply.has_value(); }))
    return fail("(no reply)");
  return *answer->reply;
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
