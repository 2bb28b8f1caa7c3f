#include "run/json_text.h"

#include <cstdint>
#include <cstring>

#include "util/utf8.h"

namespace oskaran::run {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHigh = 0x8080808080808080u;

// Whether some byte of word is zero. Which byte is flagged may be wrong
// past the first that is, never whether one is.
constexpr std::uint64_t ZeroBytes(std::uint64_t word) { return (word - kOnes) & ~word & kHigh; }

// Eight bytes at a time: a control character, a byte past 0x7E, a quote
// or a backslash in word.
constexpr bool PlainWord(std::uint64_t word) {
  const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHigh;
  const std::uint64_t past = ((word + kOnes) | word) & kHigh;
  return (control | past | ZeroBytes(word ^ (kOnes * '"')) | ZeroBytes(word ^ (kOnes * '\\'))) == 0;
}

struct ByteTable {
  bool plain[256] = {};
};
constexpr ByteTable kPlainBytes = [] {
  ByteTable t;
  for (int b = 0x20; b <= 0x7E; ++b) t.plain[b] = b != '"' && b != '\\';
  return t;
}();

}  // namespace

bool JsonText::Plain(std::string_view text) {
  const char* p = text.data();
  const std::size_t size = text.size();
  if (size < 8) {
    for (std::size_t i = 0; i < size; ++i)
      if (!kPlainBytes.plain[static_cast<unsigned char>(p[i])]) return false;
    return true;
  }
  std::uint64_t word;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::memcpy(&word, p + i, 8);
    if (!PlainWord(word)) return false;
  }
  // The last eight bytes, over some already seen.
  std::memcpy(&word, p + size - 8, 8);
  return PlainWord(word);
}

std::string_view JsonText::WellFormed(std::string_view text) {
  if (util::IsWellFormedUtf8(text)) return text;
  scratch_.clear();
  util::AppendWellFormedUtf8(text, scratch_);
  return scratch_;
}

}  // namespace oskaran::run
