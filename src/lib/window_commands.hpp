#pragma once
// `focus_main_window`, `create_record_button_window`, and `take_page_notice`: why the asking
// page was loaded again, and what was lost, once.
#include <optional>
#include <string>

#include "shell/app_handle.hpp"
#include "shell/command_table.hpp"
#include "shell/page_work.hpp"

namespace pelmor {

Status focus_main_window(const shell::AppHandle& app);
Status create_record_button_window(const shell::AppHandle& app);

// null, or {"reason": TEXT or null, "lost": [WHAT, ...]}.
std::string page_notice_json(const std::optional<shell::PageNotice>& notice);

void register_window_commands(shell::CommandTable& table);

}  // namespace pelmor
