/*
 * Creates a throwaway Ed25519 key with OpenSSL and a random 8-byte key id, then writes the public
 * key and signature files in minisign's layout so tests can feed them to the updater's verifier.
 * sign signs the data, or its BLAKE2b-512 digest when prehashed, and then signs that signature
 * together with the trusted comment as the global signature.
 */
#pragma once
// A throwaway minisign key pair made for one test run, and signature files made with it.
#include <openssl/evp.h>

#include <array>
#include <random>
#include <string>

#include "shell/plugins/minisign.hpp"

namespace pelmor::testing {

// The buffer holds 4 characters per started group of 3 bytes, plus one for the NUL that
// EVP_EncodeBlock writes; it is then cut to the returned length. For 5 bytes: 4 * (7 / 3) + 1 = 9,
// cut to 8.
inline std::string base64(std::string_view data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

class SigningKey {
 public:
  SigningKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
    std::random_device random;
    // Each of the 8 id bytes takes the low bits of one random draw; the id goes into both the
    // public key and every signature.
    for (auto& b : id_) b = static_cast<char>(random());
  }
  ~SigningKey() { EVP_PKEY_free(key_); }
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // The configuration's form: Base64 of the two-line public-key file.
  std::string public_key_setting() const {
    std::array<unsigned char, 32> pk{};
    std::size_t len = pk.size();
    EVP_PKEY_get_raw_public_key(key_, pk.data(), &len);
    // 2 tag bytes, 8 id bytes and 32 key bytes make the 42-byte key line, which is encoded once;
    // the whole two-line file is then encoded again.
    std::string raw =
        "Ed" + std::string(id_.data(), 8) + std::string(reinterpret_cast<char*>(pk.data()), 32);
    return base64("untrusted comment: minisign public key\n" + base64(raw) + "\n");
  }

  // A build signed for one version, its version named in the trusted comment.
  std::string sign_build(std::string_view data, std::string_view version) const {
    return sign(data, false, "timestamp:1\tfile:pelmor\tversion:" + std::string(version));
  }

  // The four-line signature file; prehashed uses the BLAKE2b-512 form.
  std::string sign(std::string_view data, bool prehashed = false,
                   std::string trusted = "timestamp:1 file:pelmor") const {
    std::string message(data);
    if (prehashed) {
      unsigned char out[64];
      unsigned int n = 0;
      EVP_Digest(data.data(), data.size(), out, &n, EVP_blake2b512(), nullptr);
      message.assign(reinterpret_cast<char*>(out), n);
    }
    std::string sig = raw_sign(message);
    // The line is 74 bytes: "ED" marks the digest form and "Ed" the plain one, followed by the id
    // and the 64-byte signature.
    std::string line = std::string(prehashed ? "ED" : "Ed") + std::string(id_.data(), 8) + sig;
    // The global signature covers the raw signature bytes followed by the comment, so changing any
    // character of the comment breaks it.
    std::string global = raw_sign(sig + trusted);
    return "untrusted comment: signature\n" + base64(line) + "\ntrusted comment: " + trusted +
           "\n" + base64(global) + "\n";
  }

 private:
  std::string raw_sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 takes no digest argument here and is signed in one EVP_DigestSign call.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    unsigned char sig[64];
    std::size_t len = sizeof sig;
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(sig), 64);
  }
  EVP_PKEY* key_ = nullptr;
  std::array<char, 8> id_{};
};

}  // namespace pelmor::testing
