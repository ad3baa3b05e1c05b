#pragma once
// Audio files from the page into the data folder's "temp", and playback through a player child.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/result.hpp"
#include "shell/app_handle.hpp"
#include "shell/page_work.hpp"

namespace pelmor::audio {

// One path element naming a file: not empty, not "." or "..", no "/", "\", ":" or NUL.
bool is_plain_file_name(const std::string& name);
Result<std::string> save_audio_to_temp(const shell::AppHandle& app, const std::string& filename,
                                       const std::vector<std::uint8_t>& data);
// Removes one regular file directly inside the temp folder (a discarded recording); any other
// path is refused and nothing is touched.
Status delete_temp_audio(const shell::AppHandle& app, const std::string& file_path);

// The player's program and arguments for one file on this platform.
struct PlayerCommand {
  std::string program;
  std::vector<std::string> args;
};
PlayerCommand player_command(const std::string& file_path);
// The Windows player script: every character PowerShell reads as a single quote is doubled.
std::string powershell_play_script(const std::string& file_path);

// on_ended runs, on a thread of the player's own, when the player ends by itself; never when it
// is stopped or replaced by a newer play. The sound stops when `owner`, the page that asked for
// it, goes.
Status play_audio_file(const std::string& file_path, std::function<void()> on_ended = {},
                       const shell::PageRef& owner = {});
Status stop_current_playback();
// Stops the sound when the page that asked for it is `gone` or went before it.
Status stop_playback_of(const shell::PageRef& gone);

}  // namespace pelmor::audio
