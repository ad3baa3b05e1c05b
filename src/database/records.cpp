#include "database/records.hpp"

#include <type_traits>

#include "shell/json_record.hpp"

namespace pelmor::database {

using shell::describe;
using shell::field;
using shell::Json;

// Found by the record writers and readers next to each record; the order is the page's key order.

static constexpr auto record_fields(std::type_identity<TranscriptionRecord>) {
  using R = TranscriptionRecord;
  return describe<R>(
      "struct TranscriptionRecord", field("id", &R::id), field("text", &R::text),
      field("created_at", &R::created_at), field("audio_file_path", &R::audio_file_path),
      field("audio_duration", &R::audio_duration), field("audio_file_size", &R::audio_file_size),
      field("audio_sample_rate", &R::audio_sample_rate),
      field("audio_channels", &R::audio_channels), field("model", &R::model),
      field("source", &R::source), field("language", &R::language),
      field("confidence", &R::confidence), field("tags", &R::tags),
      field("is_favorite", &R::is_favorite));
}

static constexpr auto record_fields(std::type_identity<TranscriptionUpdate>) {
  using R = TranscriptionUpdate;
  return describe<R>("struct TranscriptionUpdate", field("text", &R::text),
                     field("is_favorite", &R::is_favorite), field("tags", &R::tags));
}

static constexpr auto record_fields(std::type_identity<TranscriptionPage>) {
  using R = TranscriptionPage;
  return describe<R>("struct TranscriptionPage", field("total", &R::total),
                     field("transcriptions", &R::transcriptions));
}

static constexpr auto record_fields(std::type_identity<TranscriptionStats>) {
  using R = TranscriptionStats;
  return describe<R>("struct TranscriptionStats", field("total_words", &R::total_words),
                     field("total_duration", &R::total_duration),
                     field("total_count", &R::total_count));
}

static constexpr auto record_fields(std::type_identity<ExportResult>) {
  using R = ExportResult;
  return describe<R>("struct ExportResult", field("success", &R::success),
                     field("count", &R::count), field("cancelled", &R::cancelled),
                     field("error", &R::error), field("path", &R::path));
}

static constexpr auto record_fields(std::type_identity<Song>) {
  using R = Song;
  return describe<R>("struct Song", field("id", &R::id), field("title", &R::title),
                     field("code", &R::code), field("created_at", &R::created_at),
                     field("updated_at", &R::updated_at));
}

static constexpr auto record_fields(std::type_identity<SongHistoryEntry>) {
  using R = SongHistoryEntry;
  return describe<R>("struct SongHistoryEntry", field("id", &R::id), field("song_id", &R::song_id),
                     field("code", &R::code), field("instruction", &R::instruction),
                     field("explanation", &R::explanation), field("title", &R::title),
                     field("created_at", &R::created_at), field("diff_json", &R::diff_json));
}

static constexpr auto record_fields(std::type_identity<CreateSongInput>) {
  using R = CreateSongInput;
  return describe<R>("struct CreateSongInput", field("title", &R::title), field("code", &R::code));
}

static constexpr auto record_fields(std::type_identity<UpdateSongInput>) {
  using R = UpdateSongInput;
  return describe<R>("struct UpdateSongInput", field("code", &R::code), field("title", &R::title),
                     field("instruction", &R::instruction), field("explanation", &R::explanation),
                     field("diff_json", &R::diff_json));
}

void transcription_record_to_json(std::string& out, const TranscriptionRecord& record) {
  shell::write_record(out, record);
}
void transcription_page_to_json(std::string& out, const TranscriptionPage& page) {
  shell::write_record(out, page);
}
void transcription_stats_to_json(std::string& out, const TranscriptionStats& stats) {
  shell::write_record(out, stats);
}
void export_result_to_json(std::string& out, const ExportResult& result) {
  shell::write_record(out, result);
}
void song_to_json(std::string& out, const Song& song) {
  shell::write_record(out, song);
}
void song_history_entry_to_json(std::string& out, const SongHistoryEntry& entry) {
  shell::write_record(out, entry);
}

std::string song_history_to_json(const std::vector<SongHistoryEntry>& entries) {
  // Keys, quotes, colons and commas of one entry, three integers of at most 20 characters and
  // "null" for each absent text.
  constexpr std::size_t kEntryFrame =
      sizeof R"({"id":,"song_id":,"code":,"instruction":,"explanation":,"title":,"created_at":,"diff_json":},)" +
      3 * 20 + 3 * 4;
  std::size_t size = 2;
  for (const SongHistoryEntry& e : entries) {
    size += kEntryFrame + shell::json_string_size(e.code) + shell::json_string_size(e.title);
    for (const auto* text : {&e.instruction, &e.explanation, &e.diff_json}) {
      if (*text) size += shell::json_string_size(**text);
    }
  }
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ',';
    song_history_entry_to_json(out, entries[i]);
  }
  out += ']';
  return out;
}

std::size_t transcription_record_field_index(std::string_view key) {
  return shell::field_index(shell::description_of<TranscriptionRecord>(), key);
}
std::size_t update_song_input_field_index(std::string_view key) {
  return shell::field_index(shell::description_of<UpdateSongInput>(), key);
}

Result<TranscriptionRecord> read_transcription_record(const Json& value) {
  return shell::read_record<TranscriptionRecord>(value);
}
Result<TranscriptionUpdate> read_transcription_update(const Json& value) {
  return shell::read_record<TranscriptionUpdate>(value);
}
Result<CreateSongInput> read_create_song_input(const Json& value) {
  return shell::read_record<CreateSongInput>(value);
}
Result<UpdateSongInput> read_update_song_input(const Json& value) {
  return shell::read_record<UpdateSongInput>(value);
}

}  // namespace pelmor::database
