#include "database/size_limits.hpp"

#include <string>

namespace pelmor::database {
namespace {

Status check_size(const char* what, std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return {};
  return fail(std::string(what) + " too long: " + std::to_string(text.size()) +
              " bytes (the limit is " + std::to_string(limit / (1024 * 1024)) + " MiB)");
}

}  // namespace

Status check_transcript_size(std::string_view text) {
  return check_size("Transcript", text, kMaxTranscriptBytes);
}

Status check_song_code_size(std::string_view code) {
  return check_size("Song code", code, kMaxSongCodeBytes);
}

}  // namespace pelmor::database
