#pragma once
// The module's diagnostic lines on standard output, one whole line per write.
#include <cstdio>
#include <string>
#include <string_view>

namespace pelmor::database {

inline void log_line(std::string_view line) {
  std::string out = "[database] ";
  out += line;
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace pelmor::database
