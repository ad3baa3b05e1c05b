// The database commands as the page calls them (argument decoding, store, JSON reply) against
// the bare SQLite statements they run, on 100,000 transcripts and a song with 1,000 versions.
// Prints medians and the ratio command / bare for each scenario.
//   bench_database [RUNS] [ONLY]   (ONLY: run just the scenarios whose name holds this text)
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bare_export.hpp"
#include "database/commands.hpp"
#include "database/database.hpp"
#include "shell/app_handle.hpp"
#include "shell/command_table.hpp"

namespace {

using namespace pelmor;
using foundation::Json;

class BenchApp : public shell::AppHandle {
 public:
  explicit BenchApp(std::filesystem::path root) : root_(std::move(root)) {}
  std::string identifier() const override { return "com.quenterello.pelmor"; }
  Result<std::filesystem::path> app_data_dir() const override { return root_ / "data"; }
  Result<std::filesystem::path> resource_dir() const override { return root_; }
  std::shared_ptr<shell::Window> get_window(std::string_view) const override { return nullptr; }
  const shell::Image& default_window_icon() const override { return icon_; }
  Status emit(std::string_view, std::string_view) const override { return {}; }
  // The export's dialog answers at once, so only the command's own work is measured.
  Result<std::optional<std::filesystem::path>> save_dialog(
      const shell::SaveDialogOptions&) const override {
    return root_ / "export.csv";
  }
  Result<shell::TrayId> create_tray(shell::TrayIconSpec) const override { return fail("no tray"); }
  void exit(int) const override {}
  void run_on_main_thread(std::function<void()> work) const override { work(); }
  void spawn(std::function<void()> task) const override { task(); }

 private:
  std::filesystem::path root_;
  shell::Image icon_;
};

const char* kWords[] = {"play",  "a",    "beat",  "with",   "the",   "kick",   "on",    "every",
                        "bar",   "and",  "add",   "some",   "bass",  "make",   "it",    "faster",
                        "slow",  "down", "drums", "hi-hat", "snare", "melody", "piano", "in",
                        "minor", "key",  "more",  "reverb", "less",  "delay",  "chord", "loop",
                        "four",  "bars", "tempo", "120",    "bpm",   "swing",  "jazz",  "techno"};

std::string sentence(std::mt19937& rng) {
  std::uniform_int_distribution<int> length(6, 30);
  std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
  std::string text;
  for (int i = length(rng); i > 0; --i) {
    if (!text.empty()) text += ' ';
    text += kWords[word(rng)];
  }
  return text;
}

void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, message);
    std::exit(1);
  }
}

void fill(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(
      db,
      "INSERT INTO transcriptions (id, text, created_at, audio_file_path, audio_duration, "
      "audio_file_size, audio_sample_rate, audio_channels, model, source, language, confidence, "
      "tags, "
      "is_favorite) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 16000, 1, 'ggml-tiny.en-q5_0', 'microphone', "
      "'en', ?7, NULL, ?8)",
      -1, &insert, nullptr);
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> seconds(1.0, 30.0);
  std::uniform_real_distribution<double> confidence(0.6, 1.0);
  for (int i = 0; i < 100000; ++i) {
    std::string id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
    std::string text = sentence(rng);
    std::string path = "/home/user/.local/share/com.quenterello.pelmor/temp/recording-" +
                       std::to_string(i) + ".wav";
    double duration = seconds(rng);
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 3, 1700000000000 + i * 60000LL);
    sqlite3_bind_text(insert, 4, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 5, duration);
    sqlite3_bind_int64(insert, 6, static_cast<sqlite3_int64>(duration * 32000) + 44);
    sqlite3_bind_double(insert, 7, confidence(rng));
    sqlite3_bind_int(insert, 8, i % 17 == 0);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec(db,
       "INSERT INTO songs (title, code, created_at, updated_at) VALUES ('Night drive', "
       "'s(\"bd\")', 1, 1)");
  sqlite3_prepare_v2(
      db,
      "INSERT INTO song_history (song_id, code, instruction, explanation, title, created_at, "
      "diff_json) VALUES (1, ?1, ?2, 'Added a layer', 'Night drive', ?3, ?4)",
      -1, &insert, nullptr);
  std::string code = "setcpm(30)\n";
  for (int i = 0; i < 1000; ++i) {
    if (code.size() < 2000) code += "stack(s(\"bd*2 sd\"), note(\"c3 e3 g3\").s(\"piano\"))\n";
    std::string instruction = sentence(rng);
    std::string diff =
        R"({"added":[)" + std::to_string(i % 40) + R"(],"removed":[],"modified":[1]})";
    sqlite3_bind_text(insert, 1, code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, instruction.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 3, 1700000000 + i);
    sqlite3_bind_text(insert, 4, diff.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec(db, "COMMIT");
  sqlite3_close(db);
}

// Bare statements on a connection of the benchmark's own: prepare, bind, step, read each column.
struct Bare {
  sqlite3* db = nullptr;
  long long sink = 0;

  void query(const char* sql, const std::vector<std::string>& texts = {},
             const std::vector<long long>& ints = {}) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    int n = 1;
    for (const auto& t : texts) sqlite3_bind_text(stmt, n++, t.c_str(), -1, SQLITE_TRANSIENT);
    for (long long v : ints) sqlite3_bind_int64(stmt, n++, v);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      int columns = sqlite3_column_count(stmt);
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_TEXT)
          sink += sqlite3_column_bytes(stmt, c);
        else
          sink += sqlite3_column_int64(stmt, c);
      }
    }
    sqlite3_finalize(stmt);
  }
  // One row, one text column: the whole reply as the program would hand it on.
  std::string text(const char* sql, const std::vector<long long>& ints) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    int n = 1;
    for (long long v : ints) sqlite3_bind_int64(stmt, n++, v);
    std::string out;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      out.assign(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    return out;
  }
  void stats() {
    query("SELECT COUNT(*) FROM transcriptions");
    query("SELECT COALESCE(SUM(audio_duration), 0) FROM transcriptions");
    query(
        "SELECT COALESCE(SUM(LENGTH(text) - LENGTH(REPLACE(text, ' ', '')) + 1), 0) FROM "
        "transcriptions WHERE "
        "text != ''");
  }
  void page(const std::string& like) {
    const char* columns =
        "SELECT id, text, created_at, audio_file_path, audio_duration, audio_file_size, "
        "audio_sample_rate, "
        "audio_channels, model, source, language, confidence, tags, is_favorite FROM "
        "transcriptions ";
    if (like.empty()) {
      query("SELECT COUNT(*) FROM transcriptions");
      query((std::string(columns) + "ORDER BY created_at DESC LIMIT ? OFFSET ?").c_str(), {},
            {100, 0});
    } else {
      query("SELECT COUNT(*) FROM transcriptions WHERE text LIKE ? ESCAPE '\\'", {like});
      query((std::string(columns) +
             "WHERE text LIKE ? ESCAPE '\\' ORDER BY created_at DESC LIMIT ? OFFSET ?")
                .c_str(),
            {like}, {100, 0});
    }
  }
};

// One scenario: command and bare alternate round by round, so that a slow moment of the machine
// falls on both sides alike.
struct Timing {
  double median = 0, low = 0, high = 0;
};

Timing summarise(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front(), times.back()};
}

double elapsed_ms(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

struct Row {
  std::string name;
  Timing command, bare;
  std::string goal;
};

// Scenarios whose name does not hold this text are skipped (for profiling one of them).
std::string only;

std::optional<Row> alternate(const char* name, int rounds, const std::function<void()>& command,
                             const std::function<void()>& bare, std::string goal = "") {
  if (std::string_view(name).find(only) == std::string_view::npos) return std::nullopt;
  std::vector<double> c, b;
  for (int i = 0; i < rounds; ++i) {
    c.push_back(elapsed_ms(command));
    b.push_back(elapsed_ms(bare));
  }
  return Row{name, summarise(c), summarise(b), std::move(goal)};
}

void report(std::FILE* out, const Row& r) {
  std::fprintf(out,
               "%-46s command %9.3f ms [%8.3f-%8.3f]   bare %9.3f ms [%8.3f-%8.3f]   ratio %6.2f"
               "%s%s\n",
               r.name.c_str(), r.command.median, r.command.low, r.command.high, r.bare.median,
               r.bare.low, r.bare.high, r.command.median / r.bare.median,
               r.goal.empty() ? "" : "   goal ", r.goal.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  if (argc > 2) only = argv[2];
  std::string pattern = (std::filesystem::temp_directory_path() / "pelmor-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  std::filesystem::path root = pattern;
  BenchApp app(root);
  // The commands' log lines go to /dev/null; the report goes to the original standard output.
  std::FILE* out = fdopen(dup(1), "w");
  if (!out || !std::freopen("/dev/null", "w", stdout)) return 1;
  auto opened = database::init_database(app);
  if (!opened) {
    std::fprintf(stderr, "init_database: %s\n", opened.error().c_str());
    return 1;
  }
  std::filesystem::path file = root / "data" / "dovel.db";
  fill(file);

  shell::CommandTable table;
  database::register_database_commands(table);
  auto reply_of = [&](const char* command, Json args) {
    shell::Invocation invocation{command, std::move(args), "main", {}};
    auto reply = (*table.find(command))(app, invocation);
    if (!reply) {
      std::fprintf(stderr, "%s: %s\n", command, reply.error().c_str());
      std::exit(1);
    }
    return std::move(*reply);
  };
  auto call = [&](const char* command, Json args) {
    return reply_of(command, std::move(args)).size();
  };
  auto page_args = [](Json query) {
    return Json{{"limit", 100},           {"offset", 0},         {"query", std::move(query)},
                {"sortBy", "created_at"}, {"sortOrder", "DESC"}, {"favorite", nullptr}};
  };
  // The bare side works on a copy of the file: its writes would otherwise be another program's
  // writes to the program's file, which the program answers by holding its kept totals
  // against every row.
  std::filesystem::path bare_file = root / "bare.db";
  std::filesystem::copy_file(file, bare_file);
  Bare bare;
  sqlite3_open(bare_file.c_str(), &bare.db);

  // The rows above came from outside the program, uncounted; the first totals call counts them
  // once, which is no part of what is measured.
  call("get_transcription_stats", Json::object());

  std::vector<std::optional<Row>> rows;
  int rounds = runs;

  rows.push_back(alternate(
      "open history (stats + first page)", rounds,
      [&] {
        call("get_transcription_stats", Json::object());
        call("get_transcriptions", page_args(nullptr));
      },
      [&] {
        bare.stats();
        bare.page("");
      }));

  // Against the bare scan that the totals would otherwise need, and against the screen's goal.
  rows.push_back(alternate(
      "statistics, 100,000 transcripts", rounds,
      [&] { call("get_transcription_stats", Json::object()); }, [&] { bare.stats(); }, "<= 10 ms"));

  // Four keystrokes sent at once: each waits for the lock behind the one before.
  const char* keys[] = {"b", "be", "bea", "beat"};
  rows.push_back(alternate(
      "search b, be, bea, beat (queued together)", rounds,
      [&] {
        std::vector<std::thread> threads;
        for (const char* key : keys) {
          threads.emplace_back([&, key] { call("get_transcriptions", page_args(key)); });
        }
        for (auto& t : threads) t.join();
      },
      [&] {
        for (const char* key : keys) bare.page(std::string("%") + key + "%");
      }));

  int added = 0;
  rows.push_back(alternate(
      "add transcript + reload stats and page", rounds,
      [&] {
        Json record = {{"id", "bench-" + std::to_string(added++)},
                       {"text", "play a beat with the kick"},
                       {"created_at", 1800000000000 + added},
                       {"audio_duration", 2.5},
                       {"is_favorite", false}};
        call("add_transcription", {{"transcription", record}});
        call("get_transcription_stats", Json::object());
        call("get_transcriptions", page_args(nullptr));
      },
      [&] {
        std::string id = "bare-" + std::to_string(added++);
        bare.query(
            "INSERT INTO transcriptions (id, text, created_at, audio_duration, "
            "is_favorite) VALUES (?1, "
            "'play a beat with the kick', ?2, 2.5, 0)",
            {id}, {1800000000000 + added});
        bare.stats();
        bare.page("");
      }));

  // The dialog answers at once; the bare side runs the same query, builds the same text and
  // writes and syncs it.
  rows.push_back(alternate(
      "CSV export, command to reply (dialog at once)", std::max(3, runs / 2),
      [&] { call("export_transcriptions_csv", Json::object()); },
      [&] { bare_work::bare_export(bare.db, root / "bare-export.csv"); }, "ratio <= 1.2"));

  // The bare side makes the same reply with SQLite's own JSON functions, so both read the rows
  // and write the same 2.5 MB of text; they are checked to say the same once.
  auto bare_history = [&] {
    return bare.text(
        "SELECT json_group_array(json_object('id', id, 'song_id', song_id, 'code', code, "
        "'instruction', instruction, 'explanation', explanation, 'title', title, "
        "'created_at', created_at, 'diff_json', diff_json)) FROM (SELECT * FROM song_history "
        "WHERE song_id = ? AND id > ? ORDER BY created_at ASC, id ASC)",
        {1, std::numeric_limits<long long>::min()});
  };
  std::string history_reply = reply_of("get_song_history", {{"songId", 1}});
  if (Json::parse(history_reply) != Json::parse(bare_history())) {
    std::fprintf(stderr, "the bare history reply differs from the command's\n");
    return 1;
  }
  rows.push_back(alternate(
      "song history, 1,000 versions (JSON reply)", runs * 4,
      [&] {
        call("get_song_history", {{"songId", 1}});
      },
      [&] { bare.sink += static_cast<long long>(bare_history().size()); }));
  std::size_t history_bytes = history_reply.size();

  sqlite3_close(bare.db);
  std::fprintf(
      out,
      "database benchmark: 100,000 transcripts, 1 song with 1,000 versions (reply %zu bytes); "
      "median [range] of alternating rounds (%d, export %d, history %d)\n",
      history_bytes, runs, std::max(3, runs / 2), runs * 4);
  for (const auto& r : rows) {
    if (r) report(out, *r);
  }
  if (bare.sink == 42) std::fprintf(out, "\n");  // keeps the bare reads from being optimised away
  std::fclose(out);
  std::filesystem::remove_all(root);
  return 0;
}
