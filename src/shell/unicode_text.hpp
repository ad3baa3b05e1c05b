#pragma once
// Text that crosses to the page is UTF-8, while what the tools print and what a database row
// holds is bytes. One reading of "white space" (Unicode White_Space) for every module.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pelmor::shell {

// Decodes bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// A path as text, bytes that are not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);
bool is_white_space(char32_t c);
// Removes Unicode White_Space at both ends.
std::string trim_white_space(std::string_view text);
// The runs of characters between runs of Unicode White_Space; no empty words.
std::vector<std::string_view> split_at_white_space(std::string_view text);

}  // namespace pelmor::shell
