#include "lib/window_commands.hpp"

#include "lib/placement.hpp"

namespace pelmor {

Status focus_main_window(const shell::AppHandle& app) {
  auto window = app.get_window("main");
  if (!window) return {};
  // Focus first, then unminimize; the window is not shown.
  PELMOR_CHECK(window->set_focus());
  return window->unminimize();
}

Status create_record_button_window(const shell::AppHandle& app) {
  auto window = app.get_window("record-button");
  if (!window) return {};
  return place_and_show_record_button(*window);
}

void register_window_commands(shell::CommandTable& table) {
  auto as_reply = [](Status done) -> shell::Reply {
    PELMOR_CHECK(done);
    return shell::reply_null();
  };
  table.add("focus_main_window", [as_reply](const shell::AppHandle& app, const shell::Invocation&) {
    return as_reply(focus_main_window(app));
  });
  table.add("create_record_button_window",
            [as_reply](const shell::AppHandle& app, const shell::Invocation&) {
              return as_reply(create_record_button_window(app));
            });
}

}  // namespace pelmor
