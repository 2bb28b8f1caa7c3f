#include "engine/rpt/stream_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/object.h"

namespace oskaran::rpt {
namespace {

namespace ch = contents_header;
namespace sh = session_header;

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
  if (stored.size() < ch::kBytes) throw engine::Error(engine::ErrorKind::kTruncated, "shorter than its header");
  if (!std::equal(std::begin(ch::kRecord), std::end(ch::kRecord), stored.begin()))
    throw engine::Error(engine::ErrorKind::kUnknownHeader, "unknown stream header");
  std::uint8_t value[ch::kValueBytes];
  for (std::size_t i = 0; i < sizeof value; ++i) value[i] = stored[sizeof ch::kRecord + i] ^ ch::kValueMask;
  std::uint16_t encrypted = BigEndian16(value + ch::kEncryptedAt);
  std::uint16_t version = BigEndian16(value + ch::kVersionAt);
  std::uint16_t fixedKey = BigEndian16(value + ch::kFixedKeyAt);
  if (version != ch::kVersion)
    throw engine::Error(engine::ErrorKind::kUnknownHeader, "unknown stream version " + Hex16(version));
  if (encrypted != ch::kEncrypted)
    throw engine::Error(engine::ErrorKind::kUnknownHeader, "not an encrypted stream (" + Hex16(encrypted) + ")");
  if (fixedKey != ch::kFixedKey)
    throw engine::Error(engine::ErrorKind::kUnknownHeader,
                        "not encrypted with the fixed key (" + Hex16(fixedKey) + ")");
  AesIv iv;
  std::memcpy(iv.data(), value + ch::kIvAt, iv.size());
  auto plain = StreamCipher(CipherDirection::Decrypt, kContentsKey, iv, stored.subspan(ch::kBytes));
  return Inflate(plain, maxBytes);
}

std::vector<std::uint8_t> DecodeQESession(std::span<const std::uint8_t> stored, std::size_t maxBytes) {
  if (stored.size() < sh::kBytes) throw engine::Error(engine::ErrorKind::kTruncated, "shorter than its header");
  if (!std::equal(std::begin(sh::kMagic), std::end(sh::kMagic), stored.begin()))
    throw engine::Error(engine::ErrorKind::kUnknownHeader, "unknown stream header");
  const std::uint8_t* h = stored.data();
  std::uint16_t version = BigEndian16(h + sh::kVersionAt);
  if (version != sh::kVersion)
    throw engine::Error(engine::ErrorKind::kUnknownHeader, "unknown stream version " + Hex16(version));
  if (BigEndian32(h + sh::kHeaderBytesAt) != sh::kBytes || BigEndian32(h + sh::kThreeAt) != sh::kThree ||
      !std::equal(std::begin(sh::kMarks), std::end(sh::kMarks), h + sh::kMarksAt))
    throw engine::Error(engine::ErrorKind::kUnknownHeader, "unknown stream header");
  std::uint32_t decodedSize = BigEndian32(h + sh::kInflatedBytesAt);
  if (decodedSize > maxBytes)
    throw engine::Error(
        engine::ErrorKind::kBoundExceeded,
        "states " + std::to_string(decodedSize) + " decoded bytes, over the limit of " + std::to_string(maxBytes));
  AesIv iv;
  std::memcpy(iv.data(), h + sh::kIvAt, iv.size());
  auto plain = StreamCipher(CipherDirection::Decrypt, kQESessionKey, iv, stored.subspan(sh::kBytes));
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
    throw engine::Error(
        engine::ErrorKind::kCountMismatch,
        "inflates to " + std::to_string(decoded.size()) + " bytes, its header states " + std::to_string(decodedSize));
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
  if (inflateInit(&stream.z) != Z_OK)
    throw engine::Error(engine::ErrorKind::kOperationFailed, "inflate could not start");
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
      throw engine::Error(
          engine::ErrorKind::kMalformed,
          std::string("bad compressed data") + (stream.z.msg ? std::string(" (") + stream.z.msg + ")" : ""));
    const std::size_t made = room - stream.z.avail_out;
    if (full && made > 0)
      throw engine::Error(engine::ErrorKind::kBoundExceeded,
                          "inflates to more than " + std::to_string(maxBytes) + " bytes");
    produced += made;
  }
  if (stream.z.avail_in != 0 || fed != deflated.size())
    throw engine::Error(engine::ErrorKind::kMalformed, "bytes after the compressed data");
  out.resize(produced);
  return out;
}

std::vector<std::uint8_t> DecodeStream(StreamKind kind, std::span<const std::uint8_t> stored,
                                       std::size_t maxDecodedBytes) {
  try {
    return kind == StreamKind::Contents ? DecodeContents(stored, maxDecodedBytes)
                                        : DecodeQESession(stored, maxDecodedBytes);
  } catch (const engine::Error& e) {
    throw e.WithContext(kind == StreamKind::Contents ? compound::kContents : compound::kQESession);
  }
}

}  // namespace oskaran::rpt
