#pragma once
#include "shell/command_table.hpp"

namespace pelmor::whisper {

// check_whisper_available, get_model_info and transcribe_file.
void register_whisper_commands(shell::CommandTable& table);

}  // namespace pelmor::whisper
