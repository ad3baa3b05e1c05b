#pragma once
// `focus_main_window` and `create_record_button_window`.
#include "shell/app_handle.hpp"
#include "shell/command_table.hpp"

namespace pelmor {

Status focus_main_window(const shell::AppHandle& app);
Status create_record_button_window(const shell::AppHandle& app);

void register_window_commands(shell::CommandTable& table);

}  // namespace pelmor
