/*
 * Tests lookup_asset over a table of Brotli-compressed entries. Each hit comes back decompressed
 * with a MIME type, and paths with no extension get the page. Unknown files give a successful
 * lookup holding nothing, and corrupt data gives an error. The fixture compresses with the real
 * encoder, and the table points into the fixture's own byte vectors.
 */
#include "shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace pelmor::shell {
namespace {

std::vector<unsigned char> compress(std::string_view text) {
  // The buffer gets the encoder's worst-case size plus spare room, so compression never runs out
  // of space; afterwards it is shrunk to the bytes actually written.
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// The entries hold raw pointers into page and script, so those vectors must outlive any lookup.
// The corrupt-data case swaps entries[0] after this assignment and expects the table to see it.
struct AssetFixture : ::testing::Test {
  AssetFixture()
      : page(compress("<div id=\"root\"></div>")),
        script(compress(std::string(200000, 'x') + "ok")) {
    entries = {{"/index.html", page.data(), page.size()},
               {"/assets/index-ab12.js", script.data(), script.size()}};
    table.entries = entries;
  }
  std::vector<unsigned char> page, script;
  std::vector<Asset> entries;
  AssetTable table;
};

TEST_F(AssetFixture, ServesDecompressedBytesWithTheirType) {
  auto found = lookup_asset(table, "/assets/index-ab12.js");
  // The outer value is the success of the lookup, and the inner one whether a file matched.
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->mime_type, "text/javascript");
  EXPECT_EQ((*found)->body.size(), 200002u);
  EXPECT_TRUE((*found)->body.ends_with("ok"));
}

TEST_F(AssetFixture, RoutesWithoutExtensionAnswerThePage) {
  // A query or fragment is ignored, and "", "/" and extensionless routes all answer with
  // /index.html.
  for (std::string_view path :
       {"/", "", "/music", "/settings/about", "/index.html", "/index.html?x=1", "/music#top"}) {
    auto found = lookup_asset(table, path);
    ASSERT_TRUE(found && *found) << path;
    EXPECT_EQ((*found)->mime_type, "text/html") << path;
    EXPECT_EQ((*found)->body, "<div id=\"root\"></div>");
  }
}

TEST_F(AssetFixture, UnknownFilesAreNotFound) {
  for (std::string_view path :
       {"/pelmor.svg", "/assets/index-ab12.css", "/assets/INDEX-AB12.JS", "/../index.html.bak"}) {
    auto found = lookup_asset(table, path);
    ASSERT_TRUE(found) << path;
    EXPECT_FALSE(*found) << path;
  }
}

TEST_F(AssetFixture, CorruptStoredBytesAreAnErrorNotAnEmptyPage) {
  // Keeps the first half of the compressed page, so the stream ends early; broken lives until the
  // test ends.
  std::vector<unsigned char> broken(page.begin(), page.begin() + long(page.size() / 2));
  entries[0] = {"/index.html", broken.data(), broken.size()};
  auto found = lookup_asset(table, "/index.html");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "truncated Brotli data");
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(brotli_decompress(junk));
}

TEST(MimeTypes, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // Extensions match in any case ("a.CSS"), and a dot in a folder name ("dir.v2") is no extension,
  // so that path falls to application/octet-stream.
  for (const Case& c :
       {Case{"/index.html", "text/html"}, Case{"/a/b.js", "text/javascript"},
        Case{"/a.CSS", "text/css"}, Case{"/f.woff2", "font/woff2"}, Case{"/i.svg", "image/svg+xml"},
        Case{"/x.wasm", "application/wasm"}, Case{"/data.bin", "application/octet-stream"},
        Case{"/dir.v2/file", "application/octet-stream"}}) {
    EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
  }
}

}  // namespace
}  // namespace pelmor::shell
