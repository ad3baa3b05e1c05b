#pragma once
// Text that crosses to the page is UTF-8, while what the tools print and what a database row
// holds is bytes. One reading of "white space" (Unicode White_Space) for every module.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmor::foundation {

// Decodes bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// The length of UTF-8 text in UTF-16 code units, as the page's strings count it (a character
// beyond U+FFFF is two); nullopt when the bytes are not UTF-8.
std::optional<std::size_t> utf16_length(std::string_view text);
// How many bytes of UTF-8 text make its first `units` UTF-16 code units; nullopt when the text is
// shorter, not UTF-8 there, or the count ends inside a character's surrogate pair.
std::optional<std::size_t> utf8_prefix_of_units(std::string_view text, std::size_t units);
// A path as text, bytes that are not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);
bool is_white_space(char32_t c);
// Removes Unicode White_Space at both ends.
std::string trim_white_space(std::string_view text);
// The runs of characters between runs of Unicode White_Space; no empty words.
std::vector<std::string_view> split_at_white_space(std::string_view text);

}  // namespace pelmor::foundation
