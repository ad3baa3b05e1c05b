/*
 * Starts a program as a child process with posix_spawn and owns its process id and the read ends
 * of its output pipes. Each of the child's standard streams is wired to the parent's, to /dev/null
 * or to a pipe. Moves hand over the id and descriptors and leave the source at -1. Destroying or
 * move-assigning over a live child kills and reaps it first. take_stdout and take_stderr pass a
 * pipe end to the caller, who must then close it. run_captured builds on spawn: it drains both
 * pipes with poll until each reaches end of output, then waits for the exit code.
 */
#include "whisper/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "whisper/text.hpp"

extern char** environ;

namespace pelmor::whisper {

namespace {

// Both ends start at -1, so close_fd can tell an end that was never opened from a real descriptor.
struct Pipe {
  int read = -1;
  int write = -1;
};

// Closes only a valid descriptor and then sets it to -1, so a second call on the same variable
// does nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), out_fd_(other.out_fd_), err_fd_(other.err_fd_) {
  other.pid_ = -1;
  other.out_fd_ = -1;
  other.err_fd_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child this object held is killed and reaped before it takes over the other's, so no
    // process is left unreaped.
    if (pid_ > 0) kill_and_wait();
    close_fds();
    pid_ = other.pid_;
    out_fd_ = other.out_fd_;
    err_fd_ = other.err_fd_;
    other.pid_ = -1;
    other.out_fd_ = -1;
    other.err_fd_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  // A child still running when its owner goes is killed and reaped, and any pipe ends not taken
  // are closed.
  if (pid_ > 0) kill_and_wait();
  close_fds();
}

void ChildProcess::close_fds() {
  close_fd(out_fd_);
  close_fd(err_fd_);
}

// Hands the descriptor over and leaves -1 behind, so close_fds no longer closes it and the caller
// must. Returns -1 when the stream was not piped or was taken already.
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
  Pipe out, err;
  // Closes whichever of the four pipe ends were opened; ends still at -1 are skipped.
  auto cleanup = [&] {
    close_fd(out.read);
    close_fd(out.write);
    close_fd(err.read);
    close_fd(err.write);
  };
  auto make_pipe = [](Pipe& p) {
    int fds[2];
    // O_CLOEXEC keeps these ends out of any program started by exec; only the dup2 copies made
    // below survive into the child. The errno is returned so the caller can report it.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    p.read = fds[0];
    p.write = fds[1];
    return 0;
  };
  if (options.out == Stream::pipe) {
    // No pipe is open yet at this point, so there is nothing to clean up.
    if (int e = make_pipe(out)) return fail(os_error_text(e));
  }
  if (options.err == Stream::pipe) {
    if (int e = make_pipe(err)) {
      cleanup();
      return fail(os_error_text(e));
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stream::inherit adds no action, so the child keeps the parent's descriptor. Standard input
  // (target 0) opens /dev/null read-only and the outputs open it write-only.
  auto route = [&](Stream s, int target, const Pipe& p) {
    if (s == Stream::null_device) {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                       target == 0 ? O_RDONLY : O_WRONLY, 0);
    } else if (s == Stream::pipe) {
      // dup2 clears close-on-exec on the target; the originals close with exec.
      posix_spawn_file_actions_adddup2(&actions, p.write, target);
    }
  };
  // An empty Pipe is passed for standard input, as no pipe is made for it.
  route(options.in, 0, Pipe{});
  route(options.out, 1, out);
  route(options.err, 2, err);

  // The child starts with default signal handling whatever the parent has set up.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // An empty mask unblocks every signal in the child, and the full set resets every handler to its
  // default. Neither takes effect without the flags set just below.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // argv[0] is the program path itself. The strings are copied into locals because posix_spawn
  // takes non-const char pointers, and these must stay valid until the call returns.
  std::string path = program.native();
  std::vector<char*> argv;
  argv.push_back(path.data());
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // search_path picks posix_spawnp, which looks the name up in PATH when it holds no slash.
  int rc = options.search_path
               ? posix_spawnp(&pid, path.c_str(), &actions, &attr, argv.data(), environ)
               : posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent's write ends are closed whether or not the spawn worked. While any write end stays
  // open in the parent, a reader never sees end of output.
  close_fd(out.write);
  close_fd(err.write);
  // posix_spawn returns the error number itself rather than setting errno.
  if (rc != 0) {
    cleanup();
    return fail(os_error_text(rc));
  }
  // For a stream that was not piped, its read end stays -1 here.
  ChildProcess child;
  child.pid_ = pid;
  child.out_fd_ = out.read;
  child.err_fd_ = err.read;
  return child;
}

// Retries waitpid after interruptions and clears the id either way, so a second wait or
// kill_and_wait does nothing. Example: exit(3) gives 3, death by SIGKILL (9) gives 128 + 9 = 137,
// and any other status gives -1.
Result<int> ChildProcess::wait() {
  if (pid_ <= 0) return fail("no child process");
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    int e = errno;
    pid_ = -1;
    return fail(os_error_text(e));
  }
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ChildProcess::kill_and_wait() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);  // fails harmlessly for a child that has ended already
  (void)wait();
}

// Standard input comes from /dev/null so the tool cannot wait on input; both outputs are piped and
// PATH is not searched.
Result<CapturedRun> run_captured(const std::filesystem::path& program,
                                 const std::vector<std::string>& args) {
  auto child =
      ChildProcess::spawn(program, args, {Stream::null_device, Stream::pipe, Stream::pipe, false});
  if (!child) return fail(child.error());
  CapturedRun run;
  // Taking both ends makes this loop their owner; otherwise the child object would close them when
  // it goes.
  int fds[2] = {child->take_stdout(), child->take_stderr()};
  std::string* sinks[2] = {&run.out, &run.err};
  char buffer[65536];
  int read_error = 0;
  // Both pipes are read together, so a child that fills one pipe cannot block while the other is
  // being read to its end.
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd polls[2];
    nfds_t n = 0;
    int index[2];
    // Each round polls only the ends still open, and index maps a poll slot back to 0 (stdout) or
    // 1 (stderr).
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0) continue;
      polls[n] = {fds[i], POLLIN, 0};
      index[n++] = i;
    }
    if (::poll(polls, n, -1) < 0) {
      if (errno == EINTR) continue;
      read_error = errno;
      break;
    }
    for (nfds_t k = 0; k < n; ++k) {
      // POLLHUP and POLLERR also lead to a read, which then returns 0 or an error so the end gets
      // closed; watching POLLIN alone could loop forever on a hung-up pipe.
      if (!(polls[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int i = index[k];
      ssize_t got = ::read(fds[i], buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // End of output or a real read error closes this end, and an error is kept to report after
        // the loop; an interrupted read is simply tried again next round.
        if (got < 0) read_error = errno;
        close_fd(fds[i]);
      }
    }
  }
  close_fd(fds[0]);
  close_fd(fds[1]);
  // On a read error the child is killed rather than waited for, as it may still be writing to a
  // pipe that no one reads.
  if (read_error) {
    child->kill_and_wait();
    return fail(os_error_text(read_error));
  }
  auto code = child->wait();
  if (!code) return fail(code.error());
  run.exit_code = *code;
  return run;
}

}  // namespace pelmor::whisper
