/*
 * Opens TCP connections under time limits. resolve turns the host into addresses, and connect_tcp
 * tries each in turn on a non-blocking socket. TimeLimits::wait polls until the descriptor is
 * ready or a limit passes. Each wait uses the sooner of its own limit and the whole request's end,
 * and the timeout text names the one that ran out. SigpipeHeld blocks SIGPIPE on the current
 * thread while it lives, so writing to a closed peer gives an error rather than a signal.
 */
#include "shell/plugins/timed_socket.hpp"

#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/os_error.hpp"

namespace pelmor::shell::plugins {

using foundation::os_error_text;
using foundation::UniqueFd;

namespace {

using Clock = TimeLimits::Clock;

// Whole seconds read as "5 s"; anything else stays in milliseconds, so 1500 gives "1500 ms".
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

struct AddrFree {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};
using Addresses = std::unique_ptr<addrinfo, AddrFree>;

// A host name is looked up on a thread of its own, since getaddrinfo takes no time limit; one
// that gives up leaves the thread to end by itself. An address is read at once.
Result<Addresses> resolve(const Url& url, const TimeLimits& limits) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // With AI_NUMERICHOST this call only parses a literal address and cannot block; a name fails
  // here and is looked up on the thread below.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(url.host.c_str(), url.port.c_str(), &hints, &found) == 0)
    return Addresses(found);
  struct Lookup {
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    int rc = 0;
    addrinfo* result = nullptr;
    // Frees a result nobody took: after a timeout the thread holds the last reference.
    ~Lookup() {
      if (result) freeaddrinfo(result);
    }
  };
  auto lookup = std::make_shared<Lookup>();
  hints.ai_flags = AI_NUMERICSERV;
  std::thread([lookup, host = url.host, port = url.port, hints] {
    addrinfo* result = nullptr;
    int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &result);
    std::lock_guard lock(lookup->m);
    lookup->rc = rc;
    lookup->result = result;
    lookup->finished = true;
    lookup->done.notify_all();
  }).detach();
  auto [until, deadline] = limits.give_up(Wait::connect);
  std::unique_lock lock(lookup->m);
  if (!lookup->done.wait_until(lock, until, [&] { return lookup->finished; }))
    return fail(limits.timed_out(Wait::connect, deadline));
  if (lookup->rc != 0) return fail("cannot find " + url.host + ": " + ::gai_strerror(lookup->rc));
  return Addresses(std::exchange(lookup->result, nullptr));
}

}  // namespace

std::pair<Clock::time_point, bool> TimeLimits::give_up(Wait kind) const {
  // A connect wait ends at the fixed connect_end, while a read or write gets the idle time counted
  // from now. Either is cut to the request's end. With connect_end at 10 s and end at 5 s, the
  // wait ends at 5 s and the flag is true; a tie also counts as the deadline.
  auto limit = kind == Wait::connect ? connect_end : Clock::now() + timeouts.idle;
  return {std::min(limit, end), end <= limit};
}

std::string TimeLimits::timed_out(Wait kind, bool deadline) const {
  if (deadline)
    return "the request to " + host + " did not finish within " + duration_text(timeouts.deadline);
  switch (kind) {
    case Wait::connect:
      return "connecting to " + host + " timed out after " + duration_text(timeouts.connect);
    case Wait::read:
      return "reading from " + host + " timed out: nothing arrived for " +
             duration_text(timeouts.idle);
    case Wait::write:
      break;
  }
  return "sending to " + host + " timed out after " + duration_text(timeouts.idle);
}

Status TimeLimits::wait(int fd, short events, Wait kind) const {
  auto [until, deadline] = give_up(kind);
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd p{fd, events, 0};
    // With 0.3 ms left, ceil gives 1, so poll does not spin at 0 before the limit. The clamp turns
    // a past limit into 0 and keeps a far one within int.
    int ready = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
    if (ready > 0) return {};
    if (ready < 0 && errno != EINTR) return fail(os_error_text(errno));
    if (ready == 0 && Clock::now() >= until) return fail(timed_out(kind, deadline));
  }
}

Result<UniqueFd> connect_tcp(const Url& url, const TimeLimits& limits) {
  PELMOR_TRY(addresses, resolve(url, limits));
  std::string last = "no address";
  for (addrinfo* a = addresses->get(); a; a = a->ai_next) {
    UniqueFd fd(
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (fd.get() < 0) {
      last = os_error_text(errno);
      continue;
    }
    // connect on a non-blocking socket usually answers EINPROGRESS. Completion then shows as
    // writability, and SO_ERROR holds its outcome.
    if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        last = os_error_text(errno);
        continue;
      }
      PELMOR_CHECK(limits.wait(fd.get(), POLLOUT, Wait::connect));
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      if (error != 0) {
        last = os_error_text(error);
        continue;
      }
    }
    return fd;
  }
  return fail("cannot connect to " + url.host + ": " + last);
}

SigpipeHeld::SigpipeHeld() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
}

SigpipeHeld::~SigpipeHeld() {
  sigset_t pending;
  // A SIGPIPE raised while held stays pending. If it was not blocked before, restoring the mask
  // would deliver it, so a zero-wait sigtimedwait takes it first.
  if (!sigismember(&previous_, SIGPIPE) && sigpending(&pending) == 0 &&
      sigismember(&pending, SIGPIPE)) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    timespec now{};
    (void)sigtimedwait(&pipe, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace pelmor::shell::plugins
