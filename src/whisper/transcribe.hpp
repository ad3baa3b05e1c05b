#pragma once
// Turning one audio file into text with the file tool.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/result.hpp"

namespace pelmor::whisper {

// The file tool's command line after its own path.
std::vector<std::string> transcribe_arguments(const std::filesystem::path& model,
                                              const std::string& file_path);
std::string transcription_failed_message(std::string_view standard_error);
Result<std::string> transcribe_file(const shell::AppHandle& app, const std::string& file_path);

}  // namespace pelmor::whisper
