#pragma once
// The one threading rule of the backend: GTK is touched only on the main thread.
#include <functional>
#include <future>
#include <type_traits>

namespace pelmor::shell::gtk {

void mark_main_thread();
bool on_main_thread();
// Queues work for the main loop; returns at once. Each call is its own main-loop source, so work
// that runs a nested main loop (a modal dialog) holds up nothing else.
void post_to_main(std::function<void()> work);
// Queues short work for the main loop that never runs a nested main loop: replies and events for
// the pages. Such work is run in batches, in the order it was posted, one wake-up of the main loop
// per batch. On the main thread it runs at once, behind what is already queued.
void post_page_work(std::function<void()> work);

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
