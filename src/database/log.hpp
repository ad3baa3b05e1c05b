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

// The English description of an errno value: std::error_code::message() follows the process
// locale, which GTK sets from the user's environment.
std::string os_error_text(int error_number);

}  // namespace pelmor::database
