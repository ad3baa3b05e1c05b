#pragma once
// The socket under the updater's HTTPS client: non-blocking, and every wait on it bounded by
// the call's time limits, each reached one answered with an error that names it.
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <utility>

#include "foundation/result.hpp"
#include "foundation/unique_fd.hpp"
#include "shell/plugins/https_get.hpp"

namespace pelmor::shell::plugins {

enum class Wait { connect, read, write };

// The limits of one call, shared by its redirects.
struct TimeLimits {
  using Clock = std::chrono::steady_clock;
  std::string host;
  HttpsTimeouts timeouts;
  Clock::time_point end;          // the whole call's deadline
  Clock::time_point connect_end;  // this connection's

  // When a wait of this kind gives up, and whether it is the call's deadline that ends it.
  std::pair<Clock::time_point, bool> give_up(Wait kind) const;
  std::string timed_out(Wait kind, bool deadline) const;
  // Until the socket is ready for `events` (or has failed, which the next call on it reports).
  Status wait(int fd, short events, Wait kind) const;
};

// Looks the host up and connects to the first of its addresses that answers.
Result<foundation::UniqueFd> connect_tcp(const Url& url, const TimeLimits& limits);

// A peer that closes while we write raises SIGPIPE, whose default ends the process: it is held
// back on this thread for the call and dropped afterwards.
class SigpipeHeld {
 public:
  SigpipeHeld();
  ~SigpipeHeld();
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace pelmor::shell::plugins
