#include "lib/command_set.hpp"

#include "audio/speech_commands.hpp"
#include "database/commands.hpp"

// Each module adds its commands through one register function.

namespace pelmor {

shell::CommandTable make_command_table() {
  shell::CommandTable table;
  database::register_database_commands(table);
  audio::register_speech_commands(table);
  return table;
}

}  // namespace pelmor
