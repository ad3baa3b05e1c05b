/*
 * Writes a song's versions as JSON in two passes. The first pass sums an estimate of the output
 * size. The second writes every entry into the one buffer reserved from that estimate.
 */
#include "database/records.hpp"

#include "database/record_fields.hpp"

namespace pelmor::database {

using foundation::Json;

std::string song_history_to_json(const std::vector<SongHistoryEntry>& entries) {
  // Keys, quotes, colons and commas of one entry, three integers of at most 20 characters and
  // "null" for each absent text.
  constexpr std::size_t kEntryFrame =
      sizeof R"({"id":,"song_id":,"code":,"instruction":,"explanation":,"title":,"created_at":,"diff_json":},)" +
      3 * 20 + 3 * 4;
  // Two bytes for the brackets: an empty list reserves 2 and gives [].
  std::size_t size = 2;
  for (const SongHistoryEntry& e : entries) {
    size +=
        kEntryFrame + foundation::json_string_size(e.code) + foundation::json_string_size(e.title);
    for (const auto* text : {&e.instruction, &e.explanation, &e.diff_json}) {
      // An absent text is already counted as null in kEntryFrame, so only present texts add their
      // size.
      if (*text) size += foundation::json_string_size(**text);
    }
  }
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ',';
    foundation::write_record(out, entries[i]);
  }
  out += ']';
  return out;
}

std::string song_history_page_to_json(const SongHistoryPage& page) {
  return "{\"total\":" + std::to_string(page.total) +
         ",\"entries\":" + song_history_to_json(page.entries) + "}";
}

}  // namespace pelmor::database
