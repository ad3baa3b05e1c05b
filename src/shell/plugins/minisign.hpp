#pragma once
// Verification of minisign signatures (Ed25519, plain or over a BLAKE2b-512 prehash).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/result.hpp"

namespace pelmor::shell::plugins {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

Result<std::string> base64_decode(std::string_view text);

// The key's form in the configuration: Base64 of the two-line public-key file.
Result<MinisignKey> parse_minisign_key(std::string_view base64_file);
// The signature file's text (four lines); checks the signature over data and the trusted
// comment, and that the key id names this key. Gives the trusted comment, which is signed too.
Result<std::string> minisign_verify(const MinisignKey& key, std::string_view signature_file,
                                    std::string_view data);

}  // namespace pelmor::shell::plugins
