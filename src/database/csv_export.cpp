#include "database/csv_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>

#include "database/database.hpp"
#include "shell/atomic_file.hpp"
#include "shell/log_line.hpp"
#include "shell/os_error.hpp"

namespace pelmor::database {

namespace {

void append_padded(std::string& out, long long value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width)
    out.append(static_cast<std::size_t>(width) - digits.size(), '0');
  out += digits;
}

}  // namespace

Result<std::vector<ExportRow>> db_get_transcriptions_for_export() {
  return with_connection([](Connection& db) -> Result<std::vector<ExportRow>> {
    auto stmt = db.prepare(
        "SELECT id, text, created_at, audio_duration, model, source, language, confidence, "
        "is_favorite FROM "
        "transcriptions ORDER BY created_at DESC");
    if (!stmt) return fail(stmt.error());
    std::vector<ExportRow> rows;
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) return rows;
      ExportRow r;
      PELMOR_DB_CHECK(take(stmt->text(0), r.id));
      PELMOR_DB_CHECK(take(stmt->text(1), r.text));
      PELMOR_DB_CHECK(take(stmt->integer(2), r.created_at));
      PELMOR_DB_CHECK(take(stmt->optional_real(3), r.audio_duration));
      PELMOR_DB_CHECK(take(stmt->optional_text(4), r.model));
      PELMOR_DB_CHECK(take(stmt->optional_text(5), r.source));
      PELMOR_DB_CHECK(take(stmt->optional_text(6), r.language));
      PELMOR_DB_CHECK(take(stmt->optional_real(7), r.confidence));
      PELMOR_DB_CHECK(take(stmt->integer32(8), r.is_favorite));
      rows.push_back(std::move(r));
    }
  });
}

std::string escape_csv_field(std::string_view value) {
  // A bare carriage return also ends a record for most readers, so it is quoted too.
  if (value.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string format_timestamp(std::int64_t created_at_ms) {
  using namespace std::chrono;
  // Floor division: milliseconds are dropped towards the earlier second.
  std::int64_t secs = created_at_ms / 1000;
  if (created_at_ms % 1000 < 0) --secs;
  std::int64_t days = secs / 86400;
  std::int64_t rest = secs % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Keeps the day count well inside what the calendar types can convert.
  if (days < -800000 || days > 3000000) return "";
  year_month_day date{sys_days{std::chrono::days{days}}};
  int year = static_cast<int>(date.year());
  if (year < 0 || year > 9999) return "";
  std::string out;
  append_padded(out, year, 4);
  out += '-';
  append_padded(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  append_padded(out, static_cast<unsigned>(date.day()), 2);
  out += ' ';
  append_padded(out, rest / 3600, 2);
  out += ':';
  append_padded(out, rest % 3600 / 60, 2);
  out += ':';
  append_padded(out, rest % 60, 2);
  return out;
}

std::string format_fixed2(const std::optional<double>& value) {
  if (!value) return "";
  if (!std::isfinite(*value)) return std::isnan(*value) ? "NaN" : (*value > 0 ? "inf" : "-inf");
  char buffer[400];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed, 2);
  if (ec != std::errc()) return "";
  return std::string(buffer, end);
}

std::string build_csv(const std::vector<ExportRow>& rows) {
  std::string out =
      "ID,Text,Date Created,Duration (seconds),Model,Source,Language,Confidence,Favorite\n";
  for (const ExportRow& r : rows) {
    out += escape_csv_field(r.id);
    out += ',';
    out += escape_csv_field(r.text);
    out += ',';
    out += escape_csv_field(format_timestamp(r.created_at));
    out += ',';
    out += format_fixed2(r.audio_duration);
    out += ',';
    out += escape_csv_field(r.model.value_or(""));
    out += ',';
    out += escape_csv_field(r.source.value_or(""));
    out += ',';
    out += escape_csv_field(r.language.value_or(""));
    out += ',';
    out += format_fixed2(r.confidence);
    out += ',';
    out += r.is_favorite == 1 ? "Yes" : "No";
    out += '\n';
  }
  return out;
}

std::string default_export_file_name() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string name = "dovel-transcriptions-";
  append_padded(name, local.tm_year + 1900LL, 4);
  name += '-';
  append_padded(name, local.tm_mon + 1, 2);
  name += '-';
  append_padded(name, local.tm_mday, 2);
  return name + ".csv";
}

Result<ExportResult> export_transcriptions_csv(const shell::AppHandle& app) {
  auto rows = db_get_transcriptions_for_export();
  if (!rows) return fail(rows.error());
  if (rows->empty())
    return ExportResult{false, std::nullopt, std::nullopt, "No transcriptions to export"};

  shell::SaveDialogOptions options;
  options.title = "Export Transcription History";
  options.default_file_name = default_export_file_name();
  options.filters = {{"CSV Files", {"csv"}}, {"All Files", {"*"}}};
  auto path = app.save_dialog(options);
  if (!path) return ExportResult{false, std::nullopt, true, std::nullopt};

  std::string content = build_csv(*rows);
  // A replaced file keeps its mode, a new one is readable by all.
  if (auto written =
          shell::write_file_atomically(*path, content, shell::existing_mode_or(*path, 0644));
      !written) {
    return fail("Failed to write CSV: " + written.error());
  }
  shell::log_line("[database] Exported " + std::to_string(rows->size()) + " transcriptions to CSV");
  return ExportResult{true, static_cast<std::int32_t>(rows->size()), std::nullopt, std::nullopt};
}

}  // namespace pelmor::database
