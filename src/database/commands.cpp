#include "database/commands.hpp"

#include "database/csv_export.hpp"
#include "database/database.hpp"
#include "database/record_fields.hpp"
#include "database/songs.hpp"
#include "database/transcriptions.hpp"
#include "foundation/log_line.hpp"

namespace pelmor::database {

namespace {

using shell::AppHandle;
using shell::Invocation;
using shell::optional_arg;
using shell::Reply;
using shell::required_arg;

// A record as the reply, or the failure that came instead of it.
template <class Record>
Reply json_reply(const Result<Record>& record) {
  PELMOR_CHECK(record);
  return foundation::record_json(*record);
}

// A looked-up record as the reply, null when there is none.
template <class Record>
Reply json_reply(const Result<std::optional<Record>>& record) {
  PELMOR_CHECK(record);
  if (!*record) return shell::reply_null();
  return foundation::record_json(**record);
}

Reply add_transcription(const AppHandle&, const Invocation& call) {
  PELMOR_TRY(record,
             required_arg(call, "transcription", &foundation::read_record<TranscriptionRecord>));
  // Transcripts stay out of the log: what the user said is theirs.
  foundation::log_line("[database] add_transcription called, id: " + record->id +
                       ", text length: " + std::to_string(record->text.size()));
  PELMOR_TRY(id, db_add_transcription(*record));
  return foundation::json_string(*id);
}

Reply get_transcription(const AppHandle&, const Invocation& call) {
  PELMOR_TRY(id, required_arg(call, "id", &foundation::read_text));
  return json_reply(db_get_transcription(*id));
}

Reply get_transcriptions(const AppHandle&, const Invocation& call) {
  TranscriptionQuery q;
  PELMOR_TRY(limit, optional_arg(call, "limit", &foundation::read_i32));
  PELMOR_TRY(offset, optional_arg(call, "offset", &foundation::read_i32));
  PELMOR_TRY(query, optional_arg(call, "query", &foundation::read_text));
  PELMOR_TRY(sort_by, optional_arg(call, "sortBy", &foundation::read_text));
  PELMOR_TRY(sort_order, optional_arg(call, "sortOrder", &foundation::read_text));
  PELMOR_TRY(favorite, optional_arg(call, "favorite", &foundation::read_bool));
  q.limit = *limit;
  q.offset = *offset;
  q.query = std::move(*query);
  q.sort_by = std::move(*sort_by);
  q.sort_order = std::move(*sort_order);
  q.favorite = *favorite;
  return json_reply(db_get_transcriptions(q));
}

Reply update_transcription(const AppHandle&, const Invocation& call) {
  PELMOR_TRY(id, required_arg(call, "id", &foundation::read_text));
  PELMOR_TRY(updates, required_arg(call, "updates", &foundation::read_record<TranscriptionUpdate>));
  PELMOR_TRY(changed, db_update_transcription(*id, *updates));
  return shell::reply_bool(*changed);
}

Reply delete_transcription(const AppHandle&, const Invocation& call) {
  PELMOR_TRY(id, required_arg(call, "id", &foundation::read_text));
  PELMOR_TRY(deleted, db_delete_transcription(*id));
  return shell::reply_bool(*deleted);
}

Reply get_transcription_stats(const AppHandle&, const Invocation&) {
  return json_reply(db_get_transcription_stats());
}

Reply get_transcription_count(const AppHandle&, const Invocation&) {
  PELMOR_TRY(count, db_get_transcription_count());
  return std::to_string(*count);
}

Reply create_song(const AppHandle&, const Invocation& call) {
  PELMOR_TRY(input, required_arg(call, "input", &foundation::read_record<CreateSongInput>));
  return json_reply(db_create_song(*input, unix_now()));
}

Reply get_songs(const AppHandle&, const Invocation&) {
  PELMOR_TRY(songs, db_get_songs());
  return list_to_json(*songs);
}

Reply get_song(const AppHandle&, const Invocation& call) {
  PELMOR_TRY(id, required_arg(call, "id", &foundation::read_i64));
  return json_reply(db_get_song(*id));
}

Reply update_song(const AppHandle&, const Invocation& call) {
  PELMOR_TRY(id, required_arg(call, "id", &foundation::read_i64));
  PELMOR_TRY(input, required_arg(call, "input", &foundation::read_record<UpdateSongInput>));
  return json_reply(db_update_song(*id, input->code, input->title, input->instruction,
                                   input->explanation, input->diff_json, unix_now()));
}

Reply delete_song(const AppHandle&, const Invocation& call) {
  PELMOR_TRY(id, required_arg(call, "id", &foundation::read_i64));
  PELMOR_TRY(deleted, db_delete_song(*id));
  return shell::reply_bool(*deleted);
}

Result<std::int32_t> read_page_size(const foundation::Json& value) {
  const std::string expected = "a page size from 1 to " + std::to_string(kMaxHistoryPageSize);
  if (!value.is_number_integer()) return fail(foundation::type_message(value, expected));
  // An unsigned value too large for i64 is simply too large.
  std::int64_t size = value.is_number_unsigned() && value.get<std::uint64_t>() > kMaxHistoryPageSize
                          ? std::int64_t{kMaxHistoryPageSize} + 1
                          : value.get<std::int64_t>();
  if (size < 1 || size > kMaxHistoryPageSize)
    return fail(foundation::value_message(value, expected));
  return static_cast<std::int32_t>(size);
}

// Version ids start at 1: a cursor below that can only be a fault of the caller.
Result<std::int64_t> read_version_id(const foundation::Json& value) {
  PELMOR_TRY(id, foundation::read_i64(value));
  if (*id < 1) return fail(foundation::value_message(value, "a version id (1 or more)"));
  return *id;
}

// Without `limit`, every version (or those after `afterId`); with it, one page of the newest
// versions or of those before `beforeId`, as {"total":N,"entries":[...]}.
Reply get_song_history(const AppHandle&, const Invocation& call) {
  PELMOR_TRY(song_id, required_arg(call, "songId", &foundation::read_i64));
  PELMOR_TRY(after_id, optional_arg(call, "afterId", &foundation::read_i64));
  PELMOR_TRY(before_id, optional_arg(call, "beforeId", &read_version_id));
  PELMOR_TRY(limit, optional_arg(call, "limit", &read_page_size));
  if (!*limit) {
    if (*before_id)
      return fail(shell::invalid_args(call.command, "beforeId", "a cursor needs a `limit`"));
    PELMOR_TRY(entries, db_get_song_history(*song_id, *after_id));
    return song_history_to_json(*entries);
  }
  if (*after_id) {
    return fail(shell::invalid_args(call.command, "afterId",
                                    "reads every later version, so it takes no `limit`"));
  }
  PELMOR_TRY(page, db_get_song_history_page(*song_id, *before_id, **limit));
  return song_history_page_to_json(*page);
}

Reply export_csv(const AppHandle& app, const Invocation&) {
  return json_reply(export_transcriptions_csv(app));
}

}  // namespace

shell::SerialQueue& database_queue() {
  static shell::SerialQueue queue;
  return queue;
}

void register_database_commands(shell::CommandTable& table) {
  // One connection serves them all: they take turns for it, each waiting for another program's
  // lock until kDatabaseWait after the call was made.
  auto in_turn = [&table](std::string name, Reply (*body)(const AppHandle&, const Invocation&)) {
    table.add_in_turn(std::move(name), database_queue(),
                      [body](const AppHandle& app, const Invocation& call) {
                        CallDeadline deadline(call.made + kDatabaseWait);
                        return body(app, call);
                      });
  };
  in_turn("add_transcription", &add_transcription);
  in_turn("get_transcription", &get_transcription);
  in_turn("get_transcriptions", &get_transcriptions);
  in_turn("update_transcription", &update_transcription);
  in_turn("delete_transcription", &delete_transcription);
  in_turn("get_transcription_stats", &get_transcription_stats);
  in_turn("get_transcription_count", &get_transcription_count);
  in_turn("create_song", &create_song);
  in_turn("get_songs", &get_songs);
  in_turn("get_song", &get_song);
  in_turn("update_song", &update_song);
  in_turn("delete_song", &delete_song);
  in_turn("get_song_history", &get_song_history);
  // The export waits on the save dialog for as long as the user takes: it must not hold up the
  // queue, so it stays on the pool and its reads wait kDatabaseWait each.
  table.add("export_transcriptions_csv", &export_csv);
}

}  // namespace pelmor::database
