#pragma once
// The table of the program's own commands.
#include "shell/command_table.hpp"

namespace pelmor {

shell::CommandTable make_command_table();

}  // namespace pelmor
