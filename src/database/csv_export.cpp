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
#include "foundation/atomic_file.hpp"
#include "foundation/log_line.hpp"
#include "foundation/os_error.hpp"
#include "foundation/unicode_text.hpp"

namespace pelmor::database {

namespace {

constexpr std::size_t kFlushBytes = 1 << 20;

constexpr std::string_view kHeader =
    "ID,Text,Date Created,Duration (seconds),Model,Source,Language,Confidence,Favorite\n";

void append_padded(std::string& out, long long value, int width) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  auto length = static_cast<int>(end - digits);
  if (length < width) out.append(static_cast<std::size_t>(width - length), '0');
  out.append(digits, end);
}

// Stored bytes that are not UTF-8 are written as replacement characters, as the reply readers
// do; the copy is made only for such rare values.
void append_text_field(std::string& out, std::string_view bytes) {
  if (foundation::is_valid_utf8(bytes)) {
    append_csv_field(out, bytes);
  } else {
    append_csv_field(out, foundation::utf8_lossy(bytes));
  }
}

}  // namespace

void append_csv_field(std::string& out, std::string_view value) {
  // Spreadsheets take a cell that starts with one of these for a formula (=HYPERLINK(...) would
  // run on import); a leading apostrophe makes them read it as text.
  bool formula_like =
      !value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos;
  // A bare carriage return also ends a record for most readers, so it is quoted too.
  if (value.find_first_of(",\"\n\r") == std::string_view::npos) {
    if (formula_like) out += '\'';
    out += value;
    return;
  }
  out += '"';
  if (formula_like) out += '\'';
  for (std::size_t quote; (quote = value.find('"')) != std::string_view::npos;) {
    out.append(value.data(), quote + 1);
    out += '"';
    value.remove_prefix(quote + 1);
  }
  out += value;
  out += '"';
}

std::string escape_csv_field(std::string_view value) {
  std::string out;
  append_csv_field(out, value);
  return out;
}

void append_timestamp(std::string& out, std::int64_t created_at_ms) {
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
  if (days < -800000 || days > 3000000) return;
  year_month_day date{sys_days{std::chrono::days{days}}};
  int year = static_cast<int>(date.year());
  if (year < 0 || year > 9999) return;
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
}

std::string format_timestamp(std::int64_t created_at_ms) {
  std::string out;
  append_timestamp(out, created_at_ms);
  return out;
}

void append_fixed2(std::string& out, const std::optional<double>& value) {
  if (!value) return;
  if (!std::isfinite(*value)) {
    out += std::isnan(*value) ? "NaN" : (*value > 0 ? "inf" : "-inf");
    return;
  }
  char buffer[400];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed, 2);
  if (ec != std::errc()) return;
  out.append(buffer, end);
}

std::string format_fixed2(const std::optional<double>& value) {
  std::string out;
  append_fixed2(out, value);
  return out;
}

Result<std::int64_t> db_write_transcriptions_csv(
    const std::function<Status(std::string_view)>& sink) {
  return with_connection([&](Connection& db) -> Result<std::int64_t> {
    PELMOR_TRY(
        stmt,
        db.prepare(
            "SELECT id, text, created_at, audio_duration, model, source, language, confidence, "
            "is_favorite FROM "
            "transcriptions ORDER BY created_at DESC"));
    std::string buffer;
    buffer.reserve(kFlushBytes + (64 << 10));
    buffer += kHeader;
    std::int64_t rows = 0;
    auto text = [&](int column) -> Status {
      PELMOR_TRY(value, stmt->text_bytes(column));
      append_text_field(buffer, *value);
      return {};
    };
    auto optional_text = [&](int column) -> Status {
      PELMOR_TRY(value, stmt->optional_text_bytes(column));
      if (*value) append_text_field(buffer, **value);
      return {};
    };
    auto fixed2 = [&](int column) -> Status {
      PELMOR_TRY(value, stmt->optional_real(column));
      append_fixed2(buffer, *value);
      return {};
    };
    for (;;) {
      PELMOR_TRY(row, stmt->step());
      if (!*row) break;
      PELMOR_TRY(created_at, stmt->integer(2));
      PELMOR_TRY(favorite, stmt->integer32(8));
      PELMOR_CHECK(text(0));
      buffer += ',';
      PELMOR_CHECK(text(1));
      buffer += ',';
      append_timestamp(buffer, *created_at);
      buffer += ',';
      PELMOR_CHECK(fixed2(3));
      buffer += ',';
      PELMOR_CHECK(optional_text(4));
      buffer += ',';
      PELMOR_CHECK(optional_text(5));
      buffer += ',';
      PELMOR_CHECK(optional_text(6));
      buffer += ',';
      PELMOR_CHECK(fixed2(7));
      buffer += *favorite == 1 ? ",Yes\n" : ",No\n";
      ++rows;
      if (buffer.size() >= kFlushBytes) {
        PELMOR_CHECK(sink(buffer));
        buffer.clear();
      }
    }
    if (!buffer.empty()) PELMOR_CHECK(sink(buffer));
    return rows;
  });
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
  // Only whether there is anything to export is asked before the dialog: the rows are read
  // after the user has chosen the file, straight into it.
  auto any = with_connection([](Connection& db) -> Result<bool> {
    PELMOR_TRY(row, first_row(db, "SELECT EXISTS (SELECT 1 FROM transcriptions)"));
    PELMOR_TRY(exists, row->integer(0));
    return *exists != 0;
  });
  PELMOR_CHECK(any);
  if (!*any)
    return ExportResult{false, std::nullopt, std::nullopt, "No transcriptions to export",
                        std::nullopt};

  shell::SaveDialogOptions options;
  options.title = "Export Transcription History";
  options.default_file_name = default_export_file_name();
  options.filters = {{"CSV Files", {"csv"}}, {"All Files", {"*"}}};
  PELMOR_TRY(chosen, app.save_dialog(options));
  const auto& path = *chosen;
  if (!path) return ExportResult{false, std::nullopt, true, std::nullopt, std::nullopt};

  // A replaced file keeps its mode, a new one is readable by all.
  mode_t mode = foundation::existing_mode_or(*path, 0644);
  auto file = foundation::AtomicFile::create(*path);
  if (!file) return fail("Failed to write CSV: " + file.error());
  bool write_failed = false;
  auto rows = db_write_transcriptions_csv([&](std::string_view bytes) -> Status {
    auto written = file->write(bytes);
    write_failed = !written;
    return written;
  });
  // Until commit the target is untouched; the temporary file goes with `file` on every way out.
  if (!rows) return fail(write_failed ? "Failed to write CSV: " + rows.error() : rows.error());
  if (*rows == 0)
    return ExportResult{false, std::nullopt, std::nullopt, "No transcriptions to export",
                        std::nullopt};
  if (auto committed = file->commit(mode); !committed)
    return fail("Failed to write CSV: " + committed.error());
  foundation::log_line("[database] Exported " + std::to_string(*rows) + " transcriptions to CSV");
  return ExportResult{true, static_cast<std::int32_t>(*rows), std::nullopt, std::nullopt,
                      foundation::path_text(*path)};
}

}  // namespace pelmor::database
