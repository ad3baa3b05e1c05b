/*
 * Serves the compiled-in front end. lookup_asset reduces a request path to a table key and scans
 * the table in order for that key. It decompresses the matching entry's Brotli bytes whole and
 * picks the MIME type from the key's extension. Nothing is cached, so every hit decompresses
 * again.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace pelmor::shell {

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
      {".txt", "text/plain"},
  }};
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name: "/v1.2/readme" has no extension and gets
  // the fallback type.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot));
  // Lowercases ASCII letters only, so "/LOGO.PNG" matches ".png"; the table comparison itself is
  // exact.
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const auto& [known, type] : kTypes) {
    if (known == ext) return type;
  }
  return "application/octet-stream";
}

std::string asset_key(std::string_view request_path) {
  auto cut = request_path.find_first_of("?#");
  if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
  std::string key(request_path);
  // Keys always begin with a slash, so "app.js" and "/app.js" name the same entry.
  if (key.empty() || key[0] != '/') key.insert(key.begin(), '/');
  auto last = key.substr(key.rfind('/') + 1);
  // A last segment without a dot is a page route: "/settings?tab=2" is cut to "/settings" and
  // answers "/index.html".
  if (last.find('.') == std::string::npos) return "/index.html";
  return key;
}

Result<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return fail("out of memory");
  std::string out;
  const std::uint8_t* next_in = compressed.data();
  std::size_t avail_in = compressed.size();
  std::array<std::uint8_t, 64 * 1024> chunk;
  for (;;) {
    std::uint8_t* next_out = chunk.data();
    std::size_t avail_out = chunk.size();
    auto result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out,
                                                &next_out, nullptr);
    // Keeps whatever the decoder wrote into the reused 64 KiB chunk before the result is examined,
    // so the final partial chunk is never lost.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    // The chunk filled up; another round drains more output from the input that remains.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // All input was consumed without reaching the end of the stream, so the data was cut short.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return fail("truncated Brotli data");
    return fail(std::string("corrupt Brotli data: ") +
                BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
  }
}

Result<std::optional<AssetResponse>> lookup_asset(const AssetTable& table,
                                                  std::string_view request_path) {
  std::string key = asset_key(request_path);
  // The first entry with the key wins; a later duplicate is never reached.
  for (const Asset& asset : table.entries) {
    if (asset.path != key) continue;
    PELMOR_TRY(body, brotli_decompress({asset.data, asset.size}));
    return std::optional<AssetResponse>(
        AssetResponse{std::string(mime_type_for(key)), std::move(*body)});
  }
  return std::optional<AssetResponse>{};
}

}  // namespace pelmor::shell
