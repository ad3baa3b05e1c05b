#pragma once
// Live transcription: the live tool as a child, a reader thread per stream, and the process-wide
// state behind one lock.
#include <string>

#include "foundation/result.hpp"
#include "shell/app_handle.hpp"
#include "shell/page_work.hpp"

namespace pelmor::whisper_stream {

Result<std::filesystem::path> stream_model_path(const shell::AppHandle& app);
Result<bool> check_stream_available(const shell::AppHandle& app);

std::string stdout_capture_error();

// The handle must outlive every reader thread (the program's handle lives for the process;
// tests call wait_for_stream_readers before dropping theirs).
// The stream ends when `owner`, the page that started it, goes.
Status start_live_stream(const shell::AppHandle& app, const shell::PageRef& owner = {});
Result<std::string> stop_live_stream();
// Stops the stream when the page that started it is `gone` or went before it.
void stop_live_stream_of(const shell::PageRef& gone);

// Blocks until no reader thread is running.
void wait_for_stream_readers();

}  // namespace pelmor::whisper_stream
