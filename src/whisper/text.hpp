#pragma once
// Text helpers shared by the speech and audio modules: what the tools print is bytes, what
// crosses to the page is UTF-8.
#include <filesystem>
#include <string>
#include <string_view>

namespace pelmor::whisper {

// Decodes bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Removes Unicode White_Space at both ends of valid UTF-8 text.
std::string trim_white_space(std::string_view text);
// A path as text, bytes that are not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);
// The English description of an errno value, whatever the process locale.
std::string os_error_text(int error_number);

// One diagnostic line on standard output, written whole.
void log_line(std::string_view line);

}  // namespace pelmor::whisper
