#pragma once
// Turning one audio file into text with the file tool.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.hpp"
#include "shell/app_handle.hpp"

namespace pelmor::whisper {

// The file tool's command line after its own path.
std::vector<std::string> transcribe_arguments(const std::filesystem::path& model,
                                              const std::string& file_path);
std::string transcription_failed_message(std::string_view standard_error);

// How long the file tool may run on an audio file of `bytes`: two minutes, and as long again as
// the sound lasts when read as the recorder writes it (16 kHz, 16-bit mono). The tool is many
// times faster than the sound, so only a tool that hangs meets the limit.
std::chrono::milliseconds transcription_time_limit(std::uintmax_t bytes);
using TimeLimitFor = std::chrono::milliseconds (*)(std::uintmax_t bytes);

// `time_limit_for` is replaced by tests, which cannot wait minutes.
Result<std::string> transcribe_file(const shell::AppHandle& app, const std::string& file_path,
                                    TimeLimitFor time_limit_for = &transcription_time_limit);

}  // namespace pelmor::whisper
