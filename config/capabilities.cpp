/*
 * Holds the fixed list of permitted commands and the two checks the dispatcher calls through the
 * context. A command runs only when the calling window's label is in kGrantedWindows and its full
 * "plugin:<facility>|<command>" text equals one entry of kGrants exactly. add_capabilities stores
 * plain function pointers to both checks, plus the facility settings, in the context, so every
 * call consults the same static table. Because the table is constexpr, grants change only by
 * editing it and rebuilding.
 */
#include "config/capabilities.hpp"

#include <algorithm>

#include "config/app_context.hpp"

namespace pelmor::config {
namespace {

// Each kind gets its facility's default set, except the clipboard: writing text only. Anything
// absent here (window changes, global shortcuts, clipboard reads, file writes, child processes)
// is refused before the facility sees the call.
constexpr Grant kGrants[] = {
    // application information
    {"plugin:app|version"},
    {"plugin:app|name"},
    {"plugin:app|shell_version"},
    {"plugin:app|identifier"},
    {"plugin:app|package_type"},
    {"plugin:app|register_listener"},
    {"plugin:app|remove_listener"},
    // events
    {"plugin:event|listen"},
    {"plugin:event|unlisten"},
    {"plugin:event|emit"},
    {"plugin:event|emit_to"},
    // images
    {"plugin:image|new"},
    {"plugin:image|from_bytes"},
    {"plugin:image|from_path"},
    {"plugin:image|rgba"},
    {"plugin:image|size"},
    // menus
    {"plugin:menu|new"},
    {"plugin:menu|append"},
    {"plugin:menu|prepend"},
    {"plugin:menu|insert"},
    {"plugin:menu|remove"},
    {"plugin:menu|remove_at"},
    {"plugin:menu|items"},
    {"plugin:menu|get"},
    {"plugin:menu|popup"},
    {"plugin:menu|create_default"},
    {"plugin:menu|set_as_app_menu"},
    {"plugin:menu|set_as_window_menu"},
    {"plugin:menu|set_as_help_menu"},
    {"plugin:menu|set_as_window_list_menu"},
    {"plugin:menu|text"},
    {"plugin:menu|set_text"},
    {"plugin:menu|is_enabled"},
    {"plugin:menu|set_enabled"},
    {"plugin:menu|set_accelerator"},
    {"plugin:menu|is_checked"},
    {"plugin:menu|set_checked"},
    {"plugin:menu|set_icon"},
    // paths
    {"plugin:path|resolve_directory"},
    {"plugin:path|resolve"},
    {"plugin:path|normalize"},
    {"plugin:path|join"},
    {"plugin:path|dirname"},
    {"plugin:path|extname"},
    {"plugin:path|basename"},
    {"plugin:path|is_absolute"},
    // resources
    {"plugin:resources|close"},
    // tray
    {"plugin:tray|new"},
    {"plugin:tray|get_by_id"},
    {"plugin:tray|remove_by_id"},
    {"plugin:tray|set_icon"},
    {"plugin:tray|set_menu"},
    {"plugin:tray|set_tooltip"},
    {"plugin:tray|set_title"},
    {"plugin:tray|set_visible"},
    {"plugin:tray|set_temp_dir_path"},
    {"plugin:tray|set_icon_as_template"},
    {"plugin:tray|set_show_menu_on_left_click"},
    // web views
    {"plugin:webview|get_all_webviews"},
    {"plugin:webview|webview_position"},
    {"plugin:webview|webview_size"},
    {"plugin:webview|internal_toggle_devtools"},
    // windows: queries and the internal maximize toggle, nothing that changes a window
    {"plugin:window|get_all_windows"},
    {"plugin:window|title"},
    {"plugin:window|theme"},
    {"plugin:window|scale_factor"},
    {"plugin:window|inner_position"},
    {"plugin:window|outer_position"},
    {"plugin:window|inner_size"},
    {"plugin:window|outer_size"},
    {"plugin:window|available_monitors"},
    {"plugin:window|current_monitor"},
    {"plugin:window|primary_monitor"},
    {"plugin:window|monitor_from_point"},
    {"plugin:window|cursor_position"},
    {"plugin:window|is_maximized"},
    {"plugin:window|is_minimized"},
    {"plugin:window|is_fullscreen"},
    {"plugin:window|is_focused"},
    {"plugin:window|is_decorated"},
    {"plugin:window|is_resizable"},
    {"plugin:window|is_maximizable"},
    {"plugin:window|is_minimizable"},
    {"plugin:window|is_closable"},
    {"plugin:window|is_visible"},
    {"plugin:window|is_enabled"},
    {"plugin:window|is_always_on_top"},
    {"plugin:window|internal_toggle_maximize"},
    // dialogs
    {"plugin:dialog|ask"},
    {"plugin:dialog|confirm"},
    {"plugin:dialog|message"},
    {"plugin:dialog|open"},
    {"plugin:dialog|save"},
    // file system: reads only, within an empty scope
    {"plugin:fs|exists"},
    {"plugin:fs|mkdir"},
    {"plugin:fs|read_dir"},
    {"plugin:fs|read_file"},
    {"plugin:fs|read_text_file"},
    {"plugin:fs|read_text_file_lines"},
    {"plugin:fs|read_text_file_lines_next"},
    // HTTP client, within an empty scope
    {"plugin:http|fetch"},
    {"plugin:http|fetch_send"},
    {"plugin:http|fetch_read_body"},
    {"plugin:http|fetch_cancel"},
    {"plugin:http|fetch_cancel_body"},
    // microphone recorder
    {"plugin:recorder|start_recording"},
    {"plugin:recorder|stop_recording"},
    // notifications
    {"plugin:notification|is_permission_granted"},
    {"plugin:notification|permission_state"},
    {"plugin:notification|check_permissions"},
    {"plugin:notification|request_permission"},
    {"plugin:notification|show"},
    {"plugin:notification|notify"},
    {"plugin:notification|batch"},
    {"plugin:notification|cancel"},
    {"plugin:notification|get_pending"},
    {"plugin:notification|get_active"},
    {"plugin:notification|remove_active"},
    {"plugin:notification|register_action_types"},
    {"plugin:notification|register_listener"},
    {"plugin:notification|create_channel"},
    {"plugin:notification|delete_channel"},
    {"plugin:notification|list_channels"},
    // OS information (no host name)
    {"plugin:os|arch"},
    {"plugin:os|exe_extension"},
    {"plugin:os|family"},
    {"plugin:os|locale"},
    {"plugin:os|os_type"},
    {"plugin:os|platform"},
    {"plugin:os|version"},
    // process
    {"plugin:process|exit"},
    {"plugin:process|restart"},
    // shell: opening an address only, no child processes
    {"plugin:shell|open"},
    // key-value store
    {"plugin:store|load"},
    {"plugin:store|get_store"},
    {"plugin:store|get"},
    {"plugin:store|set"},
    {"plugin:store|has"},
    {"plugin:store|delete"},
    {"plugin:store|clear"},
    {"plugin:store|reset"},
    {"plugin:store|keys"},
    {"plugin:store|values"},
    {"plugin:store|entries"},
    {"plugin:store|length"},
    {"plugin:store|reload"},
    {"plugin:store|save"},
    // updater
    {"plugin:updater|check"},
    {"plugin:updater|download"},
    {"plugin:updater|install"},
    {"plugin:updater|download_and_install"},
    // clipboard: this one permission, not the facility's set
    {"plugin:clipboard|write_text"},
};

}  // namespace

// Returns a view over the static table in declaration order; the span stays valid for the whole
// run because kGrants has static storage.
std::span<const Grant> grants() {
  return kGrants;
}

// A linear search with exact, case-sensitive matching, so "Main" or "main " is refused, as is an
// empty label, since no listed label is empty.
bool window_is_granted(std::string_view window_label) {
  return std::ranges::find(kGrantedWindows, window_label) != std::end(kGrantedWindows);
}

// The window is tested first, so a command listed in kGrants is still refused from any other
// window. For example, ("main", "plugin:clipboard|write_text") passes, while ("main",
// "plugin:clipboard|read_text") fails because no entry matches it. ("settings",
// "plugin:app|version") fails at the window test before the list is searched. Whole strings are
// compared, so a prefix such as "plugin:fs|read" matches nothing.
bool is_granted(std::string_view window_label, std::string_view command) {
  if (!window_is_granted(window_label)) return false;
  return std::ranges::any_of(kGrants, [&](const Grant& g) { return g.command == command; });
}

void add_capabilities(shell::AppContext& context) {
  // Both checks are free functions without state, so these pointers stay valid for the life of the
  // program and need no owner.
  context.grant_check = &is_granted;
  context.window_check = &window_is_granted;
  // facility_settings builds a fresh Json on each call; the context keeps this one copy.
  context.facility_settings = facility_settings();
}

}  // namespace pelmor::config
