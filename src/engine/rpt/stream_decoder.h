// Decodes one stored stream of a report definition into its records' bytes:
// the stream header is checked, the rest decrypted (stream_cipher.h) and
// inflated (zlib).
//
// Contents begins with one plain record, FC 00 FF FF 07 00 00 00 00 18:
// type 0xFFFF, schema 0x0700, 24 bytes of value, each XORed with 0xFF. The
// value holds, as big-endian u16s: is-encrypted (must be 1), version (must
// be 0x0100) and fixed-key (must be 1), then the 16-byte IV and two more
// bytes (not read). The ciphertext follows at offset 34.
//
// QESession begins with a plain header of 0x26 bytes: "QENG", the version
// (u16 0x0100), the header's length (u32 0x26), a u32 3, the inflated
// length (u32), the bytes 01 00 01 00 (taken for its encryption marks, the
// same in every sample) and the 16-byte IV; the ciphertext follows. All
// integers are big-endian. The stream must inflate to exactly the stated
// length.
//
// A stream written in any other way (another version, not encrypted, a key
// of its own) is refused rather than guessed at. The inflated bytes must
// form one complete zlib stream that ends the data (trailing bytes after it
// are refused) and holds at most kMaxDecodedStreamBytes, checked while
// inflating, so a small stream that inflates without end is an error, not
// exhausted memory. Every failure throws engine::Error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/rpt/stream_cipher.h"

namespace oskaran::rpt {

inline constexpr std::size_t kMaxDecodedStreamBytes = std::size_t{16} << 20;  // 16 MiB

enum class StreamKind { Contents, QESession };

inline constexpr std::size_t kContentsHeaderBytes = 34;
inline constexpr std::size_t kQESessionHeaderBytes = 0x26;
inline constexpr std::uint16_t kContentsVersion = 0x0100;

// The inflated records of a stored stream.
std::vector<std::uint8_t> DecodeStream(StreamKind kind, std::span<const std::uint8_t> stored,
                                       std::size_t maxDecodedBytes = kMaxDecodedStreamBytes);

// Inflates one zlib stream that must end the data, to at most maxBytes.
std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> deflated, std::size_t maxBytes);

}  // namespace oskaran::rpt
