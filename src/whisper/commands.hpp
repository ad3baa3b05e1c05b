#pragma once
#include "shell/command_table.hpp"

namespace pelmor::whisper {

// check_whisper_available, get_model_info and transcribe_file.
void register_whisper_commands(shell::CommandTable& table);

// Transcriptions take turns for the speech tool on a thread of their own: a run may last minutes
// (a long recording, a tool that hangs until its time limit) and must not hold the workers.
shell::SerialQueue& transcription_queue();

}  // namespace pelmor::whisper
