#include "tray/tray.hpp"

#include "shell/quit_hooks.hpp"

namespace pelmor::tray {

namespace {

// Failures are ignored: the tray has nobody to report them to.
void show_main_window(const shell::AppHandle& app) {
  auto window = app.get_window("main");
  if (!window) return;
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace

Result<shell::TrayId> create_tray(const shell::AppHandle& app) {
  shell::TrayIconSpec spec;
  spec.icon = app.default_window_icon();
  spec.tooltip = "Pelmor";
  spec.menu = {{"show", "Show", true}, {"quit", "Quit", true}};
  spec.menu_on_left_click = false;
  spec.on_menu = handle_tray_menu_event;
  spec.on_icon = handle_tray_icon_event;
  return app.create_tray(std::move(spec));
}

void handle_tray_menu_event(const shell::AppHandle& app, std::string_view item_id) {
  if (item_id == "quit") {
    app.exit(0);
  } else if (item_id == "show") {
    show_main_window(app);
  }
}

void handle_tray_icon_event(const shell::AppHandle& app, const shell::TrayIconEvent& event) {
  if (event.kind == shell::TrayIconEvent::Kind::click && event.button == shell::MouseButton::left &&
      event.state == shell::ButtonState::up) {
    show_main_window(app);
  }
}

void register_tray_commands(shell::CommandTable& table) {
  // Inline: it only reads its argument.
  table.add_inline("update_tray_icon",
                   [](const shell::AppHandle&, const shell::Invocation& call) -> shell::Reply {
                     // The recording state is read and nothing else changes: the tray keeps its
                     // image.
                     PELMOR_TRY(recording, shell::required_arg<bool>(call, "isRecording",
                                                                     foundation::read_bool));
                     return shell::reply_null();
                   });
}

}  // namespace pelmor::tray
