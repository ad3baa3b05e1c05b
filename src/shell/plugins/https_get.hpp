#pragma once
// A small HTTPS GET for the updater: TLS with certificate and host-name checks, redirects to
// HTTPS only, and the body reported as it arrives.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/result.hpp"

namespace pelmor::shell::plugins {

// Every wait of a request is bounded, and each limit ends the call with an error naming it:
// `connect` covers the name lookup, the TCP connection and the TLS handshake; `idle` every wait
// for the next bytes (or for room to send); `deadline` the whole call, redirects included.
struct HttpsTimeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds idle{30'000};
  std::chrono::milliseconds deadline{60'000};
};

struct HttpsOptions {
  // Trusted instead of the system's authorities when set (the loopback test server's).
  std::string ca_file;
  HttpsTimeouts timeouts;
  std::size_t max_bytes = 512u * 1024 * 1024;
  // Called once with the announced length (none when not sent), then per chunk of body bytes.
  std::function<void(std::optional<std::uint64_t>)> on_start;
  std::function<void(std::size_t)> on_chunk;
};

struct Url {
  std::string host;
  std::string port;
  std::string target;  // path and query
};
Result<Url> parse_https_url(std::string_view url);

// The body of a chunked response, its chunks joined. Refuses chunk sizes that are not hex or do
// not fit, a chunk without its CRLF, a body that ends before its last chunk, and a decoded body
// larger than max_bytes.
Result<std::string> decode_chunked(std::string_view raw, std::size_t max_bytes);

Result<std::string> https_get(std::string_view url, const HttpsOptions& options);

}  // namespace pelmor::shell::plugins
