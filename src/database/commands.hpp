#pragma once
#include "shell/command_table.hpp"

namespace pelmor::database {

// The transcript, song and export commands.
void register_database_commands(shell::CommandTable& table);

}  // namespace pelmor::database
