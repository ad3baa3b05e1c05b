#pragma once
// Turning one audio file into text with the file tool.
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/result.hpp"

namespace pelmor::whisper {

std::string transcription_failed_message(std::string_view standard_error);
Result<std::string> transcribe_file(const shell::AppHandle& app, const std::string& file_path);

}  // namespace pelmor::whisper
