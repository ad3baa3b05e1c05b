#include "shell/quit_hooks.hpp"

#include <mutex>
#include <vector>

#include "foundation/child_process.hpp"

namespace pelmor::shell {

using foundation::allow_children_again_for_tests;
using foundation::stop_all_children;

namespace {

std::mutex hooks_mutex;
// Held while the hooks run: a second caller (a signal while a restart quits) must not end the
// process before the first one's hooks have stopped everything.
std::mutex running_mutex;
struct Hook {
  const void* key;  // null for a hook added without one
  std::function<void()> run;
};
std::vector<Hook>& hooks() {
  static std::vector<Hook> list;
  return list;
}
bool hooks_ran = false;

}  // namespace

void add_quit_hook(std::function<void()> hook) {
  std::lock_guard lock(hooks_mutex);
  hooks().push_back({nullptr, std::move(hook)});
}

void add_quit_hook_once(const void* key, std::function<void()> hook) {
  std::lock_guard lock(hooks_mutex);
  for (const Hook& held : hooks())
    if (held.key == key) return;
  hooks().push_back({key, std::move(hook)});
}

void run_quit_hooks() {
  std::lock_guard running(running_mutex);
  std::vector<Hook> to_run;
  {
    std::lock_guard lock(hooks_mutex);
    if (hooks_ran) return;
    hooks_ran = true;
    to_run.swap(hooks());
  }
  // Children first: from here on none starts, and a running tool ends before the modules' own
  // hooks wait for what they started.
  stop_all_children();
  for (auto& hook : to_run) hook.run();
}

void reset_quit_for_tests() {
  std::lock_guard running(running_mutex);
  std::lock_guard lock(hooks_mutex);
  hooks_ran = false;
  hooks().clear();
  allow_children_again_for_tests();
}

}  // namespace pelmor::shell
