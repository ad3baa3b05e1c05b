/*
 * Turns each stored-text limit into a check that returns an empty Status when the text fits and a
 * failure naming the text, its byte size and the limit when it does not. Every public check
 * forwards to one shared check_size. Change marks get a limit computed from the code they
 * describe, and their message spells out how that limit was reached.
 */
#include "database/size_limits.hpp"

#include <string>

namespace pelmor::database {
namespace {

std::string size_text(std::size_t bytes) {
  // Picks the largest unit that divides exactly: 1048576 gives "1 MiB", 65536 gives "64 KiB", and
  // 1000 stays "1000 bytes".
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

Status check_size(const char* what, std::string_view text, std::size_t limit,
                  const std::string& limit_text) {
  if (text.size() <= limit) return {};
  return fail(std::string(what) + " too long: " + std::to_string(text.size()) +
              " bytes (the limit is " + limit_text + ")");
}

Status check_size(const char* what, std::string_view text, std::size_t limit) {
  return check_size(what, text, limit, size_text(limit));
}

}  // namespace

Status check_transcript_size(std::string_view text) {
  return check_size("Transcript", text, kMaxTranscriptBytes);
}

Status check_song_code_size(std::string_view code) {
  return check_size("Song code", code, kMaxSongCodeBytes);
}

Status check_song_title_size(std::string_view title) {
  return check_size("Song title", title, kMaxSongTitleBytes);
}

Status check_explanation_size(std::string_view explanation) {
  return check_size("Version explanation", explanation, kMaxExplanationBytes);
}

std::size_t max_change_marks_bytes(std::string_view code) {
  // Example: 10000 bytes of code allow 65536 + 8 × 10000 = 145536 bytes of marks.
  return kChangeMarksBaseBytes + kChangeMarksBytesPerCodeByte * code.size();
}

Status check_change_marks_size(std::string_view diff_json, std::string_view code) {
  std::size_t limit = max_change_marks_bytes(code);
  return check_size("Change marks", diff_json, limit,
                    std::to_string(limit) +
                        " bytes for this code: " + size_text(kChangeMarksBaseBytes) + " and " +
                        std::to_string(kChangeMarksBytesPerCodeByte) + " per byte of code");
}

}  // namespace pelmor::database
