#pragma once
// Live transcription: the live tool as a child, a reader thread per stream, and the process-wide
// state behind one lock.
#include <string>

#include "foundation/result.hpp"
#include "shell/app_handle.hpp"

namespace pelmor::whisper_stream {

Result<std::filesystem::path> stream_model_path(const shell::AppHandle& app);
Result<bool> check_stream_available(const shell::AppHandle& app);

std::string stdout_capture_error();

// The handle must outlive every reader thread (the program's handle lives for the process;
// tests call wait_for_stream_readers before dropping theirs).
Status start_live_stream(const shell::AppHandle& app);
Result<std::string> stop_live_stream();

// Blocks until no reader thread is running.
void wait_for_stream_readers();

}  // namespace pelmor::whisper_stream
