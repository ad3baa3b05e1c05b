#pragma once
// The program's diagnostic lines on standard output.
#include <string_view>

namespace pelmor::shell {

// One line, written whole and flushed, so lines from several threads never interleave.
void log_line(std::string_view line);

}  // namespace pelmor::shell
