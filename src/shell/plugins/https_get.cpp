/*
 * Fetches one resource over HTTPS with OpenSSL. https_get parses the address and calls get_once
 * for each hop, following redirects under one shared deadline. get_once builds a TLS context that
 * verifies the peer and connects through the timed socket helpers, running every TLS call through
 * tls_step so each non-blocking wait is bounded. It sends one GET with Connection: close and reads
 * until the peer closes. The header is parsed by hand, progress goes to the callbacks, and a
 * chunked body is decoded only once all of it has arrived.
 */
#include "shell/plugins/https_get.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cctype>
#include <charconv>
#include <memory>

#include "shell/plugins/timed_socket.hpp"

namespace pelmor::shell::plugins {
namespace {

// Takes the oldest queued OpenSSL error, if any, and clears the queue so a later call cannot
// report a stale one.
std::string ssl_error(std::string_view what) {
  unsigned long code = ERR_get_error();
  char text[256] = "unknown error";
  if (code) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return std::string(what) + ": " + text;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct Response {
  int status = 0;
  std::string location;
  std::string body;
};

struct CtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};

using Clock = std::chrono::steady_clock;

// Runs one TLS call on the non-blocking socket, waiting as it asks; the result is SSL's.
template <class Call>
Result<int> tls_step(SSL* ssl, int fd, const TimeLimits& limits, Wait kind, Call call) {
  // Loops only while OpenSSL asks to wait. A positive result is returned as is; any other outcome
  // is returned as the negated SSL_get_error code, so callers see a value <= 0 for both a close
  // and a failure.
  for (;;) {
    // Cleared before each attempt so that SSL_get_error judges only this call's errors.
    ERR_clear_error();
    int rc = call();
    if (rc > 0) return rc;
    int error = SSL_get_error(ssl, rc);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      // A handshake waits under the connection's limit, a renegotiation under the idle one.
      Wait wait = kind == Wait::connect          ? kind
                  : error == SSL_ERROR_WANT_READ ? Wait::read
                                                 : Wait::write;
      PELMOR_CHECK(limits.wait(fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, wait));
      continue;
    }
    return -error;
  }
}

Result<Response> get_once(const Url& url, const HttpsOptions& options, Clock::time_point end) {
  std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return fail(ssl_error("TLS setup failed"));
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  int loaded = options.ca_file.empty()
                   ? SSL_CTX_set_default_verify_paths(ctx.get())
                   : SSL_CTX_load_verify_locations(ctx.get(), options.ca_file.c_str(), nullptr);
  if (loaded != 1) return fail(ssl_error("cannot load trusted certificates"));

  // The connect limit is counted from now, while end is the deadline shared by all redirects.
  TimeLimits limits{url.host, options.timeouts, end, Clock::now() + options.timeouts.connect};
  SigpipeHeld sigpipe;
  PELMOR_TRY(fd, connect_tcp(url, limits));
  std::unique_ptr<SSL, SslFree> tls(SSL_new(ctx.get()));
  if (!tls || SSL_set_fd(tls.get(), fd->get()) != 1) return fail(ssl_error("TLS setup failed"));
  SSL* ssl = tls.get();
  SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE);
  // Sends the host name (SNI) so that a server hosting several names presents the matching
  // certificate.
  SSL_set_tlsext_host_name(ssl, url.host.c_str());
  // The certificate must name the host (or the address) that was asked for.
  if (SSL_set1_host(ssl, url.host.c_str()) != 1) return fail(ssl_error("TLS setup failed"));
  // The verify result is checked before the handshake result, so a rejected certificate is
  // reported by its reason rather than as a plain handshake failure.
  PELMOR_TRY(shaken,
             tls_step(ssl, fd->get(), limits, Wait::connect, [&] { return SSL_connect(ssl); }));
  if (SSL_get_verify_result(ssl) != X509_V_OK)
    return fail(std::string("certificate not trusted: ") +
                X509_verify_cert_error_string(SSL_get_verify_result(ssl)));
  if (*shaken <= 0) return fail(ssl_error("TLS handshake with " + url.host + " failed"));

  // Connection: close makes the end of the stream mark the end of the response, which is how the
  // read loop stops. identity asks for an uncompressed body.
  std::string request =
      "GET " + url.target + " HTTP/1.1\r\nHost: " + url.host +
      "\r\nUser-Agent: Pelmor-updater\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
  // Partial writes are enabled, so each SSL_write may send less than asked; sent advances until
  // the whole request is out.
  for (std::size_t sent = 0; sent < request.size();) {
    auto n = tls_step(ssl, fd->get(), limits, Wait::write, [&] {
      return SSL_write(ssl, request.data() + sent, static_cast<int>(request.size() - sent));
    });
    PELMOR_CHECK(n);
    if (*n <= 0) return fail(ssl_error("sending the request failed"));
    sent += static_cast<std::size_t>(*n);
  }

  std::string head;
  std::string body;
  Response response;
  std::optional<std::uint64_t> length;
  bool chunked = false;
  bool in_body = false;
  char buffer[16384];
  // A header may arrive over several 16 KiB reads, so it is accumulated until the blank line
  // appears.
  for (;;) {
    auto read = tls_step(ssl, fd->get(), limits, Wait::read,
                         [&] { return SSL_read(ssl, buffer, sizeof buffer); });
    PELMOR_CHECK(read);
    int n = *read;
    if (n <= 0) {
      // A peer that closes without a TLS close_notify ends here too; the length check below
      // tells a cut-off body from a complete one.
      break;
    }
    if (!in_body) {
      head.append(buffer, static_cast<std::size_t>(n));
      auto end = head.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (head.size() > 65536) return fail("response header too large");
        continue;
      }
      // Bytes after the blank line already belong to the body.
      body = head.substr(end + 4);
      head.resize(end);
      in_body = true;
      if (head.size() < 12 || !head.starts_with("HTTP/1.")) return fail("malformed HTTP response");
      // The status is the three characters after "HTTP/1.x "; for example, "HTTP/1.1 302 Found"
      // gives 302.
      std::from_chars(head.data() + 9, head.data() + 12, response.status);
      // pos starts at the end of the status line, so only the header lines after it are parsed.
      std::size_t pos = head.find("\r\n");
      while (pos != std::string::npos) {
        auto next = head.find("\r\n", pos + 2);
        std::string line =
            head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
          std::string name = lower(line.substr(0, colon));
          std::string value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          if (name == "content-length") {
            std::uint64_t v = 0;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
            if (ec != std::errc() || p != value.data() + value.size())
              return fail("malformed Content-Length");
            length = v;
          } else if (name == "transfer-encoding") {
            // Any mention of chunked, as in "gzip, chunked", marks the body as chunked, which then
            // takes precedence over Content-Length when the body is checked.
            chunked = lower(value).find("chunked") != std::string::npos;
          } else if (name == "location") {
            response.location = value;
          }
        }
        pos = next;
      }
      // Progress is reported only for a 200. A chunked body announces no length, because the raw
      // bytes counted include the chunk framing.
      if (response.status == 200 && options.on_start)
        options.on_start(chunked ? std::nullopt : length);
      if (response.status == 200 && options.on_chunk && !body.empty())
        options.on_chunk(body.size());
    } else {
      body.append(buffer, static_cast<std::size_t>(n));
      if (response.status == 200 && options.on_chunk) options.on_chunk(static_cast<std::size_t>(n));
    }
    // Checked on the raw bytes, so a chunked body's framing counts toward the limit as well.
    if (body.size() > options.max_bytes) return fail("download too large");
  }
  if (!in_body) return fail("connection closed before a response");
  if (chunked) {
    PELMOR_TRY(decoded, decode_chunked(body, options.max_bytes));
    body = std::move(*decoded);
  } else if (length && body.size() != *length) {
    return fail("download incomplete: " + std::to_string(body.size()) + " of " +
                std::to_string(*length) + " bytes");
  }
  response.body = std::move(body);
  return response;
}

}  // namespace

// Walks size lines and data in turn; for example, "5\r\nhello\r\n0\r\n\r\n" gives "hello".
// Everything after the zero-size line, trailers included, is ignored.
Result<std::string> decode_chunked(std::string_view raw, std::size_t max_bytes) {
  std::string decoded;
  std::size_t pos = 0;
  for (;;) {
    auto eol = raw.find("\r\n", pos);
    if (eol == std::string_view::npos) {
      // With no CRLF left, a remainder over 1 KiB is taken as a bad size line, and a shorter one
      // as a body cut off.
      if (raw.size() - pos > 1024) return fail("malformed chunked body: chunk size line too long");
      return fail("download incomplete");
    }
    std::string_view line = raw.substr(pos, eol - pos);
    // The size may be followed by extensions after ";", which carry nothing for us.
    std::string_view digits = line.substr(0, line.find(';'));
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t'))
      digits.remove_suffix(1);
    if (digits.empty()) return fail("malformed chunked body: no chunk size");
    std::uint64_t size = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
    if (ec == std::errc::result_out_of_range)
      return fail("malformed chunked body: chunk size too large");
    if (ec != std::errc() || end != digits.data() + digits.size())
      return fail("malformed chunked body: chunk size is not hexadecimal");
    std::size_t data = eol + 2;
    if (size == 0) break;
    if (size > max_bytes || decoded.size() > max_bytes - size) return fail("download too large");
    // Compared against what is left, so no sum can wrap around.
    if (size > raw.size() - data) return fail("download incomplete");
    std::size_t after = data + static_cast<std::size_t>(size);
    if (raw.size() - after < 2) return fail("download incomplete");
    if (raw.substr(after, 2) != "\r\n")
      return fail("malformed chunked body: chunk without its CRLF");
    decoded.append(raw.substr(data, static_cast<std::size_t>(size)));
    pos = after + 2;
  }
  return decoded;
}

Result<Url> parse_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (!url.starts_with(scheme))
    return fail("only https:// addresses are allowed: " + std::string(url));
  std::string_view rest = url.substr(scheme.size());
  auto slash = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, slash);
  Url out;
  out.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (out.target.front() == '?') out.target.insert(0, "/");
  if (authority.empty() || authority.find('@') != std::string_view::npos)
    return fail("malformed address: " + std::string(url));
  auto colon = authority.rfind(':');
  out.host = std::string(authority.substr(0, colon));
  out.port = colon == std::string_view::npos ? "443" : std::string(authority.substr(colon + 1));
  for (char c : out.host) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'))
      return fail("malformed address: " + std::string(url));
  }
  for (char c : out.port) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return fail("malformed address: " + std::string(url));
  }
  if (out.host.empty() || out.port.empty()) return fail("malformed address: " + std::string(url));
  for (char c : out.target) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
      return fail("malformed address: " + std::string(url));
  }
  return out;
}

Result<std::string> https_get(std::string_view url, const HttpsOptions& options) {
  std::string current(url);
  auto end = Clock::now() + options.timeouts.deadline;
  // At most five requests are made: four redirects can be followed, and a redirect on the fifth
  // response fails.
  for (int hop = 0; hop < 5; ++hop) {
    PELMOR_TRY(parsed, parse_https_url(current));
    PELMOR_TRY(response, get_once(*parsed, options, end));
    if (response->status == 200) return std::move(response->body);
    if (response->status >= 300 && response->status < 400 && !response->location.empty()) {
      current = response->location;  // parse_https_url refuses anything but https://
      continue;
    }
    return fail("HTTP " + std::to_string(response->status) + " from " + current);
  }
  return fail("too many redirects");
}

}  // namespace pelmor::shell::plugins
