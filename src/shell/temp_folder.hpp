#pragma once
// The data folder's "temp", where recordings and the page's audio files are written, and the
// one way to make a new file in it.
#include <filesystem>
#include <string>

#include "foundation/result.hpp"
#include "foundation/unique_fd.hpp"
#include "shell/app_handle.hpp"

namespace pelmor::shell {

// Made when missing. Refused when it is a symbolic link, which would carry the files out of
// the data folder, or no folder.
Result<std::filesystem::path> temp_folder(const AppHandle& app);

// The folder held open without following a link, so that the folder checked is the one
// written into even if its name is swapped for a link afterwards.
Result<foundation::UniqueFd> open_folder(const std::filesystem::path& folder);

// A new file of that name in the held folder, made exclusively and without following links:
// an existing file or link of the name is never opened. On failure the descriptor is -1 and
// errno tells why (EEXIST for a name that is taken).
foundation::UniqueFd create_new_file(int folder_fd, const std::string& name);

}  // namespace pelmor::shell
