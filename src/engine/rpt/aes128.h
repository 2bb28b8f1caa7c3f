// The AES-128 forward cipher (FIPS 197) in plain C++, on whole 16-byte
// blocks, for the Windows build's aes_blocks.h: under wine, CNG runs each
// block of a call on its own and sets its cipher up again after every
// ECB block, so that a stream cost a set-up per 16 bytes. The keys of a
// report file's streams are fixed and public: the tables need no guard
// against timing.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace oskaran::rpt {

class Aes128 {
 public:
  explicit Aes128(const std::array<std::uint8_t, 16>& key);

  // Encrypts blocks (a whole number of 16-byte blocks) in place.
  void Encrypt(std::span<std::uint8_t> blocks) const;

 private:
  std::array<std::uint32_t, 44> roundKeys_{};
};

}  // namespace oskaran::rpt
