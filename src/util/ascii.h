// Case without a locale: only the letters a to z have an upper case here,
// so that every other byte (and every byte of a UTF-8 sequence) stays as
// it is.
#pragma once

#include <cstddef>
#include <string_view>

namespace oskaran::util {

constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

}  // namespace oskaran::util
