#pragma once
#include <string_view>

#include "shell/command_table.hpp"

namespace pelmor::audio {

// Sent with the file's path when a player ends by itself, not when it is stopped.
inline constexpr std::string_view kPlaybackEndedEvent = "audio-playback-ended";

// save_audio_to_temp, delete_temp_audio, play_audio_file and stop_audio_playback.
void register_audio_commands(shell::CommandTable& table);

// Every command of the speech tools, the live stream and audio, and the quit hooks that stop
// the live tool and the player when the program ends.
void register_speech_commands(shell::CommandTable& table);

}  // namespace pelmor::audio
