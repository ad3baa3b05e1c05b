// A child run under a time limit, as every transcription runs, against the same run without one
// (which waits for the child's end in one blocking call), in alternating rounds: what the wait
// for the end under the limit adds.
//
//   bench_child_process [ROUNDS]
//
// Two children: a shell that closes its outputs and ends a millisecond later (the wait after the
// outputs closed, alone), and, when the speech tools are built, whisper-cli on a 1 s tone with a
// generated test model (a short transcription).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/child_process.hpp"
#include "tone_wav.hpp"
#include "whisper/transcribe.hpp"

namespace {

using namespace pelmor;
namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_child_process: %s\n", message.c_str());
  std::exit(1);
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

// How many times the calling thread has slept and been woken.
long wakeups() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// The run's time; `woken` counts the waiting thread's wake-ups, which tell naps apart from noise.
double run_ms(const fs::path& program, const std::vector<std::string>& args,
              std::optional<std::chrono::milliseconds> limit, long* woken = nullptr) {
  long before = wakeups();
  auto start = std::chrono::steady_clock::now();
  auto run = foundation::run_captured(program, args, limit);
  auto end = std::chrono::steady_clock::now();
  if (woken) *woken += wakeups() - before;
  if (!run) die(program.native() + ": " + run.error());
  if (run->timed_out || run->exit_code != 0) die(program.native() + " failed");
  return std::chrono::duration<double, std::milli>(end - start).count();
}

void compare(const char* what, int rounds, const fs::path& program,
             const std::vector<std::string>& args) {
  const auto limit = std::chrono::minutes(2);
  run_ms(program, args, std::nullopt);
  run_ms(program, args, limit);
  std::vector<double> bare, timed, differences;
  long bare_woken = 0, timed_woken = 0;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      bare.push_back(run_ms(program, args, std::nullopt, &bare_woken));
      timed.push_back(run_ms(program, args, limit, &timed_woken));
    } else {
      timed.push_back(run_ms(program, args, limit, &timed_woken));
      bare.push_back(run_ms(program, args, std::nullopt, &bare_woken));
    }
    differences.push_back(timed.back() - bare.back());
  }
  Stats b = stats(bare), t = stats(timed), d = stats(differences);
  std::printf("%s, %d alternating rounds\n", what, rounds);
  std::printf("  without a time limit  median %8.2f ms  range %8.2f - %8.2f ms\n", b.median, b.low,
              b.high);
  std::printf("  under a time limit    median %8.2f ms  range %8.2f - %8.2f ms\n", t.median, t.low,
              t.high);
  std::printf("  added by the limit: %.2f ms (median of the per-round differences)\n", d.median);
  std::printf("  ratio of medians %.3f\n", t.median / b.median);
  std::printf("  wake-ups of the waiting thread per run: %.2f without a limit, %.2f under it\n",
              double(bare_woken) / rounds, double(timed_woken) / rounds);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  compare("a shell that closes its outputs and ends 1 ms later", rounds, "/bin/sh",
          {"-c", "exec >/dev/null 2>&1; exec sleep 0.001"});

  fs::path source = PELMOR_SOURCE_DIR;
  fs::path tool = source / "build" / "resources" / "whisper" / "bin" / "linux-x64" / "whisper-cli";
  if (const char* dir = std::getenv("PELMOR_SPEECH_TOOLS"); dir && *dir)
    tool = fs::path(dir) / "whisper-cli";
  if (!fs::exists(tool)) {
    std::printf("whisper-cli: not built (scripts/setup builds it), skipped\n");
    return 0;
  }
  char pattern[] = "/tmp/bench-child-XXXXXX";
  if (!mkdtemp(pattern)) die("cannot make a temporary folder");
  fs::path root = pattern;
  fs::path model = root / "model.bin", wav = root / "tone.wav";
  std::string make = "node '" + (source / "tools" / "whisper-model" / "make-model.mjs").native() +
                     "' '" + model.native() + "' --text ' Play a chill lo-fi beat' >/dev/null";
  if (std::system(make.c_str()) != 0) die("cannot generate a test model");
  std::ofstream(wav, std::ios::binary) << testing::tone_wav(1);
  compare("whisper-cli on a 1 s tone with a generated test model", rounds, tool,
          whisper::transcribe_arguments(model, wav.native()));
  fs::remove_all(root);
  return 0;
}
