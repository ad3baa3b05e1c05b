/*
 * Turns a path into UTF-8 text and writes each log line to standard output, flushing it at once.
 */
#include "whisper/text.hpp"

#include <cstdio>

namespace pelmor::whisper {

std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

void log_line(std::string_view line) {
  std::string out(line);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace pelmor::whisper
