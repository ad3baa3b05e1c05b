#pragma once
// The records that database commands exchange with the page. Their JSON writers and readers
// (object and array forms) come from one field list per record, in record_fields.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmor::database {

struct TranscriptionRecord {
  std::string id;
  std::string text;
  std::int64_t created_at = 0;
  std::optional<std::string> audio_file_path;
  std::optional<double> audio_duration;
  std::optional<std::int64_t> audio_file_size;
  std::optional<std::int32_t> audio_sample_rate;
  std::optional<std::int32_t> audio_channels;
  std::optional<std::string> model;
  std::optional<std::string> source;
  std::optional<std::string> language;
  std::optional<double> confidence;
  std::optional<std::string> tags;
  bool is_favorite = false;
};

struct TranscriptionUpdate {
  std::optional<std::string> text;
  std::optional<bool> is_favorite;
  std::optional<std::string> tags;
};

struct TranscriptionPage {
  std::int32_t total = 0;
  std::vector<TranscriptionRecord> transcriptions;
};

struct TranscriptionStats {
  std::int32_t total_words = 0;
  double total_duration = 0;
  std::int32_t total_count = 0;
};

struct ExportResult {
  bool success = false;
  std::optional<std::int32_t> count;
  std::optional<bool> cancelled;
  std::optional<std::string> error;
  // Where the file went, for the screen to say so.
  std::optional<std::string> path;
};

struct Song {
  std::int64_t id = 0;
  std::string title;
  std::string code;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

struct SongHistoryEntry {
  std::int64_t id = 0;
  std::int64_t song_id = 0;
  std::string code;
  std::optional<std::string> instruction;
  std::optional<std::string> explanation;
  std::string title;
  std::int64_t created_at = 0;
  std::optional<std::string> diff_json;
};

// One page of a song's versions: those asked for, oldest first, and how many the song has.
struct SongHistoryPage {
  std::int64_t total = 0;
  std::vector<SongHistoryEntry> entries;
};

struct CreateSongInput {
  std::string title;
  std::string code;
};

struct UpdateSongInput {
  std::string code;
  std::string title;
  std::optional<std::string> instruction;
  std::optional<std::string> explanation;
  std::optional<std::string> diff_json;
};

// The JSON array of a song's versions, written once into a buffer sized from the entries: the
// reply of a long history runs to megabytes, and growing it step by step copies it again and
// again.
std::string song_history_to_json(const std::vector<SongHistoryEntry>& entries);
// {"total":N,"entries":[...]}
std::string song_history_page_to_json(const SongHistoryPage& page);

}  // namespace pelmor::database
