// The transcribe_file command as the page calls it (argument decoding, tool and model lookup,
// the child run with both outputs captured, the text reply) against whisper-cli started directly
// on the same WAV with the same model and the same arguments, in alternating rounds.
//
//   bench_whisper [ROUNDS] [--wav FILE] [--model FILE] [--tool FILE] [--resident MB] [--threads N]
//
// Without --model the installed speech model is used when present, else a generated test model.
// Without --wav a 5 s 16 kHz tone is written. --resident holds that many MB of touched memory
// while measuring (160 unless told), like the program's own process, since a fork copies the page
// tables of all of it. --tool /bin/true measures the start and capture alone. --threads adds
// "-t N" to the direct run only, to compare against the tool's default thread count.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/command_table.hpp"
#include "tone_wav.hpp"
#include "whisper/commands.hpp"
#include "whisper/tool_paths.hpp"
#include "whisper/transcribe.hpp"

extern char** environ;

namespace {

using namespace pelmor;
namespace fs = std::filesystem;

class BenchApp : public shell::AppHandle {
 public:
  explicit BenchApp(fs::path root) : root_(std::move(root)) {}
  std::string identifier() const override { return "com.quenterello.pelmor"; }
  Result<fs::path> app_data_dir() const override { return root_ / "data"; }
  Result<fs::path> resource_dir() const override { return root_; }
  std::shared_ptr<shell::Window> get_window(std::string_view) const override { return nullptr; }
  const shell::Image& default_window_icon() const override { return icon_; }
  Status emit(std::string_view, std::string_view) const override { return {}; }
  Result<std::optional<fs::path>> save_dialog(const shell::SaveDialogOptions&) const override {
    return std::nullopt;
  }
  Result<shell::TrayId> create_tray(shell::TrayIconSpec) const override { return fail("no tray"); }
  void exit(int) const override {}
  void run_on_main_thread(std::function<void()> work) const override { work(); }
  void spawn(std::function<void()> task) const override { task(); }

 private:
  fs::path root_;
  shell::Image icon_;
};

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_whisper: %s\n", message.c_str());
  std::exit(1);
}

// The tool started the way a shell starts it, outputs to the null device: its own time.
double direct_ms(const fs::path& tool, const std::vector<std::string>& args) {
  std::vector<std::string> copies{tool.native()};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int e = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) die("cannot start " + tool.native() + ": " + std::strerror(e));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the direct run failed");
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// CPU time (user + system) of the children reaped so far.
double children_cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

struct Stats {
  double median, low, high;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  fs::path wav, model, tool;
  // The program's own process holds about this much (measured: 165 MB resident on the music
  // screen); a fork copies the page tables of all of it.
  int resident_mb = 160;
  std::string threads;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--wav")
      wav = next();
    else if (a == "--model")
      model = next();
    else if (a == "--tool")
      tool = next();
    else if (a == "--resident")
      resident_mb = std::atoi(next().c_str());
    else if (a == "--threads")
      threads = next();
    else if (!a.empty() && a[0] != '-')
      rounds = std::max(1, std::atoi(a.c_str()));
    else
      die("unknown option " + a);
  }

  // The command's log lines go to standard output; the results go where it pointed.
  std::fflush(stdout);
  std::FILE* report = fdopen(dup(1), "w");
  int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 1);
  close(null_fd);

  fs::path source = PELMOR_SOURCE_DIR;
  fs::path build_resources = source / "build" / "resources" / "whisper";
  if (tool.empty()) tool = build_resources / "bin" / "linux-x64" / "whisper-cli";
  if (!fs::exists(tool)) die(tool.native() + " is missing: scripts/setup builds the speech tools");

  char pattern[] = "/tmp/bench-whisper-XXXXXX";
  if (!mkdtemp(pattern)) die("cannot make a temporary folder");
  fs::path root = pattern;
  BenchApp app(root);
  std::string model_label;
  if (model.empty()) {
    fs::path installed = build_resources / "models" / "ggml-tiny.en-q5_0.bin";
    if (fs::exists(installed) && fs::file_size(installed) > 20'000'000) {
      model = installed;
      model_label = "installed speech model";
    } else {
      model = root / "generated-model.bin";
      std::string command = "node '" +
                            (source / "tools" / "whisper-model" / "make-model.mjs").native() +
                            "' '" + model.native() + "' --text ' Play a chill lo-fi beat'";
      if (std::system(command.c_str()) != 0) die("cannot generate a test model");
      model_label = "generated test model (the real model is not installed)";
    }
  } else {
    model_label = model.native();
  }
  if (wav.empty()) {
    wav = root / "tone.wav";
    std::ofstream(wav, std::ios::binary) << pelmor::testing::tone_wav(5);
  }

  // The program's resource folder, linking the tool and the model.
  auto where_tool = whisper::whisper_cli_path(app);
  auto where_model = whisper::whisper_model_path(app);
  fs::create_directories(where_tool->parent_path());
  fs::create_directories(where_model->parent_path());
  fs::create_symlink(fs::absolute(tool), *where_tool);
  fs::create_symlink(fs::absolute(model), *where_model);

  std::vector<char> resident(static_cast<std::size_t>(resident_mb) << 20);
  for (std::size_t i = 0; i < resident.size(); i += 4096) resident[i] = 1;

  shell::CommandTable table;
  whisper::register_whisper_commands(table);
  const shell::CommandBody* body = table.find("transcribe_file");
  auto command_ms = [&] {
    shell::Invocation call{
        "transcribe_file", foundation::Json{{"filePath", wav.native()}}, "main", {}};
    auto start = std::chrono::steady_clock::now();
    auto reply = (*body)(app, call);
    auto end = std::chrono::steady_clock::now();
    if (!reply) die("transcribe_file: " + reply.error());
    return std::chrono::duration<double, std::milli>(end - start).count();
  };
  std::vector<std::string> args = whisper::transcribe_arguments(*where_model, wav.native());
  if (!threads.empty()) {
    args.push_back("-t");
    args.push_back(threads);
  }

  // One warm-up of each fills the page cache and the dynamic loader's caches.
  direct_ms(*where_tool, args);
  command_ms();
  std::vector<double> direct, command, ratios, differences, direct_cpu, command_cpu;
  auto run_direct = [&] {
    double before = children_cpu_ms();
    direct.push_back(direct_ms(*where_tool, args));
    direct_cpu.push_back(children_cpu_ms() - before);
  };
  auto run_command = [&] {
    double before = children_cpu_ms();
    command.push_back(command_ms());
    command_cpu.push_back(children_cpu_ms() - before);
  };
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      run_direct();
      run_command();
    } else {
      run_command();
      run_direct();
    }
    ratios.push_back(command.back() / direct.back());
    differences.push_back(command.back() - direct.back());
  }
  fs::remove_all(root);

  Stats sd = stats(direct), sc = stats(command), sr = stats(ratios);
  Stats cd = stats(direct_cpu), cc = stats(command_cpu);
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + args[i];
  std::FILE* out = report;
  std::fprintf(out, "speech benchmark: %d alternating rounds, %s, %d MB resident\n", rounds,
               model_label.c_str(), resident_mb);
  std::fprintf(out, "  arguments of both runs: %s\n", line.c_str());
  std::fprintf(out,
               "  whisper-cli directly  median %8.1f ms  range %8.1f - %8.1f ms  (tool CPU median "
               "%.1f ms)\n",
               sd.median, sd.low, sd.high, cd.median);
  std::fprintf(out,
               "  transcribe_file       median %8.1f ms  range %8.1f - %8.1f ms  (tool CPU median "
               "%.1f ms)\n",
               sc.median, sc.low, sc.high, cc.median);
  std::fprintf(out, "  added by transcribe_file: %.2f ms (median of the per-round differences)\n",
               stats(differences).median);
  std::fprintf(out, "  ratio of medians %.3f  (per round %.3f - %.3f, median %.3f)\n",
               sc.median / sd.median, sr.low, sr.high, sr.median);
  return 0;
}
