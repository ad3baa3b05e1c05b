/*
 * Copies the line with a newline appended so that one fwrite call writes it, then flushes stdout.
 */
#include "foundation/log_line.hpp"

#include <cstdio>
#include <string>

namespace pelmor::foundation {

void log_line(std::string_view line) {
  std::string out(line);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace pelmor::foundation
