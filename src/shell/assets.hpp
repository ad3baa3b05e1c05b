#pragma once
// The front end compiled into the program: request path -> Brotli-compressed bytes.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/result.hpp"

namespace pelmor::shell {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-XXXX.js"
  const unsigned char* data;
  std::size_t size;
};

struct AssetTable {
  std::span<const Asset> entries;
};

struct AssetResponse {
  std::string mime_type;
  std::string body;
};

// By extension; "application/octet-stream" for an unknown one.
std::string_view mime_type_for(std::string_view path);

// The table key a request path names: the query and fragment are dropped, "" and paths whose
// last segment has no extension answer "/index.html" (the page's own routes).
std::string asset_key(std::string_view request_path);

// None when the table has no such key; an error when the stored bytes do not decompress.
Result<std::optional<AssetResponse>> lookup_asset(const AssetTable& table,
                                                  std::string_view request_path);

Result<std::string> brotli_decompress(std::span<const unsigned char> compressed);

}  // namespace pelmor::shell
