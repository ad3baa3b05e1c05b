/*
 * Turns the transcriptions table into CSV text and stores it in a target file. bare_export steps
 * the query newest first and appends one line per row after a header, using append_csv_field for
 * text columns and append_fixed2 for the duration and confidence, then writes the string out.
 */
#pragma once
// The bare export: the same query as the program's, the same CSV text built straight into one
// string, one write and an fsync of the file. Shared by the database benchmark and the bare
// program that the window's export benchmark runs beside the real program.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <charconv>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace bare_work {

// Quotes a field only when it holds a comma, quote, newline or carriage return, doubling each
// inner quote: a"b,c becomes "a""b,c". A null text gives an empty field.
inline void append_csv_field(std::string& out, const char* text, int bytes) {
  std::string_view value(text ? text : "", text ? static_cast<std::size_t>(bytes) : 0);
  if (value.find_first_of(",\"\n\r") == std::string_view::npos) {
    out += value;
    return;
  }
  out += '"';
  for (char ch : value) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

// NULL leaves the field empty; otherwise two decimals, so 2.5 becomes 2.50.
inline void append_fixed2(std::string& out, sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return;
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer,
                                 sqlite3_column_double(stmt, column), std::chars_format::fixed, 2);
  if (ec == std::errc()) out.append(buffer, end);
}

inline void bare_export(sqlite3* db, const std::filesystem::path& target) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT id, text, created_at, audio_duration, model, source, language, "
                     "confidence, is_favorite FROM transcriptions ORDER BY created_at DESC",
                     -1, &stmt, nullptr);
  std::string out =
      "ID,Text,Date Created,Duration (seconds),Model,Source,Language,Confidence,Favorite\n";
  auto text = [&](int c) {
    append_csv_field(out, reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                     sqlite3_column_bytes(stmt, c));
  };
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    text(0);
    out += ',';
    text(1);
    out += ',';
    // created_at holds milliseconds: 1700000000123 becomes 1700000000 seconds, printed as UTC.
    std::time_t secs = static_cast<std::time_t>(sqlite3_column_int64(stmt, 2) / 1000);
    std::tm utc{};
    gmtime_r(&secs, &utc);
    char stamp[32];
    out.append(stamp, std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc));
    out += ',';
    append_fixed2(out, stmt, 3);
    for (int c = 4; c <= 6; ++c) {
      out += ',';
      text(c);
    }
    out += ',';
    append_fixed2(out, stmt, 7);
    // Only the integer 1 gives Yes; any other value, NULL included, gives No.
    out += sqlite3_column_int(stmt, 8) == 1 ? ",Yes\n" : ",No\n";
  }
  sqlite3_finalize(stmt);
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const char* data = out.data();
  std::size_t left = out.size();
  // write may take fewer bytes than asked, so the loop advances until all are written, stopping on
  // an error or zero.
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
}

}  // namespace bare_work
