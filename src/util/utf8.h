// Well-formed UTF-8 (no overlong forms, no encoded surrogates, nothing past
// U+10FFFF), one character at a time; an ill-formed part is measured the
// way the Unicode standard recommends substituting it: the longest start of
// a sequence that could still have been well-formed, or one byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace oskaran::util {

struct Utf8Character {
  char32_t value = 0;       // when wellFormed
  std::size_t length = 0;   // bytes taken, at least 1
  bool wellFormed = false;
};

// The character at the start of text, which is not empty.
inline Utf8Character DecodeUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char lead = p[0];
  if (lead < 0x80) return {lead, 1, true};
  // The sequence's length and the range its second byte must fall in.
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0) return {0, 1, false};  // a continuation byte, C0, C1 or F5 to FF
  char32_t value = lead & (0xFF >> (length + 1));
  std::size_t taken = 1;
  for (; taken < length && taken < text.size(); ++taken) {
    const unsigned char b = p[taken];
    if (taken == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) break;
    value = (value << 6) | (b & 0x3F);
  }
  if (taken < length) return {0, taken, false};
  return {value, length, true};
}

// Where text first stops being well-formed UTF-8, or nothing.
inline std::optional<std::size_t> FirstIllFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Mostly ASCII: eight bytes at a time.
    if (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Character c = DecodeUtf8(text.substr(i));
    if (!c.wellFormed) return i;
    i += c.length;
  }
  return std::nullopt;
}

inline bool IsWellFormedUtf8(std::string_view text) { return !FirstIllFormedUtf8(text); }

// Appends text to out with each ill-formed part replaced by U+FFFD.
inline void AppendWellFormedUtf8(std::string_view text, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Character c = DecodeUtf8(text.substr(i));
    if (c.wellFormed)
      out.append(text.substr(i, c.length));
    else
      out.append("\xEF\xBF\xBD");
    i += c.length;
  }
}

}  // namespace oskaran::util
