#pragma once
// The setup hook: the database, the program's tray icon, the record button when it exists.
#include "shell/app_handle.hpp"

namespace pelmor {

Status setup_app(const shell::AppHandle& app);

}  // namespace pelmor
