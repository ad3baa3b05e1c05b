#pragma once
// The program's diagnostic lines on standard output.
#include <string_view>

namespace pelmor::foundation {

// One line, written whole and flushed, so lines from several threads never interleave.
void log_line(std::string_view line);

}  // namespace pelmor::foundation
