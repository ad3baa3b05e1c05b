/*
 * Records which thread is the main thread and queues work onto the GLib main loop, either as one
 * idle source per call or through one shared batched queue whose wake-up callback adds an idle
 * source that drains it. mark_main_thread must run on the main thread before on_main_thread or
 * post_page_work answer correctly.
 */
#include "shell/gtk/main_thread.hpp"

#include <glib.h>

#include <thread>

#include "shell/batched_queue.hpp"

namespace pelmor::shell::gtk {

namespace {
// A default-constructed id matches no thread, so on_main_thread is false until mark_main_thread
// runs.
std::thread::id main_id;

BatchedQueue& page_work() {
  static BatchedQueue queue([] {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer) -> gboolean {
          page_work().drain();
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  });
  return queue;
}
}  // namespace

void mark_main_thread() {
  main_id = std::this_thread::get_id();
}
bool on_main_thread() {
  return std::this_thread::get_id() == main_id;
}

void post_to_main(std::function<void()> work) {
  // Boxed on the heap so the idle callback can reach it; GLib's destroy notify deletes it when the
  // source is removed.
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void post_page_work(std::function<void()> work) {
  if (on_main_thread()) {
    page_work().run_now(std::move(work));
  } else {
    page_work().push(std::move(work));
  }
}

}  // namespace pelmor::shell::gtk
