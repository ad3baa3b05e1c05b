#pragma once
// The program's tray icon: "Show" brings the main window back, "Quit" ends the program.
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/command_table.hpp"

namespace pelmor::tray {

// Builds the icon with its menu; the handle may be dropped, the icon stays in the shell.
Result<shell::TrayId> create_tray(const shell::AppHandle& app);

void handle_tray_menu_event(const shell::AppHandle& app, std::string_view item_id);
void handle_tray_icon_event(const shell::AppHandle& app, const shell::TrayIconEvent& event);

// Registers `update_tray_icon`.
void register_tray_commands(shell::CommandTable& table);

}  // namespace pelmor::tray
