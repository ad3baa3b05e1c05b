#pragma once
// The song store: songs and every version of each. Writes run in one transaction each.
#include <cstdint>
#include <optional>
#include <vector>

#include "database/records.hpp"
#include "database/sqlite.hpp"
#include "foundation/result.hpp"

namespace pelmor::database {

Result<Song> db_create_song(const CreateSongInput& input, std::int64_t now);
Result<std::vector<Song>> db_get_songs();
Result<std::optional<Song>> db_get_song(std::int64_t id);
Result<Song> db_update_song(std::int64_t id, const std::string& code, const std::string& title,
                            const std::optional<std::string>& instruction,
                            const std::optional<std::string>& explanation,
                            const std::optional<std::string>& diff_json, std::int64_t now);
Result<bool> db_delete_song(std::int64_t id);
// Every version of the song, oldest first; with `after_id`, only the versions stored after that
// one (versions are only ever added, so a list already held needs no more than those).
Result<std::vector<SongHistoryEntry>> db_get_song_history(
    std::int64_t song_id, std::optional<std::int64_t> after_id = std::nullopt);
// The largest page a list may ask for: a page is read, sent and parsed whole.
inline constexpr std::int32_t kMaxHistoryPageSize = 500;
// Up to `limit` versions of the song listed just before version `before_id`, or its newest ones
// without a cursor, oldest first, with the song's number of versions. A cursor that names no
// version of the song (the song deleted meanwhile) gives no versions. The cursor is a version,
// not a position, so versions added meanwhile neither repeat nor skip any.
Result<SongHistoryPage> db_get_song_history_page(std::int64_t song_id,
                                                 std::optional<std::int64_t> before_id,
                                                 std::int32_t limit);

// The next row of a songs or history query: a record, none at the end, or an error.
Result<std::optional<Song>> next_song_row(Statement& statement);
Result<std::optional<SongHistoryEntry>> next_history_row(Statement& statement);

// Whole seconds since the Unix epoch, UTC.
std::int64_t unix_now();

}  // namespace pelmor::database
