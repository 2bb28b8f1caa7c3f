// The cipher of a report file's streams: AES-128 in CFB-128 mode, with the
// engine's convention of 32-bit words stored little-endian. The bytes of
// every 4-byte word of the IV and of the data are reversed before standard
// AES-128-CFB runs, and those of the result after it. Data whose length is
// not a multiple of 4 ends in a short word: it is taken as padded at its
// end to 4 bytes, so its bytes meet the last positions of the reversed
// word (checked on the samples, whose streams end on any byte).
// AES comes from the library of the build (aes_blocks.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/rpt/rpt_format.h"

namespace oskaran::rpt {

using AesKey = std::array<std::uint8_t, 16>;
using AesIv = std::array<std::uint8_t, 16>;

using cipher::kContentsKey;
using cipher::kQESessionKey;

enum class CipherDirection { Decrypt, Encrypt };

// Throws engine::Error when the cipher library fails.
std::vector<std::uint8_t> StreamCipher(CipherDirection direction, const AesKey& key, const AesIv& iv,
                                       std::span<const std::uint8_t> data);

}  // namespace oskaran::rpt
