#include "foundation/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "foundation/os_error.hpp"
#include "foundation/unique_fd.hpp"

extern char** environ;

namespace pelmor::foundation {

namespace {

struct Pipe {
  int read = -1;
  int write = -1;
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Every child that is started and not yet reaped, and whether the program has begun to quit.
struct Registry {
  std::mutex lock;
  std::set<pid_t> running;
  bool quitting = false;
};

// Never destroyed: children may be stopped while static objects are being torn down.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

// Children are started from one thread that lives as long as the process. The parent-death signal
// fires when the thread that started the child ends, not the process: started from a worker (or
// any thread that may end before the program does), a player would be killed mid-sound.
class Spawner {
 public:
  void run(const std::function<void()>& work) {
    std::unique_lock guard(lock_);
    if (!started_) {
      std::thread([this] { serve(); }).detach();
      started_ = true;
    }
    if (std::this_thread::get_id() == thread_) {
      guard.unlock();
      work();
      return;
    }
    std::uint64_t ticket = ++posted_;
    queue_.push_back(&work);
    wake_.notify_all();
    done_.wait(guard, [&] { return finished_ >= ticket; });
  }

 private:
  void serve() {
    pthread_setname_np(pthread_self(), "spawner");
    std::unique_lock guard(lock_);
    thread_ = std::this_thread::get_id();
    for (;;) {
      wake_.wait(guard, [&] { return !queue_.empty(); });
      const std::function<void()>* work = queue_.front();
      queue_.pop_front();
      guard.unlock();
      (*work)();
      guard.lock();
      ++finished_;
      done_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::deque<const std::function<void()>*> queue_;
  std::uint64_t posted_ = 0, finished_ = 0;
  bool started_ = false;
  std::thread::id thread_;
};

void on_spawner_thread(const std::function<void()>& work) {
  static auto* spawner = new Spawner;  // never destroyed, like its thread
  spawner->run(work);
}

// The program a bare name stands for, found through PATH as a shell would.
Result<std::string> find_in_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  if (name.empty()) return fail(os_error_text(ENOENT));
  const char* env = std::getenv("PATH");
  std::string_view dirs = env ? env : "/usr/local/bin:/usr/bin:/bin";
  int last = ENOENT;
  for (std::size_t from = 0; from <= dirs.size();) {
    auto to = dirs.find(':', from);
    if (to == std::string_view::npos) to = dirs.size();
    std::string dir(dirs.substr(from, to - from));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      last = EACCES;
    }
    from = to + 1;
  }
  return fail(os_error_text(last));
}

// What the child needs between its start and exec, read from the parent's memory.
struct ChildStart {
  const char* path;
  char* const* argv;
  const SpawnOptions* options;
  Pipe out, err;
  pid_t parent;
  int error;  // written by the child when it cannot exec; the parent reads it once resumed
};

// Runs in the child, which shares the parent's memory until exec (the parent's thread is held
// meanwhile): only system calls here, no allocation and no locks, and nothing written but `error`.
int exec_child(void* arg) {
  auto* start = static_cast<ChildStart*>(arg);
  // Tied to the program's life: a crash or SIGKILL of the program still ends the child.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != start->parent) ::_exit(127);  // the program died before the line above
  if (start->options->own_process_group && ::setpgid(0, 0) != 0) {
    start->error = errno;
    ::_exit(127);
  }
  auto route = [](Stream s, int target, const Pipe& p) {
    if (s == Stream::null_device) {
      int fd = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
      if (fd < 0) return false;
      if (fd != target) {
        if (::dup2(fd, target) < 0) return false;
        ::close(fd);
      }
    } else if (s == Stream::pipe) {
      if (::dup2(p.write, target) < 0) return false;  // dup2 clears close-on-exec on the target
    }
    return true;
  };
  const SpawnOptions& options = *start->options;
  if (route(options.in, 0, Pipe{}) && route(options.out, 1, start->out) &&
      route(options.err, 2, start->err)) {
    // The child starts with default signal handling whatever the parent has set up. Its handler
    // table is its own copy: this leaves the parent's alone.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(start->path, start->argv, environ);
  }
  start->error = errno;
  ::_exit(127);
}

// The child's stack until exec; one at a time, since every start runs on the spawner thread.
constexpr std::size_t kChildStack = 256 * 1024;
alignas(64) char child_stack[kChildStack];

struct Started {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

// The child shares the parent's memory until it execs (as posix_spawn starts one), so its start
// costs the same however large the program has grown: a fork would first copy the page tables of
// the whole program, only for exec to throw them away.
Result<Started> start_child(const std::string& path, const std::vector<char*>& argv,
                            const SpawnOptions& options) {
  Pipe out, err;
  auto cleanup = [&] {
    for (Pipe* p : {&out, &err}) {
      close_fd(p->read);
      close_fd(p->write);
    }
  };
  auto make_pipe = [](Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    p.read = fds[0];
    p.write = fds[1];
    return 0;
  };
  if (options.out == Stream::pipe) {
    if (int e = make_pipe(out)) return fail(os_error_text(e));
  }
  if (options.err == Stream::pipe) {
    if (int e = make_pipe(err)) {
      cleanup();
      return fail(os_error_text(e));
    }
  }

  auto& reg = registry();
  std::unique_lock guard(reg.lock);
  // Checked under the lock that stopping all children takes, so no child starts after it.
  if (reg.quitting) {
    cleanup();
    return fail(quitting_error());
  }
  ChildStart start{path.c_str(), argv.data(), &options, out, err, ::getpid(), 0};
  // No handler of the parent may run in the child before it has reset them all.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  // Returns once the child has exec'd or ended.
  pid_t pid =
      ::clone(exec_child, child_stack + kChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  int clone_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    cleanup();
    return fail(os_error_text(clone_error));
  }
  if (start.error != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    guard.unlock();
    cleanup();
    return fail(os_error_text(start.error));
  }
  reg.running.insert(pid);
  guard.unlock();

  close_fd(out.write);
  close_fd(err.write);
  return Started{pid, out.read, err.read};
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), group_(other.group_), out_fd_(other.out_fd_), err_fd_(other.err_fd_) {
  other.pid_ = -1;
  other.out_fd_ = -1;
  other.err_fd_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0) kill_and_wait();
    close_fds();
    pid_ = other.pid_;
    group_ = other.group_;
    out_fd_ = other.out_fd_;
    err_fd_ = other.err_fd_;
    other.pid_ = -1;
    other.out_fd_ = -1;
    other.err_fd_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) kill_and_wait();
  close_fds();
}

void ChildProcess::close_fds() {
  close_fd(out_fd_);
  close_fd(err_fd_);
}

int ChildProcess::take_stdout() {
  int fd = out_fd_;
  out_fd_ = -1;
  return fd;
}

int ChildProcess::take_stderr() {
  int fd = err_fd_;
  err_fd_ = -1;
  return fd;
}

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                         const std::vector<std::string>& args,
                                         const SpawnOptions& options) {
  std::string path = program.native();
  if (options.search_path) {
    PELMOR_TRY(found, find_in_path(path));
    path = std::move(*found);
  }
  std::vector<std::string> copies;
  copies.reserve(args.size() + 1);
  copies.push_back(program.native());
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  Result<Started> started = fail("no child process");
  on_spawner_thread([&] { started = start_child(path, argv, options); });
  PELMOR_CHECK(started);
  ChildProcess child;
  child.pid_ = started->pid;
  child.group_ = options.own_process_group;
  child.out_fd_ = started->out;
  child.err_fd_ = started->err;
  return child;
}

Result<int> ChildProcess::wait() {
  if (pid_ <= 0) return fail("no child process");
  // Wait without reaping first: while the pid is still listed, a stop of all children must only
  // ever signal this child, never a process that got the number after it was reaped.
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  int e = r < 0 ? errno : 0;
  int status = 0;
  {
    std::lock_guard guard(registry().lock);
    registry().running.erase(pid_);
    if (!e) {
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  pid_ = -1;
  if (e) return fail(os_error_text(e));
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ChildProcess::kill_and_wait() {
  if (pid_ <= 0) return;
  // The child is not reaped yet, so neither its pid nor its group's id can name another process.
  ::kill(group_ ? -pid_ : pid_, SIGKILL);  // fails harmlessly for a child that has ended already
  (void)wait();
}

std::string quitting_error() {
  return "the program is quitting";
}

void stop_all_children() {
  auto& reg = registry();
  std::lock_guard guard(reg.lock);
  reg.quitting = true;
  for (pid_t pid : reg.running) ::kill(pid, SIGKILL);  // each one is reaped by its owner
}

void allow_children_again_for_tests() {
  auto& reg = registry();
  std::lock_guard guard(reg.lock);
  reg.quitting = false;
}

namespace {

// Whether the unreaped child ends before the deadline. Its pidfd turns readable as it exits, so
// the wait wakes once, at the end, and costs nothing while the child runs.
Result<bool> ended_before(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  // The pid cannot name another process: the child is not reaped until its owner waits.
  // Through syscall(): Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage for C++.
  UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (exited.get() < 0) return fail(os_error_text(errno));
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd ready{exited.get(), POLLIN, 0};
    int r = ::poll(&ready, 1, static_cast<int>(std::min<decltype(left)>(left, 60000)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return fail(os_error_text(errno));
  }
}

}  // namespace

Result<CapturedRun> run_captured(const std::filesystem::path& program,
                                 const std::vector<std::string>& args,
                                 std::optional<std::chrono::milliseconds> time_limit) {
  PELMOR_TRY(child, ChildProcess::spawn(program, args,
                                        {Stream::null_device, Stream::pipe, Stream::pipe, false,
                                         time_limit.has_value()}));
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  if (time_limit) deadline = Clock::now() + *time_limit;
  CapturedRun run;
  int fds[2] = {child->take_stdout(), child->take_stderr()};
  std::string* sinks[2] = {&run.out, &run.err};
  char buffer[65536];
  int read_error = 0;
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd polls[2];
    nfds_t n = 0;
    int index[2];
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0) continue;
      polls[n] = {fds[i], POLLIN, 0};
      index[n++] = i;
    }
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        run.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<decltype(left)>(left, 60000));
    }
    int ready = ::poll(polls, n, wait_ms);
    if (ready == 0) continue;
    if (ready < 0) {
      if (errno == EINTR) continue;
      read_error = errno;
      break;
    }
    for (nfds_t k = 0; k < n; ++k) {
      if (!(polls[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int i = index[k];
      ssize_t got = ::read(fds[i], buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        if (got < 0) read_error = errno;
        close_fd(fds[i]);
      }
    }
  }
  close_fd(fds[0]);
  close_fd(fds[1]);
  if (read_error) {
    child->kill_and_wait();
    return fail(os_error_text(read_error));
  }
  if (!run.timed_out && deadline) {
    // Both outputs closed, but the program itself may still run: it waits under the same limit.
    PELMOR_TRY(ended, ended_before(child->pid(), *deadline));
    if (!*ended) run.timed_out = true;
  }
  if (run.timed_out) {
    child->kill_and_wait();
    return run;
  }
  PELMOR_TRY(code, child->wait());
  run.exit_code = *code;
  return run;
}

}  // namespace pelmor::foundation
