// The cipher of a report file's streams: AES-128 in CFB-128 mode, with the
// engine's convention of 32-bit words stored little-endian. The bytes of
// every 4-byte word of the IV and of the data are reversed before standard
// AES-128-CFB runs, and those of the result after it. Data whose length is
// not a multiple of 4 ends in a short word: it is taken as padded at its
// end to 4 bytes, so its bytes meet the last positions of the reversed
// word (checked on the samples, whose streams end on any byte).
// AES comes from OpenSSL's libcrypto.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace oskaran::rpt {

using AesKey = std::array<std::uint8_t, 16>;
using AesIv = std::array<std::uint8_t, 16>;

// The fixed keys built into the report engine, as the file's words hold them.
inline constexpr AesKey kContentsKey = {0x96, 0x18, 0xDD, 0x11, 0xCD, 0x15, 0x4A, 0xBD,
                                        0x35, 0x54, 0xF2, 0xBF, 0x0F, 0x76, 0xE6, 0x03};
inline constexpr AesKey kQESessionKey = {0x1F, 0xDF, 0xBC, 0x2A, 0x6C, 0xAC, 0xF8, 0xD6,
                                         0x65, 0x0C, 0x50, 0x0A, 0xDC, 0xBA, 0x47, 0x20};

enum class CipherDirection { Decrypt, Encrypt };

// Throws engine::Error when the cipher library fails.
std::vector<std::uint8_t> StreamCipher(CipherDirection direction, const AesKey& key, const AesIv& iv,
                                       std::span<const std::uint8_t> data);

}  // namespace oskaran::rpt
