#pragma once
// The one threading rule of the backend: GTK is touched only on the main thread.
#include <functional>
#include <future>
#include <type_traits>

namespace pelmor::shell::gtk {

void mark_main_thread();
bool on_main_thread();
// Queues work for the main loop; returns at once.
void post_to_main(std::function<void()> work);

// Runs work on the main thread and waits for its result (directly when already there).
template <class F>
auto run_on_main_sync(F work) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return work();
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
  auto result = task->get_future();
  post_to_main([task] { (*task)(); });
  return result.get();
}

}  // namespace pelmor::shell::gtk
