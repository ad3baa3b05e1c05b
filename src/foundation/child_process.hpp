#pragma once
// Child processes started by path with separate arguments (never through a shell), the
// environment inherited. Every child is tied to the program's life: it is killed when the
// program ends, however it ends.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/result.hpp"

namespace pelmor::foundation {

enum class Stream { inherit, null_device, pipe };

struct SpawnOptions {
  Stream in = Stream::inherit;
  Stream out = Stream::inherit;
  Stream err = Stream::inherit;
  bool search_path = false;  // find a bare program name through PATH
  // The child leads a process group of its own, so that ending it ends what it started too.
  bool own_process_group = false;
};

// A started child. Owns the read ends of its piped outputs; the destructor kills and reaps a
// child that is still owned, so no process or zombie outlives its owner.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Error: the system error's text.
  static Result<ChildProcess> spawn(const std::filesystem::path& program,
                                    const std::vector<std::string>& args,
                                    const SpawnOptions& options);

  pid_t pid() const { return pid_; }
  // The read end of a piped output, handed over to the caller (-1 when not piped).
  int take_stdout();
  int take_stderr();

  // Waits until the child has ended; its exit code, or 128 + signal number when killed.
  Result<int> wait();
  // SIGKILL (to its whole group when it leads one) then wait: a tool that ignores polite
  // signals still stops at once.
  void kill_and_wait();

 private:
  void close_fds();
  pid_t pid_ = -1;
  bool group_ = false;
  int out_fd_ = -1;
  int err_fd_ = -1;
};

// The error of a start refused because the program is quitting.
std::string quitting_error();
// From now on no child starts (spawn fails with quitting_error()), and every running child is
// killed; each one is still reaped by its owner. For the program's quit.
void stop_all_children();
// Tests only (through reset_quit_for_tests): children may start again after stop_all_children.
void allow_children_again_for_tests();

struct CapturedRun {
  int exit_code = 0;
  std::string out;
  std::string err;
  bool timed_out = false;  // ended at the time limit; exit_code then tells only the kill
};

// Runs a program with standard input from the null device and both outputs captured whole;
// both pipes are drained while it runs so a chatty tool never blocks on a full pipe. With a time
// limit the program runs in a process group of its own, and the whole group is killed when the
// limit passes.
Result<CapturedRun> run_captured(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

}  // namespace pelmor::foundation
