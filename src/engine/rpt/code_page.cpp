#include "engine/rpt/code_page.h"

#include <array>

#include "engine/error.h"
#include "platform/cp1252.h"
#include "util/bytes.h"
#include "util/utf8.h"

namespace oskaran::rpt {
namespace {

// The property set stream: byte order mark, version, system, class id, the
// number of sections, then each section's format id and offset. A section:
// its size, its property count, then (id, offset from the section) pairs.
constexpr std::uint16_t kByteOrderMark = 0xFFFE;
constexpr std::size_t kSectionCountAt = 24;
constexpr std::size_t kFirstSectionOffsetAt = 44;
constexpr std::uint32_t kCodePageProperty = 1;
constexpr std::uint32_t kTwoByteInteger = 2;  // VT_I2
constexpr std::uint32_t kMaxProperties = 4096;

constexpr std::uint16_t kThai = 874;
constexpr std::uint16_t kCyrillic = 1251;
constexpr std::uint16_t kWestern = 1252;
constexpr std::uint16_t kUtf8 = 65001;

// 0x80 to 0xBF of code page 1251, 0 where it defines nothing; 0xC0 to 0xFF
// are U+0410 to U+044F.
constexpr std::array<char16_t, 64> kCyrillicHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0,      0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// The character of byte b (past ASCII) in code page 874, 0 for none: the
// Thai letters of TIS-620 at 0xA1 to 0xDA and 0xDF to 0xFB, and a few
// punctuation marks where Windows places them.
char32_t Thai(std::uint8_t b) {
  if (b >= 0xA1 && b <= 0xDA) return 0x0E01 + (b - 0xA1);
  if (b >= 0xDF && b <= 0xFB) return 0x0E3F + (b - 0xDF);
  switch (b) {
    case 0x80: return 0x20AC;
    case 0x85: return 0x2026;
    case 0x91: return 0x2018;
    case 0x92: return 0x2019;
    case 0x93: return 0x201C;
    case 0x94: return 0x201D;
    case 0x95: return 0x2022;
    case 0x96: return 0x2013;
    case 0x97: return 0x2014;
    case 0xA0: return 0x00A0;
    default: return 0;
  }
}

char32_t Cyrillic(std::uint8_t b) {
  if (b >= 0xC0) return 0x0410 + (b - 0xC0);
  return kCyrillicHigh[b - 0x80];
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

[[noreturn]] void NotRead(std::uint16_t codePage, std::uint8_t b) {
  throw engine::Error(engine::ErrorKind::kUnsupportedFormat,
                      "a text in code page " + std::to_string(codePage) + " holds the byte 0x" + util::Hex(b, 2) +
                          ", which this reader cannot convert");
}

}  // namespace

std::uint16_t CodePageOf(std::span<const std::uint8_t> propertySet) {
  const util::LittleEndianCursor c(propertySet);
  std::uint16_t mark = 0;
  std::uint32_t sections = 0, section = 0, size = 0, count = 0;
  if (!c.ReadAt(0, mark) || mark != kByteOrderMark || !c.ReadAt(kSectionCountAt, sections) || sections == 0 ||
      !c.ReadAt(kFirstSectionOffsetAt, section) || !c.ReadAt(section, size) ||
      !c.ReadAt(std::size_t{section} + 4, count))
    return 0;
  for (std::uint32_t i = 0; i < count && i < kMaxProperties; ++i) {
    std::uint32_t id = 0, offset = 0, type = 0;
    std::uint16_t value = 0;
    const std::size_t pair = std::size_t{section} + 8 + std::size_t{i} * 8;
    if (!c.ReadAt(pair, id) || !c.ReadAt(pair + 4, offset)) return 0;
    if (id != kCodePageProperty) continue;
    const std::size_t at = std::size_t{section} + offset;
    if (!c.ReadAt(at, type) || type != kTwoByteInteger || !c.ReadAt(at + 4, value)) return 0;
    return value;
  }
  return 0;
}

std::string EightBitToUtf8(std::string_view text, std::uint16_t codePage) {
  std::string out;
  out.reserve(text.size());
  if (codePage == kUtf8) {
    if (const auto bad = util::FirstIllFormedUtf8(text))
      NotRead(codePage, static_cast<std::uint8_t>(text[*bad]));
    return std::string(text);
  }
  if (codePage == kWestern) return platform::Cp1252ToUtf8(text);
  for (const char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b < 0x80) {
      out += ch;
      continue;
    }
    char32_t c = 0;
    if (codePage == kThai) c = Thai(b);
    if (codePage == kCyrillic) c = Cyrillic(b);
    if (c == 0) NotRead(codePage, b);
    AppendUtf8(c, out);
  }
  return out;
}

}  // namespace oskaran::rpt
