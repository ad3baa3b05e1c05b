#pragma once
// Whole-file reads and atomic whole-file writes of text files the program keeps, such as the
// preference files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/result.hpp"

namespace pelmor::foundation {

// None when nothing exists at the path; a read error or content that is not UTF-8 fails with
// its display text.
Result<std::optional<std::string>> read_text_file(const std::filesystem::path& path);

// Writes a temporary file in the same folder and renames it over the target, so a reader sees
// either the old or the new content, never half of one.
Status write_text_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace pelmor::foundation
