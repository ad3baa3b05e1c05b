/*
 * Tests the export_transcriptions_csv command: its file dialog, the CSV it writes, how it replaces
 * the target, and what it leaves behind on failure, together with its escaping, timestamp and
 * number helpers. ExportTest adds rows through add_transcription while hiding what that command
 * prints. exported() returns the reply and keeps the printed text in output. The fake app's
 * dialog_answer sets the file the dialog returns, and a case that leaves it unset gets a cancelled
 * dialog. StatementLog hooks the SQLite trace callback on the slot's connection and records each
 * statement, which lets a case check when the rows are read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "database/csv_export.hpp"
#include "db_fixture.hpp"

namespace pelmor::testing {
namespace {

using foundation::Json;

// Reads in binary so that carriage returns in the CSV come back unchanged; a missing file yields
// an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ExportTest : public DatabaseTest {
 protected:
  void add(Json record) {
    ::testing::internal::CaptureStdout();
    ok("add_transcription", {{"transcription", std::move(record)}});
    ::testing::internal::GetCapturedStdout();
  }
  Json exported() {
    ::testing::internal::CaptureStdout();
    Json result = ok_json("export_transcriptions_csv");
    // Stdout is captured around the call so the line the command prints on success can be
    // compared.
    output = ::testing::internal::GetCapturedStdout();
    return result;
  }
  std::string output;
};

TEST_F(ExportTest, EmptyTableShowsNoDialog) {
  // With no rows, the reply carries the error before any dialog, so dialogs_shown stays empty.
  EXPECT_EQ(
      ok("export_transcriptions_csv"),
      R"({"success":false,"count":null,"cancelled":null,"error":"No transcriptions to export","path":null})");
  EXPECT_TRUE(app.dialogs_shown.empty());
}

TEST_F(ExportTest, CancelWritesNothing) {
  // One row is enough to reach the dialog, and since dialog_answer is unset, the dialog comes back
  // cancelled.
  add({{"id", "a"}, {"text", "t"}, {"created_at", 0}, {"is_favorite", false}});
  EXPECT_EQ(
      exported(),
      Json::parse(R"({"success":false,"count":null,"cancelled":true,"error":null,"path":null})"));
  EXPECT_EQ(output, "");
  ASSERT_EQ(app.dialogs_shown.size(), 1u);
  const auto& dialog = app.dialogs_shown[0];
  EXPECT_EQ(dialog.title, "Export Transcription History");
  EXPECT_EQ(dialog.default_file_name, database::default_export_file_name());
  EXPECT_TRUE(dialog.default_file_name.starts_with("dovel-transcriptions-"));
  // Only the length is compared against a sample name, because the date part changes with the day
  // the test runs.
  EXPECT_EQ(dialog.default_file_name.size(),
            std::string("dovel-transcriptions-2026-01-01.csv").size());
  ASSERT_EQ(dialog.filters.size(), 2u);
  EXPECT_EQ(dialog.filters[0].name, "CSV Files");
  EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"csv"});
  EXPECT_EQ(dialog.filters[1].name, "All Files");
  EXPECT_EQ(dialog.filters[1].extensions, std::vector<std::string>{"*"});
}

TEST_F(ExportTest, WritesEveryRowNewestFirstAndReplacesTheTarget) {
  add({{"id", "old"},
       {"text", "plain"},
       {"created_at", 1500},
       {"is_favorite", true},
       {"audio_duration", 3},
       {"confidence", 0.125},
       {"model", "tiny"},
       {"source", "mic"},
       {"language", "en"}});
  // This text holds a comma, quotes and a newline, so it must be quoted with its quotes doubled.
  add({{"id", "new"},
       {"text", "a, \"quoted\"\nline"},
       {"created_at", 86399999},
       {"is_favorite", false},
       {"audio_duration", 2.5}});
  // A lone carriage return also forces quoting, as the last expected line shows.
  add({{"id", "cr"}, {"text", "one\rtwo"}, {"created_at", 0}, {"is_favorite", false}});
  auto target = app.root / "out.csv";
  {
    // The existing target is longer than nothing, and the expected content has no leftover tail,
    // so the file is replaced whole.
    std::ofstream old(target);
    old << "previous content that is longer than nothing at all\n";
  }
  app.dialog_answer = target;
  EXPECT_EQ(exported(),
            Json::parse(R"({"success":true,"count":3,"cancelled":null,"error":null,"path":")" +
                        target.string() + R"("})"));
  EXPECT_EQ(output, "[database] Exported 3 transcriptions to CSV\n");
  // Rows come out by created_at, newest first. 86399999 ms is 23:59:59, 1500 ms drops its fraction
  // to 00:00:01, and 0 is the epoch. Durations 2.5 and 3 print with two decimals, confidence 0.125
  // prints 0.12, absent fields are empty cells, and true prints Yes.
  EXPECT_EQ(read_file(target),
            "ID,Text,Date Created,Duration (seconds),Model,Source,Language,Confidence,Favorite\n"
            "new,\"a, \"\"quoted\"\"\nline\",1970-01-01 23:59:59,2.50,,,,,No\n"
            "old,plain,1970-01-01 00:00:01,3.00,tiny,mic,en,0.12,Yes\n"
            "cr,\"one\rtwo\",1970-01-01 00:00:00,,,,,,No\n");
  // Only the target is left in the folder: the temporary file was renamed over it.
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(app.root))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(ExportTest, FailedWriteKeepsTheExistingFile) {
  add({{"id", "a"}, {"text", "t"}, {"created_at", 0}, {"is_favorite", false}});
  // The folder does not exist, so the file cannot be written; the error carries the system text
  // and nothing is printed.
  app.dialog_answer = app.root / "no-such-folder" / "out.csv";
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(error("export_transcriptions_csv"), "Failed to write CSV: No such file or directory");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  // A folder as the target: the rename fails and leaves it, and no temporary file, behind.
  auto folder_target = app.root / "taken";
  std::filesystem::create_directories(folder_target / "inside");
  app.dialog_answer = folder_target;
  EXPECT_EQ(error("export_transcriptions_csv"), "Failed to write CSV: Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(folder_target / "inside"));
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(app.root))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 0);
}

// The statements the slot's connection runs while the traced scope lasts.
class StatementLog {
 public:
  // Keeps the raw handle and registers record for SQLITE_TRACE_STMT, which fires as each statement
  // starts running.
  StatementLog() {
    (void)database::with_connection([this](database::Connection& db) -> Status {
      db_ = db.raw();
      sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementLog::record, this);
      return {};
    });
  }
  // A zero mask with a null callback removes the trace, so later statements on the slot's
  // connection are not logged into a destroyed object.
  ~StatementLog() {
    (void)database::with_connection([](database::Connection& db) -> Status {
      sqlite3_trace_v2(db.raw(), 0, nullptr, nullptr);
      return {};
    });
  }
  bool ran(std::string_view part) const {
    for (const auto& sql : statements)
      if (sql.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> statements;

 private:
  // For SQLITE_TRACE_STMT the third pointer is the prepared statement; sqlite3_sql can return
  // null, which is stored as an empty string.
  static int record(unsigned, void* self, void* stmt, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    static_cast<StatementLog*>(self)->statements.push_back(sql ? sql : "");
    return 0;
  }
  sqlite3* db_ = nullptr;
};

// The rows are read only once the user has picked a file: a cancelled dialog reads none.
TEST_F(ExportTest, RowsAreReadOnlyAfterTheDialog) {
  add({{"id", "a"}, {"text", "t"}, {"created_at", 0}, {"is_favorite", false}});
  {
    // This log lives only during the cancelled export, so the row query must be absent from it.
    StatementLog log;
    EXPECT_EQ(exported()["cancelled"], true);
    EXPECT_FALSE(log.ran("FROM transcriptions ORDER BY created_at DESC"));
  }
  app.dialog_answer = app.root / "out.csv";
  StatementLog log;
  EXPECT_EQ(exported()["count"], 1);
  EXPECT_TRUE(log.ran("FROM transcriptions ORDER BY created_at DESC"));
}

// Far more rows than one buffer holds: the file is the same as one built in one piece.
TEST_F(ExportTest, ManyRowsStreamIntoTheSameFile) {
  std::string expected =
      "ID,Text,Date Created,Duration (seconds),Model,Source,Language,Confidence,Favorite\n";
  std::vector<std::string> lines;
  sql("BEGIN");
  for (int i = 0; i < 3000; ++i) {
    std::string id = "id-" + std::to_string(i);
    // Every third row (i % 3 == 0) gets a comma, quotes and a newline, which forces quoting. For
    // example, i = 0 is 400 'a' characters followed by the tail, written in the quoted form with
    // doubled quotes.
    std::string text = std::string(400 + i % 7, 'a' + i % 26) + (i % 3 ? "" : ", \"q\"\n");
    std::string quoted =
        i % 3 ? text : "\"" + std::string(400 + i % 7, 'a' + i % 26) + ", \"\"q\"\"\n\"";
    // All 3000 inserts run in one transaction. Odd i gets duration 1.5 and is_favorite 1, and
    // every fifth row has no model.
    sql("INSERT INTO transcriptions (id, text, created_at, audio_duration, model, is_favorite) "
        "VALUES ('" +
        id + "', '" + text + "', " + std::to_string(1000LL * i) + ", " + (i % 2 ? "1.5" : "NULL") +
        ", " + (i % 5 ? "'m'" : "NULL") + ", " + std::to_string(i % 2) + ")");
    lines.push_back(id + "," + quoted + "," + database::format_timestamp(1000LL * i) + "," +
                    (i % 2 ? "1.50" : "") + "," + (i % 5 ? "m" : "") + ",,,," +
                    (i % 2 ? "Yes" : "No") + "\n");
  }
  sql("COMMIT");
  // created_at rises with i, so the newest-first export is the reverse of lines.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) expected += *it;
  // This guarantees the expected output runs past one MiB.
  ASSERT_GT(expected.size(), 1u << 20);
  app.dialog_answer = app.root / "many.csv";
  EXPECT_EQ(exported()["count"], 3000);
  EXPECT_EQ(read_file(app.root / "many.csv"), expected);
}

// A row that cannot be read, deep in the file, fails the export and keeps the old file.
TEST_F(ExportTest, UnreadableRowKeepsTheExistingFile) {
  // The good rows have created_at 10 to 5009, and the bad row has created_at 1, so the bad row is
  // exported last, after a large part of the file is already written.
  sql("BEGIN");
  for (int i = 0; i < 5000; ++i) {
    sql("INSERT INTO transcriptions (id, text, created_at, is_favorite) VALUES ('r" +
        std::to_string(i) + "', '" + std::string(300, 'x') + "', " + std::to_string(i + 10) +
        ", 0)");
  }
  sql("COMMIT");
  // is_favorite holds the real value 7.5, which reading that column refuses with the error checked
  // below; index 8 is the Favorite column.
  sql("INSERT INTO transcriptions (id, text, created_at, is_favorite) VALUES ('bad', 'x', 1, 7.5)");
  auto target = app.root / "out.csv";
  {
    std::ofstream old(target);
    old << "previous\n";
  }
  app.dialog_answer = target;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(error("export_transcriptions_csv"),
            "Invalid column type Real at index: 8, name: is_favorite");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(read_file(target), "previous\n");
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(app.root))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(CsvPieces, EscapingTimestampsAndNumbers) {
  struct Escape {
    const char* in;
    const char* out;
  } escapes[] = {{"", ""},
                 {"plain", "plain"},
                 {"a,b", "\"a,b\""},
                 {"say \"hi\"", "\"say \"\"hi\"\"\""},
                 {"a\nb", "\"a\nb\""},
                 {"a\rb", "\"a\rb\""},
                 {"tab\there", "tab\there"},
                 // What a spreadsheet would run as a formula is written as text.
                 {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
                 {"+1", "'+1"},
                 {"-2+3", "'-2+3"},
                 {"@SUM(A1)", "'@SUM(A1)"},
                 {"\tlead", "'\tlead"},
                 {"\rlead", "\"'\rlead\""},
                 {"a=b-c", "a=b-c"},
                 {" =x", " =x"}};
  // A field is quoted when it holds a comma, a quote, CR or LF, with its quotes doubled. A leading
  // =, +, -, @, tab or CR first gets a ' prefix, and quoting is then decided on the result. A tab
  // inside the text or a space before = changes nothing.
  for (const auto& e : escapes) EXPECT_EQ(database::escape_csv_field(e.in), e.out) << e.in;

  struct Stamp {
    std::int64_t ms;
    const char* text;
  } stamps[] = {{0, "1970-01-01 00:00:00"},
                {1500, "1970-01-01 00:00:01"},
                {86399999, "1970-01-01 23:59:59"},
                {-1, "1969-12-31 23:59:59"},
                {1700000000123, "2023-11-14 22:13:20"},
                {253402300799999, "9999-12-31 23:59:59"},
                {253402300800000, ""},
                {-62167219200000, "0000-01-01 00:00:00"},
                {-62167219200001, ""},
                {std::numeric_limits<std::int64_t>::max(), ""},
                {std::numeric_limits<std::int64_t>::min(), ""}};
  // Input is milliseconds, formatted in UTC with the fraction dropped, so -1 gives 1969-12-31
  // 23:59:59. Anything after 9999-12-31 23:59:59.999 or before 0000-01-01, including both int64
  // extremes, gives an empty string.
  for (const auto& s : stamps) EXPECT_EQ(database::format_timestamp(s.ms), s.text) << s.ms;

  EXPECT_EQ(database::format_fixed2(2.5), "2.50");
  EXPECT_EQ(database::format_fixed2(3.0), "3.00");
  EXPECT_EQ(database::format_fixed2(0.125), "0.12");  // 0.125 is exact: ties to even
  EXPECT_EQ(database::format_fixed2(1.005), "1.00");  // the double is just below 1.005
  EXPECT_EQ(database::format_fixed2(std::nullopt), "");
}

}  // namespace
}  // namespace pelmor::testing
