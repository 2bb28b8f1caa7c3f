#include "outputs/json_text.h"

#include <cstdint>
#include <cstring>

#include "util/utf8.h"

namespace oskaran::outputs {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHigh = 0x8080808080808080u;

// Whether some byte of word is zero. Which byte is flagged may be wrong
// past the first that is, never whether one is.
constexpr std::uint64_t ZeroBytes(std::uint64_t word) { return (word - kOnes) & ~word & kHigh; }

// Eight bytes at a time: whether word holds a control character, a quote
// or a backslash, the bytes that a JSON string escapes.
constexpr bool EscapesNone(std::uint64_t word) {
  const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHigh;
  return (control | ZeroBytes(word ^ (kOnes * '"')) | ZeroBytes(word ^ (kOnes * '\\'))) == 0;
}

struct ByteTable {
  bool plain[256] = {};
};
constexpr ByteTable kPlainBytes = [] {
  ByteTable t;
  for (int b = 0x20; b < 256; ++b) t.plain[b] = b != '"' && b != '\\';
  return t;
}();

}  // namespace

bool JsonText::Plain(std::string_view text) {
  const char* p = text.data();
  const std::size_t size = text.size();
  std::uint64_t high = 0;
  if (size < 8) {
    for (std::size_t i = 0; i < size; ++i) {
      const auto byte = static_cast<unsigned char>(p[i]);
      if (!kPlainBytes.plain[byte]) return false;
      high |= byte & 0x80u;
    }
  } else {
    std::uint64_t word;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      std::memcpy(&word, p + i, 8);
      if (!EscapesNone(word)) return false;
      high |= word;
    }
    // The last eight bytes, over some already seen.
    std::memcpy(&word, p + size - 8, 8);
    if (!EscapesNone(word)) return false;
    high |= word;
  }
  // Characters past ASCII are written as they are, once well-formed.
  return (high & kHigh) == 0 || util::IsWellFormedUtf8(text);
}

void JsonText::AppendBody(std::string_view text, std::string& out) {
  if (Plain(text)) {
    out.append(text);
    return;
  }
  std::string scratch;
  const std::string_view whole = WellFormed(text, scratch);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(whole.data(), static_cast<rapidjson::SizeType>(whole.size()));
  // Between the quotes.
  out.append(buffer.GetString() + 1, buffer.GetSize() - 2);
}

std::string_view JsonText::WellFormed(std::string_view text, std::string& scratch) {
  if (util::IsWellFormedUtf8(text)) return text;
  scratch.clear();
  util::AppendWellFormedUtf8(text, scratch);
  return scratch;
}

}  // namespace oskaran::outputs
