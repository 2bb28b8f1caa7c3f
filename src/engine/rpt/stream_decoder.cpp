#include "engine/rpt/stream_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/object.h"

namespace oskaran::rpt {
namespace {

// The plain record that opens Contents: flag FC, type 0x00 extended to
// 0xFFFF, schema 0x0700, length 24.
constexpr std::uint8_t kContentsHeader[10] = {0xFC, 0x00, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00, 0x00, 0x18};
constexpr std::uint8_t kQESessionMagic[4] = {'Q', 'E', 'N', 'G'};
constexpr std::size_t kQESessionIvAt = 0x16;
constexpr std::uint16_t kQESessionVersion = 0x0100;
constexpr std::uint8_t kQESessionMarks[4] = {0x01, 0x00, 0x01, 0x00};

std::uint16_t BigEndian16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::string Hex16(unsigned value) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
  return out;
}

std::vector<std::uint8_t> DecodeContents(std::span<const std::uint8_t> stored, std::size_t maxBytes) {
  if (stored.size() < kContentsHeaderBytes) throw engine::Error(engine::ErrorKind::kTruncated, "shorter than its header");
  if (!std::equal(std::begin(kContentsHeader), std::end(kContentsHeader), stored.begin()))
    throw engine::Error(engine::ErrorKind::kUnknownHeader, "unknown stream header");
  std::uint8_t value[24];
  for (std::size_t i = 0; i < sizeof value; ++i) value[i] = stored[10 + i] ^ 0xFF;
  std::uint16_t encrypted = BigEndian16(value);
  std::uint16_t version = BigEndian16(value + 2);
  std::uint16_t fixedKey = BigEndian16(value + 4);
  if (version != kContentsVersion) throw engine::Error(engine::ErrorKind::kUnknownHeader, "unknown stream version " + Hex16(version));
  if (encrypted != 1) throw engine::Error(engine::ErrorKind::kUnknownHeader, "not an encrypted stream (" + Hex16(encrypted) + ")");
  if (fixedKey != 1) throw engine::Error(engine::ErrorKind::kUnknownHeader, "not encrypted with the fixed key (" + Hex16(fixedKey) + ")");
  AesIv iv;
  std::memcpy(iv.data(), value + 6, iv.size());
  auto plain = StreamCipher(CipherDirection::Decrypt, kContentsKey, iv, stored.subspan(kContentsHeaderBytes));
  return Inflate(plain, maxBytes);
}

std::vector<std::uint8_t> DecodeQESession(std::span<const std::uint8_t> stored, std::size_t maxBytes) {
  if (stored.size() < kQESessionHeaderBytes) throw engine::Error(engine::ErrorKind::kTruncated, "shorter than its header");
  if (!std::equal(std::begin(kQESessionMagic), std::end(kQESessionMagic), stored.begin()))
    throw engine::Error(engine::ErrorKind::kUnknownHeader, "unknown stream header");
  const std::uint8_t* h = stored.data();
  std::uint16_t version = BigEndian16(h + 4);
  if (version != kQESessionVersion) throw engine::Error(engine::ErrorKind::kUnknownHeader, "unknown stream version " + Hex16(version));
  if (BigEndian32(h + 6) != kQESessionHeaderBytes || BigEndian32(h + 10) != 3 ||
      !std::equal(std::begin(kQESessionMarks), std::end(kQESessionMarks), h + 18))
    throw engine::Error(engine::ErrorKind::kUnknownHeader, "unknown stream header");
  std::uint32_t decodedSize = BigEndian32(h + 14);
  if (decodedSize > maxBytes)
    throw engine::Error(engine::ErrorKind::kBoundExceeded, "states " + std::to_string(decodedSize) +
                                                           " decoded bytes, over the limit of " + std::to_string(maxBytes));
  AesIv iv;
  std::memcpy(iv.data(), h + kQESessionIvAt, iv.size());
  auto plain = StreamCipher(CipherDirection::Decrypt, kQESessionKey, iv, stored.subspan(kQESessionHeaderBytes));
  std::vector<std::uint8_t> decoded;
  try {
    decoded = Inflate(plain, decodedSize);
  } catch (const engine::Error& e) {
    // Within the limit checked above, more bytes than stated are a header
    // that lies.
    if (e.kind() != engine::ErrorKind::kBoundExceeded) throw;
    throw engine::Error(engine::ErrorKind::kCountMismatch,
                        "inflates to more than the " + std::to_string(decodedSize) + " bytes its header states");
  }
  if (decoded.size() != decodedSize)
    throw engine::Error(engine::ErrorKind::kCountMismatch, "inflates to " + std::to_string(decoded.size()) +
                                                               " bytes, its header states " + std::to_string(decodedSize));
  return decoded;
}

struct InflateStream {
  z_stream z{};
  bool open = false;
  ~InflateStream() {
    if (open) inflateEnd(&z);
  }
};

}  // namespace

std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> deflated, std::size_t maxBytes) {
  InflateStream stream;
  if (inflateInit(&stream.z) != Z_OK) throw engine::Error(engine::ErrorKind::kOperationFailed, "inflate could not start");
  stream.open = true;
  // Straight into the result, grown by doubling from a guess at the usual
  // ratio; once it holds maxBytes, one spare byte tells whether more follow.
  std::vector<std::uint8_t> out(std::min(maxBytes, std::max<std::size_t>(deflated.size() * 4, 4096)));
  std::size_t produced = 0;
  std::uint8_t spare = 0;
  std::size_t fed = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.z.avail_in == 0) {
      if (fed == deflated.size()) throw engine::Error(engine::ErrorKind::kTruncated, "compressed data cut short");
      std::size_t slice = std::min<std::size_t>(deflated.size() - fed, 1u << 20);
      stream.z.next_in = const_cast<Bytef*>(deflated.data() + fed);
      stream.z.avail_in = static_cast<uInt>(slice);
      fed += slice;
    }
    if (produced == out.size() && out.size() < maxBytes) out.resize(std::min(maxBytes, out.size() * 2));
    const bool full = produced == out.size();
    const std::size_t room = full ? 1 : std::min<std::size_t>(out.size() - produced, 1u << 30);
    stream.z.next_out = full ? &spare : out.data() + produced;
    stream.z.avail_out = static_cast<uInt>(room);
    status = inflate(&stream.z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && stream.z.avail_in == 0))
      throw engine::Error(engine::ErrorKind::kMalformed,
                          std::string("bad compressed data") + (stream.z.msg ? std::string(" (") + stream.z.msg + ")" : ""));
    const std::size_t made = room - stream.z.avail_out;
    if (full && made > 0) throw engine::Error(engine::ErrorKind::kBoundExceeded, "inflates to more than " + std::to_string(maxBytes) + " bytes");
    produced += made;
  }
  if (stream.z.avail_in != 0 || fed != deflated.size()) throw engine::Error(engine::ErrorKind::kMalformed, "bytes after the compressed data");
  out.resize(produced);
  return out;
}

std::vector<std::uint8_t> DecodeStream(StreamKind kind, std::span<const std::uint8_t> stored,
                                       std::size_t maxDecodedBytes) {
  try {
    return kind == StreamKind::Contents ? DecodeContents(stored, maxDecodedBytes)
                                        : DecodeQESession(stored, maxDecodedBytes);
  } catch (const engine::Error& e) {
    throw e.WithContext(kind == StreamKind::Contents ? "Contents" : "QESession");
  }
}

}  // namespace oskaran::rpt
