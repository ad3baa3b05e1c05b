#include "shell/gtk/main_thread.hpp"

#include <glib.h>

#include <thread>

namespace pelmor::shell::gtk {

namespace {
std::thread::id main_id;
}

void mark_main_thread() {
  main_id = std::this_thread::get_id();
}
bool on_main_thread() {
  return std::this_thread::get_id() == main_id;
}

void post_to_main(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace pelmor::shell::gtk
