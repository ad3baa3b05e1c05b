#pragma once
// Every transcript, newest first, into one CSV file that the user picks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/records.hpp"
#include "shell/app_handle.hpp"
#include "shell/result.hpp"

namespace pelmor::database {

struct ExportRow {
  std::string id;
  std::string text;
  std::int64_t created_at = 0;
  std::optional<double> audio_duration;
  std::optional<std::string> model;
  std::optional<std::string> source;
  std::optional<std::string> language;
  std::optional<double> confidence;
  std::int32_t is_favorite = 0;
};

Result<std::vector<ExportRow>> db_get_transcriptions_for_export();

// Quoted when the value holds a comma, a double quote, a line feed or a carriage return.
std::string escape_csv_field(std::string_view value);
// Milliseconds since the epoch as "%Y-%m-%d %H:%M:%S" in UTC; empty outside years 0000-9999.
std::string format_timestamp(std::int64_t created_at_ms);
// Two digits after the point, correctly rounded; empty for none.
std::string format_fixed2(const std::optional<double>& value);
// The header line and one line per row, each ending with a line feed.
std::string build_csv(const std::vector<ExportRow>& rows);
// "dovel-transcriptions-YYYY-MM-DD.csv" for the local date.
std::string default_export_file_name();

Result<ExportResult> export_transcriptions_csv(const shell::AppHandle& app);

}  // namespace pelmor::database
