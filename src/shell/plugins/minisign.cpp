/*
 * Verifies minisign signatures with OpenSSL's Ed25519 and BLAKE2b. The public key arrives as
 * Base64 of the whole key file, whose second line is decoded again into a key id and a key.
 * minisign_verify checks the key id, then the signature over the data (or over its BLAKE2b-512
 * hash for ED). It then checks a second signature over the first one joined with the trusted
 * comment, and returns that comment.
 */
#include "shell/plugins/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace pelmor::shell::plugins {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Exactly 64 signature bytes are read from sig; both callers pass pointers into buffers whose
// sizes were checked first.
bool ed25519_verify(const std::array<std::uint8_t, 32>& pk, const std::uint8_t* sig,
                    std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pk.data(), pk.size()));
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return false;
  return EVP_DigestVerify(ctx.get(), sig, 64,
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// Returns empty when hashing fails, which the caller treats as an error; a successful digest is 64
// bytes.
std::string blake2b512(std::string_view data) {
  unsigned char out[64];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr) != 1) return {};
  return std::string(reinterpret_cast<char*>(out), len);
}

// Splits on LF and drops one trailing CR per line. A final newline adds no empty line, but blank
// lines inside are kept, so line indexes stay fixed.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Trailing newlines, CRs and spaces are ignored; every other character must be in the alphabet.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  if (text.size() % 4 != 0) return fail("invalid Base64 length");
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      bool last = i + 4 == text.size();
      // '=' is accepted only in the third or fourth place of the last group and is marked -2. For
      // example, "TWE=" decodes to "Ma" and "TQ==" decodes to "M".
      if (c == '=' && last && j >= 2) {
        v[j] = -2;
        continue;
      }
      v[j] = value(c);
      if (v[j] < 0) return fail("invalid Base64 character");
    }
    // Padding in the third place needs padding in the fourth too, so "TQ=x" is refused.
    if (v[2] == -2 && v[3] != -2) return fail("invalid Base64 padding");
    out += static_cast<char>((v[0] << 2) | (v[1] >> 4));
    if (v[2] != -2) out += static_cast<char>(((v[1] & 0xf) << 4) | (v[2] >> 2));
    if (v[3] != -2) out += static_cast<char>(((v[2] & 0x3) << 6) | v[3]);
  }
  return out;
}

Result<MinisignKey> parse_minisign_key(std::string_view base64_file) {
  auto file = base64_decode(base64_file);
  if (!file) return fail("invalid public key: " + file.error());
  auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:"))
    return fail("invalid public key file");
  auto raw = base64_decode(lines[1]);
  // The decoded key is 42 bytes: the two-byte "Ed" tag, an 8-byte key id and the 32-byte Ed25519
  // key.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return fail("invalid public key");
  MinisignKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.public_key.begin());
  return key;
}

Result<std::string> minisign_verify(const MinisignKey& key, std::string_view signature_file,
                                    std::string_view data) {
  auto lines = lines_of(signature_file);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with("trusted comment: "))
    return fail("malformed signature file");
  auto sig = base64_decode(lines[1]);
  // The 74 bytes are a two-byte algorithm tag, the 8-byte key id and the 64-byte signature. "Ed"
  // signs the data itself, while "ED" signs its BLAKE2b-512 hash.
  if (!sig || sig->size() != 74) return fail("malformed signature");
  std::string algorithm = sig->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail("unsupported signature algorithm");
  if (!std::equal(key.key_id.begin(), key.key_id.end(),
                  reinterpret_cast<const std::uint8_t*>(sig->data()) + 2))
    return fail("the signature was made with a different key");
  const auto* signature = reinterpret_cast<const std::uint8_t*>(sig->data() + 10);
  std::string prehashed;
  std::string_view message = data;
  if (algorithm == "ED") {
    prehashed = blake2b512(data);
    if (prehashed.empty()) return fail("hashing failed");
    message = prehashed;
  }
  if (!ed25519_verify(key.public_key, signature, message))
    return fail("signature verification failed");
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return fail("malformed signature");
  std::string_view comment = lines[2].substr(std::string_view("trusted comment: ").size());
  // The global signature covers the 64 signature bytes followed by the comment text, so a comment
  // cannot be moved onto another signature.
  std::string signed_comment(sig->substr(10, 64));
  signed_comment += comment;
  if (!ed25519_verify(key.public_key, reinterpret_cast<const std::uint8_t*>(global->data()),
                      signed_comment))
    return fail("signature verification failed: the trusted comment was altered");
  return std::string(comment);
}

}  // namespace pelmor::shell::plugins
