#pragma once
// The glob pattern a save dialog filter uses for one of its extensions.
#include <string>
#include <string_view>

namespace pelmor::shell {

// "csv" gives "*.csv" and ".csv" the same; "*" stands for every file, names without a dot
// included, so it stays "*".
std::string extension_pattern(std::string_view extension);

}  // namespace pelmor::shell
