#include "foundation/child_process.hpp"

#include <linux/close_range.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>

#include "speech_fixture.hpp"

namespace pelmor::testing {
namespace {

using foundation::ChildProcess;
using foundation::Stream;

bool alive(pid_t pid) {
  return ::kill(pid, 0) == 0;
}

// A process that is gone, or a zombie nobody will reap: either way it runs no more.
bool ended(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

struct ChildProcesses : ::testing::Test {
  FakeApp app;  // a scratch folder
  std::filesystem::path pid_file = app.root / "pid";
  std::filesystem::path tool = app.root / "tool";

  void SetUp() override {
    write_script(tool, "echo $$ > '" + pid_file.string() + "'\nexec sleep 30\n");
  }
  // The quitting case must not leave the rest of the process unable to start children.
  void TearDown() override { foundation::allow_children_again_for_tests(); }
  pid_t started_pid() {
    EXPECT_TRUE(eventually([&] { return !read_file(pid_file).empty(); }));
    return std::stoi("0" + read_file(pid_file));
  }
};

// The parent-death signal belongs to the thread that forked: a child started from a thread that
// then ends must go on running.
TEST_F(ChildProcesses, OutlivesTheThreadThatStartedIt) {
  std::optional<ChildProcess> child;
  std::thread([&] {
    auto started = ChildProcess::spawn(tool, {}, {});
    ASSERT_TRUE(started) << started.error();
    child = std::move(*started);
  }).join();
  ASSERT_TRUE(child);
  pid_t pid = started_pid();
  // The signal would be sent as the thread's exit completes, just after the join returns.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(alive(pid));
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the child has not ended";
  child->kill_and_wait();
  EXPECT_FALSE(alive(pid));
}

// A program that dies without any clean-up (as under SIGKILL or a crash) takes its children
// with it. The death statement runs in a fresh run of this test program.
TEST_F(ChildProcesses, DieWithTheProgramThatStartedThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The fresh run goes through this body again with a scratch folder of its own: the pid's file
  // is the one named in the environment it inherits.
  ::setenv("PELMOR_TEST_PID_FILE", pid_file.c_str(), 0);
  EXPECT_EXIT(
      {
        // The framework's pipe to this run must not live on in the child: it would wait for it.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        auto started = ChildProcess::spawn(
            "/bin/sh", {"-c", "echo $$ > \"$PELMOR_TEST_PID_FILE\"; exec sleep 30"},
            // Off the outputs the test framework reads, which would wait for the child too.
            {Stream::null_device, Stream::null_device, Stream::null_device});
        if (!started) ::_exit(3);
        std::filesystem::path file = std::getenv("PELMOR_TEST_PID_FILE");
        while (read_file(file).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // This run's own scratch folder, which no destructor will remove.
        std::error_code ec;
        std::filesystem::remove_all(app.root, ec);
        ::_exit(0);  // no destructor runs: nothing kills the child on the way out
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv("PELMOR_TEST_PID_FILE");
  pid_t pid = std::stoi("0" + read_file(pid_file));
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(eventually([&] { return ended(pid); })) << "the child of a dead program still runs";
}

TEST_F(ChildProcesses, ReportsAProgramThatCannotStart) {
  struct Case {
    std::filesystem::path program;
    bool search_path;
    std::string error;
  };
  write_file(app.root / "plain", "not executable");
  const Case cases[] = {
      {app.root / "missing", false, "No such file or directory"},
      {app.root / "plain", false, "Permission denied"},
      {"no-such-program-anywhere", true, "No such file or directory"},
  };
  for (const auto& c : cases) {
    auto started = ChildProcess::spawn(c.program, {}, {.search_path = c.search_path});
    ASSERT_FALSE(started) << c.program;
    EXPECT_EQ(started.error(), c.error) << c.program;
  }
}

TEST_F(ChildProcesses, FindsABareNameThroughPathAndPassesArgumentsApart) {
  write_script(app.root / "bin" / "echo-args", "printf '[%s]' \"$0\" \"$@\"\n");
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ((app.root / "bin").string() + ":" + old_path).c_str(), 1);
  auto child = ChildProcess::spawn("echo-args", {"a b", "", "-c"},
                                   {Stream::null_device, Stream::pipe, Stream::inherit, true});
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(child) << child.error();
  int fd = child->take_stdout();
  std::string out;
  char buffer[256];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, got);
  ::close(fd);
  EXPECT_EQ(child->wait(), Result<int>(0));
  EXPECT_EQ(out, "[" + (app.root / "bin" / "echo-args").string() + "][a b][][-c]");
}

// A child's outputs read whole, as run_captured does.
std::string output_of(ChildProcess& child) {
  int fd = child.take_stdout();
  std::string out;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, got);
  ::close(fd);
  return out;
}

// One field of a /proc status file ("SigBlk", "SigIgn"), as the hexadecimal mask it holds.
std::uint64_t status_mask(const std::string& status, const std::string& field) {
  for (const auto& line : lines_of(status)) {
    if (line.starts_with(field + ":"))
      return std::stoull(line.substr(field.size() + 1), nullptr, 16);
  }
  ADD_FAILURE() << field << " not in " << status;
  return ~0ULL;
}

std::uint64_t bit(int sig) {
  return 1ULL << (sig - 1);
}

// Whatever the program ignores, handles or blocks, the tool starts with default signal handling
// and nothing blocked (a tool that ignored SIGTERM or blocked SIGINT would not stop when asked);
// and the blocking the start needs for itself does not stay on the program's side.
TEST_F(ChildProcesses, ChildStartsWithDefaultSignalsAndTheProgramKeepsItsOwn) {
  struct sigaction ignore {
  }, handle{}, old_term{}, old_usr1{};
  ignore.sa_handler = SIG_IGN;
  handle.sa_handler = [](int) {};
  ::sigaction(SIGTERM, &ignore, &old_term);
  ::sigaction(SIGUSR1, &handle, &old_usr1);
  sigset_t usr2, old_mask;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  ::pthread_sigmask(SIG_BLOCK, &usr2, &old_mask);

  auto child = ChildProcess::spawn("/bin/cat", {"/proc/self/status"},
                                   {Stream::null_device, Stream::pipe, Stream::inherit, false});
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGTERM, &old_term, nullptr);
  ::sigaction(SIGUSR1, &old_usr1, nullptr);
  ASSERT_TRUE(child) << child.error();
  std::string status = output_of(*child);
  EXPECT_EQ(child->wait(), Result<int>(0));
  EXPECT_EQ(status_mask(status, "SigIgn"), 0u) << status;
  EXPECT_EQ(status_mask(status, "SigBlk"), 0u) << status;

  // The thread that starts the children blocks no more than the thread it came from.
  bool seen = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (read_file(task.path() / "comm") != "spawner\n") continue;
    seen = true;
    std::uint64_t blocked = status_mask(read_file(task.path() / "status"), "SigBlk");
    EXPECT_EQ(blocked & ~bit(SIGUSR2), 0u) << std::hex << blocked;
  }
  EXPECT_TRUE(seen) << "no spawner thread";
}

// Every start runs on the one spawner thread with one stack for the child until its exec: starts
// asked for from many threads at once must each run their own program with their own arguments.
TEST_F(ChildProcesses, ManyThreadsStartingAtOnceEachGetTheirOwnChild) {
  constexpr int kThreads = 8, kEach = 12;
  std::vector<std::future<std::vector<std::string>>> results;
  for (int t = 0; t < kThreads; ++t) {
    results.push_back(std::async(std::launch::async, [t] {
      std::vector<std::string> outputs;
      for (int i = 0; i < kEach; ++i) {
        std::string word = std::to_string(t) + "-" + std::to_string(i);
        auto run = foundation::run_captured("/bin/echo", {word});
        outputs.push_back(run ? run->out : "error: " + run.error());
      }
      return outputs;
    }));
  }
  for (int t = 0; t < kThreads; ++t) {
    auto outputs = results[t].get();
    for (int i = 0; i < kEach; ++i) {
      EXPECT_EQ(outputs[i], std::to_string(t) + "-" + std::to_string(i) + "\n");
    }
  }
}

// How many times the calling thread has slept and been woken.
long wakeups_of_this_thread() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// A tool that closes its outputs and runs on is waited for, under its time limit, by its end: the
// waiting thread wakes a few times however long the tool runs, and the run gives the tool's own
// exit code.
TEST_F(ChildProcesses, ATimedRunWaitsForTheToolsEndWithoutWakingOnAClock) {
  write_script(tool, "exec >/dev/null 2>&1\nsleep 1\nexit 3\n");
  long before = wakeups_of_this_thread();
  auto run = foundation::run_captured(tool, {}, std::chrono::minutes(1));
  long woken = wakeups_of_this_thread() - before;
  ASSERT_TRUE(run) << run.error();
  EXPECT_FALSE(run->timed_out);
  EXPECT_EQ(run->exit_code, 3);
  // Naps of 10 ms would wake it about a hundred times in the tool's second.
  EXPECT_LT(woken, 20) << "the wait woke " << woken << " times";
}

// Once the program quits, a tool still running is killed and none starts any more.
TEST_F(ChildProcesses, QuittingStopsRunningChildrenAndRefusesNewOnes) {
  auto running = std::async(std::launch::async, [&] { return foundation::run_captured(tool, {}); });
  pid_t pid = started_pid();
  ASSERT_TRUE(alive(pid));
  foundation::stop_all_children();
  auto run = running.get();  // would wait the tool's 30 seconds if it were not stopped
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 128 + SIGKILL);
  EXPECT_FALSE(alive(pid));

  auto late = ChildProcess::spawn(tool, {}, {});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "the program is quitting");
  auto captured = foundation::run_captured(tool, {});
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error(), "the program is quitting");
}

}  // namespace
}  // namespace pelmor::testing
