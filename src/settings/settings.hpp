#pragma once
// The user settings and keyboard accelerators, each kept in a small JSON file of the data folder.
#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/result.hpp"
#include "shell/app_handle.hpp"
#include "shell/command_table.hpp"

namespace pelmor::settings {

struct Settings {
  std::string accent_color;
  bool allow_analytics = true;
  bool allow_sounds = true;
  bool allow_auto_update = true;
  bool allow_notifications = true;
  std::string notification_type;
  bool show_dock_icon = true;
  bool show_tray_icon = true;
  bool start_minimized = false;
  bool quit_on_window_close = false;
  std::string theme;
  bool live_transcription_enabled = false;
  bool operator==(const Settings&) const = default;
};

struct Keybinds {
  std::string quit;
  std::string reset;
  std::string mic_record;
  bool operator==(const Keybinds&) const = default;
};

Settings default_settings();
Keybinds default_keybinds();

// Creates the data folder when missing, then joins the file name.
Result<std::filesystem::path> settings_path(const shell::AppHandle& app);
Result<std::filesystem::path> keybinds_path(const shell::AppHandle& app);

// Strict readers of a file's text; any failure means the caller uses the defaults.
Result<Settings> parse_settings_json(std::string_view text);
Result<Keybinds> parse_keybinds_json(std::string_view text);

// The file text: two-space pretty JSON, no line break at the end.
std::string settings_to_pretty_json(const Settings& settings);
std::string keybinds_to_pretty_json(const Keybinds& keybinds);
// The compact reply text, keys in declared order.
std::string settings_to_json(const Settings& settings);
std::string keybinds_to_json(const Keybinds& keybinds);

Result<Settings> load_settings(const shell::AppHandle& app);
Result<Keybinds> load_keybinds(const shell::AppHandle& app);

// get_settings, set_settings, get_keybinds, set_keybind
void register_settings_commands(shell::CommandTable& table);

}  // namespace pelmor::settings
