/*
 * Turns a stored stream into plain record bytes and refuses one whose header does not match what
 * is expected. ContentsLayoutOf tells from the first bytes how a Contents is laid out, and
 * DecodeStream sends a stream by its StreamKind to DecodeContents, DecodeQESession or PlainStream.
 * The first two check the header, take the IV from it, decrypt the rest with StreamCipher and hand
 * the result to Inflate. Inflate and PlainStream hold the output to the caller's limit, and an
 * engine::Error raised on the way leaves DecodeStream with the stream's name added.
 */
#include "engine/rpt/stream_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "engine/object.h"
#include "util/bytes.h"

namespace oskaran::rpt {
namespace {

namespace ch = contents_header;
namespace sh = session_header;

[[noreturn]] void UnknownVersion(std::uint16_t version) {
  throw engine::Error(engine::ErrorKind::kUnknownHeader, "unknown stream version 0x" + util::Hex(version, 4));
}

// Bytes shorter than start give false, and the size test must come first, as first() may not reach
// past the end.
bool StartsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> start) {
  return bytes.size() >= start.size() && std::ranges::equal(bytes.first(start.size()), start);
}

// The header is one record and then its value; the cursor ends just behind both, so Rest() below
// is the ciphertext alone. All three header forms are brought to one clear value, which then
// passes the same tests.
std::vector<std::uint8_t> DecodeContents(std::span<const std::uint8_t> stored, std::size_t maxBytes) {
  util::BigEndianCursor stream(stored);
  std::span<const std::uint8_t> record, storedValue;
  // The usual header; its short form of 2001 (the last byte of the record,
  // its length, is 22); the unmasked one.
  const bool unmasked = StartsWith(stored, ch::kUnmaskedRecord);
  const std::size_t recordBytes = unmasked ? sizeof ch::kUnmaskedRecord : sizeof ch::kRecord;
  // The short form differs from the usual record in its last byte only, so that byte is compared
  // apart; the size test keeps its index inside the data.
  const bool isShort = !unmasked && StartsWith(stored, std::span(ch::kRecord).first(sizeof ch::kRecord - 1)) &&
                       stored.size() >= sizeof ch::kRecord && stored[sizeof ch::kRecord - 1] == ch::kShortValueBytes;
  const std::size_t valueBytes = isShort ? ch::kShortValueBytes : ch::kValueBytes;
  if (!stream.Take(recordBytes, record) || !stream.Take(valueBytes, storedValue))
    throw engine::Error(engine::ErrorKind::kTruncated, "shorter than its header");
  // The other two forms were matched above, so the full comparison is left for the usual one.
  if (!unmasked && !isShort && !std::ranges::equal(record, ch::kRecord))
    throw engine::Error(engine::ErrorKind::kUnknownHeader, "unknown stream header");
  // A short value fills the first 22 bytes and the rest stay zero, so the fields below are read at
  // the same offsets for each form.
  std::array<std::uint8_t, ch::kValueBytes> value{};
  const std::uint8_t mask = unmasked ? 0 : ch::kValueMask;
  std::ranges::transform(storedValue, value.begin(),
                         [mask](std::uint8_t b) { return static_cast<std::uint8_t>(b ^ mask); });
  const util::BigEndianCursor fields(value);
  const auto encrypted = fields.At<std::uint16_t>(ch::kEncryptedAt);
  const auto version = fields.At<std::uint16_t>(ch::kVersionAt);
  const auto fixedKey = fields.At<std::uint16_t>(ch::kFixedKeyAt);
  // The version is judged first, so a stream of another version is reported as such and not by
  // what its other fields happen to hold.
  if (version != ch::kVersion) UnknownVersion(version);
  if (encrypted != ch::kEncrypted)
    throw engine::Error(engine::ErrorKind::kUnknownHeader,
                        "not an encrypted stream (0x" + util::Hex(encrypted, 4) + ")");
  if (fixedKey != ch::kFixedKey)
    throw engine::Error(engine::ErrorKind::kUnknownHeader,
                        "not encrypted with the fixed key (0x" + util::Hex(fixedKey, 4) + ")");
  AesIv iv;
  std::ranges::copy(fields.BytesAt(ch::kIvAt, iv.size()), iv.begin());
  auto plain = StreamCipher(CipherDirection::Decrypt, kContentsKey, iv, stream.Rest());
  return Inflate(plain, maxBytes);
}

// Declared ahead because DecodeQESession passes a bare session on to it.
std::vector<std::uint8_t> PlainStream(std::span<const std::uint8_t> stored, std::size_t maxBytes);

// Reads the fixed header, decrypts what follows and holds the result to the length the header
// states. A bare session has no such header and goes out as stored, with only its size checked.
std::vector<std::uint8_t> DecodeQESession(std::span<const std::uint8_t> stored, std::size_t maxBytes) {
  if (StartsWith(stored, sh::kBareStart)) return PlainStream(stored, maxBytes);
  util::BigEndianCursor stream(stored);
  std::span<const std::uint8_t> header;
  if (!stream.Take(sh::kBytes, header)) throw engine::Error(engine::ErrorKind::kTruncated, "shorter than its header");
  const util::BigEndianCursor h(header);
  if (!std::ranges::equal(h.BytesAt(0, sizeof sh::kMagic), sh::kMagic))
    throw engine::Error(engine::ErrorKind::kUnknownHeader, "unknown stream header");
  const auto version = h.At<std::uint16_t>(sh::kVersionAt);
  if (version != sh::kVersion) UnknownVersion(version);
  if (h.At<std::uint32_t>(sh::kHeaderBytesAt) != sh::kBytes || h.At<std::uint32_t>(sh::kThreeAt) != sh::kThree ||
      !std::ranges::equal(h.BytesAt(sh::kMarksAt, sizeof sh::kMarks), sh::kMarks))
    throw engine::Error(engine::ErrorKind::kUnknownHeader, "unknown stream header");
  const auto decodedSize = h.At<std::uint32_t>(sh::kInflatedBytesAt);
  // Tested before any decryption. It also lets Inflate take the stated length as its limit below,
  // which is then never above maxBytes.
  if (decodedSize > maxBytes)
    throw engine::Error(
        engine::ErrorKind::kBoundExceeded,
        "states " + std::to_string(decodedSize) + " decoded bytes, over the limit of " + std::to_string(maxBytes));
  AesIv iv;
  std::ranges::copy(h.BytesAt(sh::kIvAt, iv.size()), iv.begin());
  auto plain = StreamCipher(CipherDirection::Decrypt, kQESessionKey, iv, stream.Rest());
  std::vector<std::uint8_t> decoded;
  try {
    // With the stated length as the limit, Inflate stops at the first byte too many: a header
    // stating 100 bytes over data that makes 101 ends as kCountMismatch, not kBoundExceeded.
    decoded = Inflate(plain, decodedSize);
  } catch (const engine::Error& e) {
    // Within the limit checked above, more bytes than stated are a header
    // that lies.
    if (e.kind() != engine::ErrorKind::kBoundExceeded) throw;
    throw engine::Error(engine::ErrorKind::kCountMismatch,
                        "inflates to more than the " + std::to_string(decodedSize) + " bytes its header states");
  }
  // Too many bytes were ruled out by Inflate, so this catches too few.
  if (decoded.size() != decodedSize)
    throw engine::Error(
        engine::ErrorKind::kCountMismatch,
        "inflates to " + std::to_string(decoded.size()) + " bytes, its header states " + std::to_string(decodedSize));
  return decoded;
}

std::vector<std::uint8_t> PlainStream(std::span<const std::uint8_t> stored, std::size_t maxBytes) {
  if (stored.size() > maxBytes)
    throw engine::Error(engine::ErrorKind::kBoundExceeded,
                        "holds more than " + std::to_string(maxBytes) + " bytes of records");
  return {stored.begin(), stored.end()};
}

// Frees zlib's state on each way out of Inflate, thrown errors included. open is set only after
// inflateInit has succeeded, so inflateEnd never runs on a state that was not set up.
struct InflateStream {
  z_stream z{};
  bool open = false;
  ~InflateStream() {
    if (open) inflateEnd(&z);
  }
};

}  // namespace

// Feeds zlib slices of the input and lets it write until it reports the end of its stream. fed
// counts the input handed over, of which z.avail_in may still be unread; produced counts the
// output written to out.
std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> deflated, std::size_t maxBytes) {
  InflateStream stream;
  if (inflateInit(&stream.z) != Z_OK)
    throw engine::Error(engine::ErrorKind::kOperationFailed, "inflate could not start");
  stream.open = true;
  // Straight into the result, grown by doubling from a guess at the usual
  // ratio (8: a guess of 4 grew many of the samples' Contents once, zeroing
  // and copying them again); once it holds maxBytes, one spare byte tells
  // whether more follow.
  std::vector<std::uint8_t> out(std::min(maxBytes, std::max<std::size_t>(deflated.size() * 8, 4096)));
  std::size_t produced = 0;
  std::uint8_t spare = 0;
  std::size_t fed = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.z.avail_in == 0) {
      // zlib has not reached the end of its stream and nothing is left to give it; empty input
      // ends here on the first pass.
      if (fed == deflated.size()) throw engine::Error(engine::ErrorKind::kTruncated, "compressed data cut short");
      // zlib counts in uInt, which may be narrower than size_t, so input goes in by at most 1 MiB
      // and the room for output is capped at 1 GiB.
      std::size_t slice = std::min<std::size_t>(deflated.size() - fed, 1u << 20);
      // next_in points to non-const bytes unless ZLIB_CONST is defined; inflate does not write
      // through it.
      stream.z.next_in = const_cast<Bytef*>(deflated.data() + fed);
      stream.z.avail_in = static_cast<uInt>(slice);
      fed += slice;
    }
    // With 1 MiB of input and a limit of 16 MiB, out starts at 8 MiB, grows to 16 MiB and stays
    // there. After this line produced equals out.size() only at the limit, which is what full
    // stands for.
    if (produced == out.size() && out.size() < maxBytes) out.resize(std::min(maxBytes, out.size() * 2));
    const bool full = produced == out.size();
    const std::size_t room = full ? 1 : std::min<std::size_t>(out.size() - produced, 1u << 30);
    stream.z.next_out = full ? &spare : out.data() + produced;
    stream.z.avail_out = static_cast<uInt>(room);
    status = inflate(&stream.z, Z_NO_FLUSH);
    // Z_BUF_ERROR with the input used up only means that zlib needs more, which the next pass
    // gives or reports as cut short. Other codes, a wanted dictionary among them, end the
    // decoding.
    if (status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && stream.z.avail_in == 0))
      throw engine::Error(
          engine::ErrorKind::kMalformed,
          std::string("bad compressed data") + (stream.z.msg ? std::string(" (") + stream.z.msg + ")" : ""));
    const std::size_t made = room - stream.z.avail_out;
    // At the limit zlib may still have to read its end marker and checksum, which write nothing,
    // so output of exactly maxBytes passes and one byte more does not.
    if (full && made > 0)
      throw engine::Error(engine::ErrorKind::kBoundExceeded,
                          "inflates to more than " + std::to_string(maxBytes) + " bytes");
    produced += made;
  }
  // Leftovers can lie in the slice zlib stopped in or in slices not yet handed over, hence both
  // tests.
  if (stream.z.avail_in != 0 || fed != deflated.size())
    throw engine::Error(engine::ErrorKind::kMalformed, "bytes after the compressed data");
  out.resize(produced);
  return out;
}

// A Contents that matches none of the known starts counts as encrypted; its header is not checked
// here but in DecodeContents.
ContentsLayout ContentsLayoutOf(std::span<const std::uint8_t> stored) {
  namespace pc = plain_contents;
  const auto startsWith = [&](std::span<const std::uint8_t> start) { return StartsWith(stored, start); };
  if (startsWith(ch::kUnmaskedRecord)) return ContentsLayout::kUnmasked;
  if (startsWith(serialised_contents::kStart)) {
    // The class is named in the first few dozen bytes.
    constexpr std::string_view kClass = "RDReportDefinition";
    const std::string_view head(reinterpret_cast<const char*>(stored.data()), std::min<std::size_t>(stored.size(), 64));
    // The start alone does not settle it: without the class name the tests below go on.
    if (head.find(kClass) != std::string_view::npos)
      throw engine::Error(engine::ErrorKind::kUnsupportedFormat, "Contents: serialised RDReportDefinition layout");
  }
  if (!startsWith(pc::kRootHeader)) return ContentsLayout::kEncrypted;
  std::uint16_t version = 0;
  if (!util::BigEndianCursor(stored).ReadAt(pc::kVersionAt, version))
    throw engine::Error(engine::ErrorKind::kTruncated, "Contents: shorter than its first record");
  // The root's value is masked with its type.
  version = static_cast<std::uint16_t>(version ^ (record::kReportRoot << 8 | record::kReportRoot));
  if (version != pc::kVersion7 && version != pc::kVersion8)
    throw engine::Error(engine::ErrorKind::kUnsupportedFormat, "Contents: format version " + std::to_string(version));
  return ContentsLayout::kPlain;
}

std::vector<std::uint8_t> DecodeStream(StreamKind kind, std::span<const std::uint8_t> stored,
                                       std::size_t maxDecodedBytes) {
  try {
    if (kind == StreamKind::PlainContents) return PlainStream(stored, maxDecodedBytes);
    // Masked and unmasked kinds share a decoder: DecodeContents tells them apart by the header
    // record, and for a session the kind changes nothing here.
    const bool session = kind == StreamKind::QESession || kind == StreamKind::UnmaskedQESession;
    return session ? DecodeQESession(stored, maxDecodedBytes) : DecodeContents(stored, maxDecodedBytes);
  } catch (const engine::Error& e) {
    throw e.WithContext(kind == StreamKind::QESession || kind == StreamKind::UnmaskedQESession ? compound::kQESession
                                                                                          : compound::kContents);
  }
}

}  // namespace oskaran::rpt
