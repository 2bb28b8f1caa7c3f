// Decodes one stored stream of a report definition into its records' bytes:
// the stream header is checked, the rest decrypted (stream_cipher.h) and
// inflated (zlib).
//
// Contents begins with one plain record (contents_header in rpt_format.h):
// is-encrypted must be 1, the version 0x0100 and fixed-key 1 (the value of
// 22 bytes of files saved in 2001 and the clear value of the unmasked
// variant are read alike). QESession
// begins with a plain header (session_header): its version must be 0x0100,
// its length 0x26, the u32 after it 3 and its marks 01 00 01 00 (the same
// in every sample). The stream must inflate to exactly the stated length.
// A QESession of 2001 is one record (session_header::kBareStart), given
// back as stored.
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

#include "engine/rpt/rpt_format.h"
#include "engine/rpt/stream_cipher.h"

namespace oskaran::rpt {

inline constexpr std::size_t kMaxDecodedStreamBytes = std::size_t{16} << 20;  // 16 MiB

// PlainContents: the Contents of versions 7 and 8, records as stored
// (records.h tells how they differ).
// UnmaskedContents, UnmaskedQESession: the decoded streams of the Java
// library's variant (contents_header::kUnmaskedRecord), whose records are
// not masked.
enum class StreamKind { Contents, QESession, PlainContents, UnmaskedContents, UnmaskedQESession };

// How a stored Contents is laid out, told from its first bytes: the
// encrypted, compressed stream of versions 10 to 14, or the plain records
// of versions 7 and 8 (plain_contents). A serialised definition
// (serialised_contents) or a plain root of another version is refused as
// engine::ErrorKind::kUnsupportedFormat, naming the layout or the version.
// kUnmasked: the Java library's variant, encrypted and compressed as
// usual, its records unmasked.
enum class ContentsLayout { kEncrypted, kPlain, kUnmasked };
ContentsLayout ContentsLayoutOf(std::span<const std::uint8_t> stored);

// The inflated records of a stored stream; PlainContents is given back as
// stored, within the same bound. Failures are named by the
// stream ("Contents: ...").
std::vector<std::uint8_t> DecodeStream(StreamKind kind, std::span<const std::uint8_t> stored,
                                       std::size_t maxDecodedBytes = kMaxDecodedStreamBytes);

// Inflates one zlib stream that must end the data, to at most maxBytes.
std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> deflated, std::size_t maxBytes);

}  // namespace oskaran::rpt
