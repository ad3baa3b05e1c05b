/*
 * Tests the chunked body decoder and the time limits of https_get. decode_chunked takes the raw
 * body and a byte limit and returns either the joined data or an error text, so each table row
 * compares the exact message. The time-limit test starts a loopback TLS server that stalls at a
 * chosen stage. It checks that https_get stops with the message of the limit that stage hits,
 * while on_chunk counts the body bytes that arrived before the stall.
 */
#include "shell/plugins/https_get.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "fake_app.hpp"
#include "stalling_server.hpp"

namespace pelmor::shell::plugins {
namespace {

TEST(ChunkedBody, JoinsWellFormedChunks) {
  struct Case {
    std::string raw;
    std::string decoded;
  };
  // The rows cover a chunk extension after ';' that is ignored, leading zeros in the size, a
  // trailer line after the last chunk, and data that itself holds CRLF, which is taken by its
  // declared length of 2.
  const Case cases[] = {
      {"0\r\n\r\n", ""},
      {"5\r\nhello\r\n0\r\n\r\n", "hello"},
      {"3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n", "abc0123456789"},
      {"4;name=value\r\nwxyz\r\n0\r\n\r\n", "wxyz"},
      {"00000002\r\nhi\r\n0\r\nTrailer: x\r\n\r\n", "hi"},
      {"2\r\n\r\n\r\n0\r\n\r\n", "\r\n"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_chunked(c.raw, 1024);
    ASSERT_TRUE(decoded) << c.raw << ": " << decoded.error();
    EXPECT_EQ(*decoded, c.decoded);
  }
}

// What a broken or hostile update host may send: each is refused with a reason, at once.
TEST(ChunkedBody, RefusesHostileChunks) {
  struct Case {
    std::string name;
    std::string raw;
    std::size_t max_bytes;
    std::string error;
  };
  // A size near 2^64 fails the limit at once, and a size past 64 bits gets its own message. With
  // the limit set to SIZE_MAX a huge size is not too large, so the missing data ends the call as
  // incomplete. The size line has a length cap of its own: 5000 digits fail as too long even under
  // a 1 MiB limit. The limit applies to the total, 8 + 8 = 16 > 10, and to a single 11-byte chunk.
  const Case cases[] = {
      {"size near 2^64", "fffffffffffffffe\r\nab\r\n0\r\n\r\n", 1024, "download too large"},
      {"size that wraps", "5\r\nhello\r\nfffffffffffffff9\r\nx\r\n0\r\n\r\n", SIZE_MAX,
       "download incomplete"},
      {"size beyond 64 bits", "10000000000000000\r\nab\r\n0\r\n\r\n", 1024,
       "malformed chunked body: chunk size too large"},
      {"non-hex size", "zz\r\nab\r\n0\r\n\r\n", 1024,
       "malformed chunked body: chunk size is not hexadecimal"},
      {"signed size", "-1\r\nab\r\n0\r\n\r\n", 1024,
       "malformed chunked body: chunk size is not hexadecimal"},
      {"size with junk", "2x\r\nab\r\n0\r\n\r\n", 1024,
       "malformed chunked body: chunk size is not hexadecimal"},
      {"empty size", "\r\nab\r\n0\r\n\r\n", 1024, "malformed chunked body: no chunk size"},
      {"missing CRLF after data", "2\r\nabXY0\r\n\r\n", 1024,
       "malformed chunked body: chunk without its CRLF"},
      {"data cut short", "8\r\nabc", 1024, "download incomplete"},
      {"CRLF cut short", "3\r\nabc\r", 1024, "download incomplete"},
      {"no last chunk", "3\r\nabc\r\n", 1024, "download incomplete"},
      {"endless size line", std::string(5000, '1'), 1024 * 1024,
       "malformed chunked body: chunk size line too long"},
      {"total too large", "8\r\n12345678\r\n8\r\n12345678\r\n0\r\n\r\n", 10, "download too large"},
      {"one chunk too large", "b\r\n12345678901\r\n0\r\n\r\n", 10, "download too large"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_chunked(c.raw, c.max_bytes);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error(), c.error) << c.name;
  }
}

// A server that stops answering at any point ends the call with an error that names the limit
// it reached, instead of holding the caller for ever. The limits are short here; what is
// checked is the error, not the time.
TEST(HttpsTimeLimits, EveryStallEndsWithTheLimitItReached) {
  using namespace std::chrono_literals;
  using testing::Stall;
  testing::FakeApp app;
  std::string cert = (app.root / "cert.pem").string(), key = (app.root / "key.pem").string();
  ASSERT_TRUE(testing::make_loopback_certificate(cert, key));
  const std::string connect = "connecting to 127.0.0.1 timed out after 200 ms";
  const std::string idle = "reading from 127.0.0.1 timed out: nothing arrived for 200 ms";
  struct Case {
    const char* name;
    Stall stall;
    // The three limits apply to connecting, to silence while reading and to the whole request. The
    // TLS handshake counts as connecting, and the last row shows the whole-request deadline
    // winning when it is shorter than the connect limit.
    HttpsTimeouts limits;
    std::string error;
    std::size_t body_bytes;  // what arrived before the stall
  } cases[] = {
      {"connection never completes", Stall::connection, {200ms, 10s, 30s}, connect, 0},
      {"handshake never answered", Stall::handshake, {200ms, 10s, 30s}, connect, 0},
      {"request never answered", Stall::response, {10s, 200ms, 30s}, idle, 0},
      {"body stops midway", Stall::body, {10s, 200ms, 30s}, idle, 100},
      {"body trickles past the deadline",
       Stall::trickle,
       {10s, 10s, 300ms},
       "the request to 127.0.0.1 did not finish within 300 ms",
       0},
      {"deadline before the connection limit",
       Stall::handshake,
       {10s, 10s, 200ms},
       "the request to 127.0.0.1 did not finish within 200 ms",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::StallingServer server(c.stall, cert, key);
    HttpsOptions options;
    options.ca_file = cert;
    options.timeouts = c.limits;
    std::size_t arrived = 0;
    options.on_chunk = [&](std::size_t n) { arrived += n; };
    auto got = https_get(server.url(), options);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
    // A trickling body keeps each wait under the idle limit, so this case only requires that some
    // bytes arrived before the deadline. The other stages must deliver exactly body_bytes.
    if (c.stall == Stall::trickle)
      EXPECT_GT(arrived, 0u);
    else
      EXPECT_EQ(arrived, c.body_bytes);
  }
}

}  // namespace
}  // namespace pelmor::shell::plugins
