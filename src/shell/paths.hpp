#pragma once
// Where the program keeps its files. Read from the environment at every lookup, never cached,
// so tests can move them.
#include <filesystem>
#include <string_view>

#include "foundation/result.hpp"

namespace pelmor::shell {

// $XDG_DATA_HOME (or ~/.local/share) joined with the identifier; not created.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);
// $PELMOR_RESOURCE_DIR when set, else the folder of the running program.
Result<std::filesystem::path> resource_dir();
// The running program's file as the kernel names it (" (deleted)" appended once it was replaced);
// error: the system error's text.
Result<std::filesystem::path> program_path();

// True when the path's metadata can be read, links followed; a folder counts as present.
bool path_exists(const std::filesystem::path& path);

}  // namespace pelmor::shell
