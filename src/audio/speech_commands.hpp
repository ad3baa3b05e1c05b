#pragma once
#include "shell/command_table.hpp"

namespace pelmor::audio {

// save_audio_to_temp, delete_temp_audio, play_audio_file and stop_audio_playback.
void register_audio_commands(shell::CommandTable& table);

// Every command of the speech tools, the live stream and audio, and the quit hooks that stop
// the live tool and the player when the program ends.
void register_speech_commands(shell::CommandTable& table);

}  // namespace pelmor::audio
