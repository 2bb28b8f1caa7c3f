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

void JsonText::AppendNameBody(std::string_view name, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t run = 0;  // where the well-formed part under way begins
  std::size_t i = 0;
  while (i < name.size()) {
    const util::Utf8Character c = util::DecodeUtf8(name.substr(i));
    if (c.wellFormed) {
      i += c.length;
      continue;
    }
    AppendBody(name.substr(run, i - run), out);
    for (std::size_t end = i + c.length; i < end; ++i) {
      const auto byte = static_cast<unsigned char>(name[i]);
      out.append("\\udc").push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
    run = i;
  }
  AppendBody(name.substr(run), out);
}

std::string JsonText::NameOfParsed(std::string_view parsed) {
  std::string name;
  name.reserve(parsed.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const auto lead = static_cast<unsigned char>(parsed[i]);
    if (lead == 0xED && i + 2 < parsed.size()) {
      const auto second = static_cast<unsigned char>(parsed[i + 1]);
      const auto third = static_cast<unsigned char>(parsed[i + 2]);
      // U+DC80 to U+DCBF, then U+DCC0 to U+DCFF.
      if ((second == 0xB2 || second == 0xB3) && (third & 0xC0) == 0x80) {
        name.push_back(static_cast<char>(second == 0xB2 ? third : third + 0x40));
        i += 2;
        continue;
      }
    }
    name.push_back(parsed[i]);
  }
  return name;
}

std::string_view JsonText::WellFormed(std::string_view text, std::string& scratch) {
  if (util::IsWellFormedUtf8(text)) return text;
  scratch.clear();
  util::AppendWellFormedUtf8(text, scratch);
  return scratch;
}

}  // namespace oskaran::outputs
