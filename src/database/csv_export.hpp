#pragma once
// Every transcript, newest first, into one CSV file that the user picks.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "database/records.hpp"
#include "foundation/result.hpp"
#include "shell/app_handle.hpp"

namespace pelmor::database {

// Quoted when the value holds a comma, a double quote, a line feed or a carriage return; a
// leading apostrophe when it starts with "=", "+", "-", "@", a tab or a carriage return, so that
// spreadsheets read it as text rather than as a formula.
std::string escape_csv_field(std::string_view value);
// Milliseconds since the epoch as "%Y-%m-%d %H:%M:%S" in UTC; empty outside years 0000-9999.
std::string format_timestamp(std::int64_t created_at_ms);
// Two digits after the point, correctly rounded; empty for none.
std::string format_fixed2(const std::optional<double>& value);
// "dovel-transcriptions-YYYY-MM-DD.csv" for the local date.
std::string default_export_file_name();

// The same three, appended to a buffer in place.
void append_csv_field(std::string& out, std::string_view value);
void append_timestamp(std::string& out, std::int64_t created_at_ms);
void append_fixed2(std::string& out, const std::optional<double>& value);

// Runs the export query and hands the CSV text (header first) to the sink in pieces of about
// a mebibyte, never the whole file at once. A sink failure ends the pass with its error.
// Gives the number of rows written.
Result<std::int64_t> db_write_transcriptions_csv(
    const std::function<Status(std::string_view)>& sink);

Result<ExportResult> export_transcriptions_csv(const shell::AppHandle& app);

}  // namespace pelmor::database
