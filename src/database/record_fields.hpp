/*
 * Gives each record type a compile-time field list, picked by overloading on a std::type_identity
 * tag, so the records themselves stay plain structs. Each field pairs a JSON key with a member
 * pointer. The transcript, song and version records use their table's column names as keys.
 * list_to_json writes whole vectors through the same per-record writer.
 */
#pragma once
// How each record is written to and read from JSON, found by foundation::write_record and
// foundation::read_record next to the record; the order is the page's key order.
#include <string>
#include <type_traits>
#include <vector>

#include "database/records.hpp"
#include "foundation/json_record.hpp"

namespace pelmor::database {

// Keys follow the transcriptions table's column order; is_favorite is a bool here although the
// column is an INTEGER.
constexpr auto record_fields(std::type_identity<TranscriptionRecord>) {
  using R = TranscriptionRecord;
  return foundation::describe<R>(
      "struct TranscriptionRecord", foundation::field("id", &R::id),
      foundation::field("text", &R::text), foundation::field("created_at", &R::created_at),
      foundation::field("audio_file_path", &R::audio_file_path),
      foundation::field("audio_duration", &R::audio_duration),
      foundation::field("audio_file_size", &R::audio_file_size),
      foundation::field("audio_sample_rate", &R::audio_sample_rate),
      foundation::field("audio_channels", &R::audio_channels),
      foundation::field("model", &R::model), foundation::field("source", &R::source),
      foundation::field("language", &R::language), foundation::field("confidence", &R::confidence),
      foundation::field("tags", &R::tags), foundation::field("is_favorite", &R::is_favorite));
}

// All three members are optional, unlike the matching fields of TranscriptionRecord.
constexpr auto record_fields(std::type_identity<TranscriptionUpdate>) {
  using R = TranscriptionUpdate;
  return foundation::describe<R>("struct TranscriptionUpdate", foundation::field("text", &R::text),
                                 foundation::field("is_favorite", &R::is_favorite),
                                 foundation::field("tags", &R::tags));
}

// total is a 32-bit count given next to the array; the array's elements are TranscriptionRecord,
// described above.
constexpr auto record_fields(std::type_identity<TranscriptionPage>) {
  using R = TranscriptionPage;
  return foundation::describe<R>("struct TranscriptionPage", foundation::field("total", &R::total),
                                 foundation::field("transcriptions", &R::transcriptions));
}

// total_duration is a double, while the two counts are 32-bit integers.
constexpr auto record_fields(std::type_identity<TranscriptionStats>) {
  using R = TranscriptionStats;
  return foundation::describe<R>("struct TranscriptionStats",
                                 foundation::field("total_words", &R::total_words),
                                 foundation::field("total_duration", &R::total_duration),
                                 foundation::field("total_count", &R::total_count));
}

// Only success is a plain value. count, cancelled, error and path are optional, and
// export_transcriptions_csv fills just those that fit each outcome: a cancelled dialog sets only
// cancelled, a finished export sets count and path.
constexpr auto record_fields(std::type_identity<ExportResult>) {
  using R = ExportResult;
  return foundation::describe<R>(
      "struct ExportResult", foundation::field("success", &R::success),
      foundation::field("count", &R::count), foundation::field("cancelled", &R::cancelled),
      foundation::field("error", &R::error), foundation::field("path", &R::path));
}

// id is a 64-bit integer, matching the AUTOINCREMENT key of the songs table.
constexpr auto record_fields(std::type_identity<Song>) {
  using R = Song;
  return foundation::describe<R>(
      "struct Song", foundation::field("id", &R::id), foundation::field("title", &R::title),
      foundation::field("code", &R::code), foundation::field("created_at", &R::created_at),
      foundation::field("updated_at", &R::updated_at));
}

// song_id holds the owning song's id; instruction, explanation and diff_json are optional,
// matching the song_history columns that allow NULL.
constexpr auto record_fields(std::type_identity<SongHistoryEntry>) {
  using R = SongHistoryEntry;
  return foundation::describe<R>(
      "struct SongHistoryEntry", foundation::field("id", &R::id),
      foundation::field("song_id", &R::song_id), foundation::field("code", &R::code),
      foundation::field("instruction", &R::instruction),
      foundation::field("explanation", &R::explanation), foundation::field("title", &R::title),
      foundation::field("created_at", &R::created_at),
      foundation::field("diff_json", &R::diff_json));
}

// Only title and code; the id and both times are not part of this input.
constexpr auto record_fields(std::type_identity<CreateSongInput>) {
  using R = CreateSongInput;
  return foundation::describe<R>("struct CreateSongInput", foundation::field("title", &R::title),
                                 foundation::field("code", &R::code));
}

// code and title are required members; the other three are optional, like their song_history
// columns.
constexpr auto record_fields(std::type_identity<UpdateSongInput>) {
  using R = UpdateSongInput;
  return foundation::describe<R>("struct UpdateSongInput", foundation::field("code", &R::code),
                                 foundation::field("title", &R::title),
                                 foundation::field("instruction", &R::instruction),
                                 foundation::field("explanation", &R::explanation),
                                 foundation::field("diff_json", &R::diff_json));
}

// A JSON array of records in list order ("[]" when empty).
template <class Record>
std::string list_to_json(const std::vector<Record>& records) {
  // Same framing as song_history_to_json, but without sizing the buffer first.
  std::string out = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    // A comma goes before every element but the first, so one record gives [x] and none gives [].
    if (i) out += ',';
    foundation::write_record(out, records[i]);
  }
  out += ']';
  return out;
}

}  // namespace pelmor::database
