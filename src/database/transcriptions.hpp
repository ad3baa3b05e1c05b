#pragma once
// The transcript store: every operation runs inside one with_connection call.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/records.hpp"
#include "foundation/result.hpp"

namespace pelmor::database {

struct TranscriptionQuery {
  std::optional<std::int32_t> limit;
  std::optional<std::int32_t> offset;
  std::optional<std::string> query;
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_order;
  std::optional<bool> favorite;
};

Result<std::string> db_add_transcription(const TranscriptionRecord& record);
Result<std::optional<TranscriptionRecord>> db_get_transcription(const std::string& id);
Result<TranscriptionPage> db_get_transcriptions(const TranscriptionQuery& query);
Result<bool> db_update_transcription(const std::string& id, const TranscriptionUpdate& updates);
Result<bool> db_delete_transcription(const std::string& id);
Result<TranscriptionStats> db_get_transcription_stats();
Result<std::int32_t> db_get_transcription_count();

// Pure pieces of the list query, exposed for tests.
// The search text as a LIKE pattern that matches it literally (escape character '\').
std::string like_pattern(std::string_view query);
// "ASC" or "DESC": upper-cased with full case mapping, then compared.
const char* sort_direction(std::string_view sort_order);
// One of the fixed column names; anything else is created_at.
const char* sort_column(std::string_view sort_by);
// Words between runs of Unicode White_Space, as the live stream splits them.
std::int64_t count_words(std::string_view text);

}  // namespace pelmor::database
