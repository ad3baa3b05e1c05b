#pragma once
#include "shell/command_table.hpp"

namespace pelmor::whisper_stream {

// check_stream_available, start_live_stream and stop_live_stream, and the quit hook that stops
// the live tool when the program ends.
void register_whisper_stream_commands(shell::CommandTable& table);

}  // namespace pelmor::whisper_stream
