#pragma once
#include <string_view>

#include "shell/command_table.hpp"

namespace pelmor::audio {

// Sent with the file's path when a player ends by itself, not when it is stopped.
inline constexpr std::string_view kPlaybackEndedEvent = "audio-playback-ended";

// save_audio_to_temp, delete_temp_audio, play_audio_file and stop_audio_playback, and the quit
// hook that stops the player when the program ends.
void register_audio_commands(shell::CommandTable& table);

}  // namespace pelmor::audio
