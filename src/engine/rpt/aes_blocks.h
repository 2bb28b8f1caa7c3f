// The AES-128 forward cipher on whole 16-byte blocks (ECB, no padding),
// from the library of the build: OpenSSL's libcrypto on POSIX
// (openssl_aes.cpp), the system's CNG on Windows (cng_aes.cpp). The
// chaining of stream_cipher.h is built on it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace oskaran::rpt {

inline constexpr std::size_t kAesBlockBytes = 16;

class AesBlocks {
 public:
  // Throws engine::Error when the library cannot set the key up.
  explicit AesBlocks(const std::array<std::uint8_t, 16>& key);
  ~AesBlocks();
  AesBlocks(const AesBlocks&) = delete;
  AesBlocks& operator=(const AesBlocks&) = delete;

  // Encrypts blocks (a whole number of them) in place; throws
  // engine::Error when the library fails.
  void Encrypt(std::span<std::uint8_t> blocks);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace oskaran::rpt
