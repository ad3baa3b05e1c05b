#pragma once
#include "shell/command_table.hpp"

namespace pelmor::database {

// The queue in which the database commands take turns for the connection.
shell::SerialQueue& database_queue();

// The transcript, song and export commands.
void register_database_commands(shell::CommandTable& table);

}  // namespace pelmor::database
