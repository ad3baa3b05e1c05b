#pragma once
// Text helpers shared by the speech and audio modules: what the tools print is bytes, what
// crosses to the page is UTF-8.
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/os_error.hpp"
#include "shell/unicode_text.hpp"

namespace pelmor::whisper {

// The UTF-8 and white-space rules and the OS error texts are the shell core's, shared with the
// other modules.
using shell::is_valid_utf8;
using shell::os_error_text;
using shell::trim_white_space;
using shell::utf8_lossy;

// A path as text, bytes that are not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// One diagnostic line on standard output, written whole.
void log_line(std::string_view line);

}  // namespace pelmor::whisper
