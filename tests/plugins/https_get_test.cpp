#include "shell/plugins/https_get.hpp"

#include <gtest/gtest.h>

namespace pelmor::shell::plugins {
namespace {

TEST(ChunkedBody, JoinsWellFormedChunks) {
  struct Case {
    std::string raw;
    std::string decoded;
  };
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

}  // namespace
}  // namespace pelmor::shell::plugins
