#include "lib/command_set.hpp"

#include "audio/commands.hpp"
#include "database/commands.hpp"
#include "lib/window_commands.hpp"
#include "permissions/permissions.hpp"
#include "settings/settings.hpp"
#include "tray/tray.hpp"
#include "whisper/commands.hpp"
#include "whisper_stream/commands.hpp"

// Each module adds its commands, and its own quit hook, through one register function.

namespace pelmor {

shell::CommandTable make_command_table() {
  shell::CommandTable table;
  register_window_commands(table);
  tray::register_tray_commands(table);
  database::register_database_commands(table);
  whisper::register_whisper_commands(table);
  whisper_stream::register_whisper_stream_commands(table);
  audio::register_audio_commands(table);
  settings::register_settings_commands(table);
  permissions::register_permissions_commands(table);
  return table;
}

}  // namespace pelmor
