#pragma once
// How each record is written to and read from JSON, found by shell::write_record and
// shell::read_record next to the record; the order is the page's key order.
#include <string>
#include <type_traits>
#include <vector>

#include "database/records.hpp"
#include "foundation/json_record.hpp"

namespace pelmor::database {

constexpr auto record_fields(std::type_identity<TranscriptionRecord>) {
  using R = TranscriptionRecord;
  return shell::describe<R>(
      "struct TranscriptionRecord", shell::field("id", &R::id), shell::field("text", &R::text),
      shell::field("created_at", &R::created_at),
      shell::field("audio_file_path", &R::audio_file_path),
      shell::field("audio_duration", &R::audio_duration),
      shell::field("audio_file_size", &R::audio_file_size),
      shell::field("audio_sample_rate", &R::audio_sample_rate),
      shell::field("audio_channels", &R::audio_channels), shell::field("model", &R::model),
      shell::field("source", &R::source), shell::field("language", &R::language),
      shell::field("confidence", &R::confidence), shell::field("tags", &R::tags),
      shell::field("is_favorite", &R::is_favorite));
}

constexpr auto record_fields(std::type_identity<TranscriptionUpdate>) {
  using R = TranscriptionUpdate;
  return shell::describe<R>("struct TranscriptionUpdate", shell::field("text", &R::text),
                            shell::field("is_favorite", &R::is_favorite),
                            shell::field("tags", &R::tags));
}

constexpr auto record_fields(std::type_identity<TranscriptionPage>) {
  using R = TranscriptionPage;
  return shell::describe<R>("struct TranscriptionPage", shell::field("total", &R::total),
                            shell::field("transcriptions", &R::transcriptions));
}

constexpr auto record_fields(std::type_identity<TranscriptionStats>) {
  using R = TranscriptionStats;
  return shell::describe<R>("struct TranscriptionStats",
                            shell::field("total_words", &R::total_words),
                            shell::field("total_duration", &R::total_duration),
                            shell::field("total_count", &R::total_count));
}

constexpr auto record_fields(std::type_identity<ExportResult>) {
  using R = ExportResult;
  return shell::describe<R>("struct ExportResult", shell::field("success", &R::success),
                            shell::field("count", &R::count),
                            shell::field("cancelled", &R::cancelled),
                            shell::field("error", &R::error), shell::field("path", &R::path));
}

constexpr auto record_fields(std::type_identity<Song>) {
  using R = Song;
  return shell::describe<R>("struct Song", shell::field("id", &R::id),
                            shell::field("title", &R::title), shell::field("code", &R::code),
                            shell::field("created_at", &R::created_at),
                            shell::field("updated_at", &R::updated_at));
}

constexpr auto record_fields(std::type_identity<SongHistoryEntry>) {
  using R = SongHistoryEntry;
  return shell::describe<R>(
      "struct SongHistoryEntry", shell::field("id", &R::id), shell::field("song_id", &R::song_id),
      shell::field("code", &R::code), shell::field("instruction", &R::instruction),
      shell::field("explanation", &R::explanation), shell::field("title", &R::title),
      shell::field("created_at", &R::created_at), shell::field("diff_json", &R::diff_json));
}

constexpr auto record_fields(std::type_identity<CreateSongInput>) {
  using R = CreateSongInput;
  return shell::describe<R>("struct CreateSongInput", shell::field("title", &R::title),
                            shell::field("code", &R::code));
}

constexpr auto record_fields(std::type_identity<UpdateSongInput>) {
  using R = UpdateSongInput;
  return shell::describe<R>(
      "struct UpdateSongInput", shell::field("code", &R::code), shell::field("title", &R::title),
      shell::field("instruction", &R::instruction), shell::field("explanation", &R::explanation),
      shell::field("diff_json", &R::diff_json));
}

// A JSON array of records in list order ("[]" when empty).
template <class Record>
std::string list_to_json(const std::vector<Record>& records) {
  std::string out = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i) out += ',';
    shell::write_record(out, records[i]);
  }
  out += ']';
  return out;
}

}  // namespace pelmor::database
