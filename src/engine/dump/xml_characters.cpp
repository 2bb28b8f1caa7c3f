#include "engine/dump/xml_characters.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/cp1252.h"
#include "util/bytes.h"
#include "util/utf8.h"

namespace oskaran::dump {

namespace {

bool IsXmlChar(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The character that a reference at text[at] ("&#...;" or "&#x...;") stands
// for, read as the parser reads it; nothing when it is no reference (the
// parser then keeps it as text). Past U+10FFFF the value stops growing.
std::optional<std::uint32_t> CharacterReference(std::string_view text, std::size_t at) {
  std::size_t i = at + 2;
  const bool hex = i < text.size() && text[i] == 'x';
  if (hex) ++i;
  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] != ';'; ++i, ++digits) {
    const char c = text[i];
    std::uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<std::uint32_t>(c - '0');
    else if (hex && (c | ' ') >= 'a' && (c | ' ') <= 'f')
      digit = static_cast<std::uint32_t>((c | ' ') - 'a' + 10);
    else
      return std::nullopt;
    value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
  }
  if (i == text.size() || digits == 0) return std::nullopt;
  return value;
}

// The bytes that the first pass of CheckCharacters stops at: control
// characters other than tab, line feed and carriage return (NUL among
// them), the lead bytes of U+FFFE, U+FFFF and of encoded surrogates, and
// '&', which may begin a character reference. Real dumps hold none but a
// few '&'.
struct ByteTable {
  bool marked[256] = {};
};

constexpr ByteTable kStopBytes = [] {
  ByteTable t;
  for (int b = 0; b < 0x20; ++b) t.marked[b] = b != '\t' && b != '\n' && b != '\r';
  t.marked[0xEF] = t.marked[0xED] = t.marked[static_cast<unsigned char>('&')] = true;
  return t;
}();

// The bytes that the structure pass acts on.
constexpr ByteTable kStructureBytes = [] {
  ByteTable t;
  for (const char c : {'&', '"', '\'', '>', '<'}) t.marked[static_cast<unsigned char>(c)] = true;
  return t;
}();

constexpr std::size_t kBlock = 64;

// One bit per byte of the kBlock bytes at p that is below 0x20, of 0x80 or
// more, or '&': a superset of the stop bytes and of the bytes that begin a
// UTF-8 sequence, told apart one by one. Every byte of a dump goes through
// here and few are marked (a line end, a letter with an accent), so the
// test is kept to two comparisons per 16 bytes.
std::uint64_t MarkedBits(const char* p) {
#if defined(__SSE2__)
  std::uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // As signed bytes, those of 0x80 or more are negative: below 0x20 too.
    const __m128i marked =
        _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
    bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(marked))} << (16 * k);
  }
  return bits;
#else
  std::uint64_t bits = 0;
  for (std::size_t j = 0; j < kBlock; ++j) {
    const auto b = static_cast<unsigned char>(p[j]);
    bits |= std::uint64_t{b < 0x20 || b >= 0x80 || b == '&'} << j;
  }
  return bits;
#endif
}

// What one pass over every byte of a dump finds: the reason CheckCharacters
// gives, and, when asked, where the text first stops being well-formed
// UTF-8 (as util::FirstIllFormedUtf8 tells it).
struct Scan {
  std::optional<std::string> fault;
  std::optional<std::size_t> illFormedAt;
};

// Both checks in one pass, since every byte of a dump goes through them:
// only the sequences that begin at a byte of 0x80 or more are decoded, in
// order, so that they are met as a walk from the start meets them. The
// first ill-formed place is noted and the character check goes on, since
// its faults are told first.
Scan ScanCharacters(std::string_view text, bool utf8, bool checkUtf8) {
  Scan scan;
  // The text before checked is well-formed UTF-8, and ends a sequence.
  std::size_t checked = 0;
  const auto illFormed = [&](std::size_t p) {
    const util::Utf8Character c = util::DecodeUtf8(text.substr(p));
    if (c.wellFormed) {
      checked = p + c.length;
      return false;
    }
    scan.illFormedAt = p;
    checkUtf8 = false;
    return true;
  };
  // The sequences that begin from i to the end of the text, byte by byte.
  const auto checkUtf8Rest = [&](std::size_t i) {
    for (std::size_t p = std::max(i, checked); p < text.size(); p = std::max(p + 1, checked))
      if (static_cast<unsigned char>(text[p]) >= 0x80 && illFormed(p)) return;
  };
  const auto at = [](std::size_t i) { return " at byte " + std::to_string(i); };
  // The first written fault, or that some "&#" refers to a character that
  // XML does not allow, wherever it stands: real dumps hold neither, so the
  // structure pass, which tells the references that the parser decodes
  // from the others, runs only after such a find.
  bool badReference = false;
  const auto fault = [&](std::size_t i) -> std::optional<std::string> {
    const auto b = static_cast<unsigned char>(text[i]);
    const auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
    std::optional<std::string> why;
    if (b == '&') {
      if (next(1) == '#')
        if (const std::optional<std::uint32_t> ref = CharacterReference(text, i); ref && !IsXmlChar(*ref))
          badReference = true;
    } else if (b < 0x20) {
      why = "is not well-formed XML (the control character U+" + util::Hex(b, 4) + at(i) + ")";
    } else if (utf8 && b == 0xEF && next(1) == 0xBF && (next(2) == 0xBE || next(2) == 0xBF)) {
      why = "is not well-formed XML (the non-character U+" + util::Hex(0xFF00u + next(2) + 0x40u, 4) + at(i) + ")";
    } else if (utf8 && b == 0xED && next(1) >= 0xA0 && next(1) <= 0xBF) {
      why = "is not well-formed XML (an encoded surrogate" + at(i) + ")";
    }
    if (why && std::memchr(text.data(), 0, text.size())) return std::string("holds a NUL byte");
    return why;
  };
  const auto found = [&](std::optional<std::string> why) {
    scan.fault = std::move(why);
    return scan;
  };
  const char* const data = text.data();
  std::size_t i = 0;
  for (; i + kBlock <= text.size(); i += kBlock) {
    for (std::uint64_t bits = MarkedBits(data + i); bits; bits &= bits - 1) {
      const std::size_t p = i + static_cast<std::size_t>(std::countr_zero(bits));
      const auto b = static_cast<unsigned char>(data[p]);
      // The bytes between marked ones are ASCII, each a character of its
      // own; a marked byte before checked ends a sequence already read.
      if (b >= 0x80 && checkUtf8 && p >= checked) illFormed(p);
      if (!kStopBytes.marked[b]) continue;
      if (std::optional<std::string> why = fault(p)) return found(std::move(why));
    }
  }
  if (checkUtf8) checkUtf8Rest(i);
  for (; i < text.size(); ++i)
    if (kStopBytes.marked[static_cast<unsigned char>(text[i])])
      if (std::optional<std::string> why = fault(i)) return found(std::move(why));
  if (!badReference) return scan;
  char quote = 0;
  bool inTag = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!kStructureBytes.marked[static_cast<unsigned char>(c)]) continue;
    if (c == '&' && i + 1 < text.size() && text[i + 1] == '#') {
      if (const std::optional<std::uint32_t> ref = CharacterReference(text, i); ref && !IsXmlChar(*ref))
        return found("is not well-formed XML (a reference to a character that XML does not allow" + at(i) + ")");
    } else if (quote) {
      if (c == quote) quote = 0;
    } else if (inTag) {
      if (c == '"' || c == '\'') quote = c;
      if (c == '>') inTag = false;
    } else if (c == '<') {
      const std::string_view rest = text.substr(i);
      std::string_view end;
      if (rest.starts_with("<!--"))
        end = "-->";
      else if (rest.starts_with("<![CDATA["))
        end = "]]>";
      else if (rest.starts_with("<?"))
        end = "?>";
      if (end.empty()) {
        inTag = true;
        continue;
      }
      const std::size_t close = text.find(end, i + 2);
      if (close == std::string_view::npos) return scan;  // the parser refuses it
      i = close + end.size() - 1;
    }
  }
  return scan;
}

}  // namespace

std::optional<std::string> CheckCharacters(std::string_view text, bool utf8) {
  return ScanCharacters(text, utf8, /*checkUtf8=*/false).fault;
}

namespace {

enum class Encoding { kUtf8, kLatin1, kWindows1252 };

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// [A-Za-z] ([A-Za-z0-9._] | '-')*, as XML defines an encoding name.
bool IsEncodingName(std::string_view name) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.empty() || !letter(name[0])) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
  });
}

// The encoding name in the XML declaration at the start of text (after a
// byte order mark and white space), or nothing. A declaration that cannot
// be read is left to the parser, as the UTF-8 document it then is.
std::optional<std::string_view> DeclaredName(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  if (!text.starts_with("<?xml") || text.size() < 6 || !IsSpace(text[5])) return std::nullopt;
  std::string_view declaration = text.substr(5, text.find("?>") - 5);  // to the end when unclosed
  for (std::size_t at = declaration.find("encoding"); at != std::string_view::npos;
       at = declaration.find("encoding", at + 1)) {
    if (!IsSpace(declaration[at - 1])) continue;
    std::size_t i = at + 8;
    while (i < declaration.size() && IsSpace(declaration[i])) ++i;
    if (i == declaration.size() || declaration[i] != '=') continue;
    ++i;
    while (i < declaration.size() && IsSpace(declaration[i])) ++i;
    if (i == declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) continue;
    const std::size_t close = declaration.find(declaration[i], i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return declaration.substr(i + 1, close - i - 1);
  }
  return std::nullopt;
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char byte : text) {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x80) {
      out.push_back(byte);
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::optional<engine::Error> DecodeDump(DumpText& bytes) {
  using engine::ErrorKind;
  const std::string_view text = View(bytes);
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  const bool mark = text.starts_with(kByteOrderMark);
  Encoding encoding = Encoding::kUtf8;
  if (const std::optional<std::string_view> name = DeclaredName(text.substr(mark ? 3 : 0))) {
    if (!IsEncodingName(*name))
      return engine::Error(ErrorKind::kMalformed,
                           "is not well-formed XML (a bad encoding name in the XML declaration)");
    const auto any = [&](std::initializer_list<std::string_view> names) {
      return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return SameName(*name, n); });
    };
    if (any({"UTF-8", "UTF8", "US-ASCII"}))
      encoding = Encoding::kUtf8;
    else if (any({"ISO-8859-1", "ISO_8859-1", "ISO8859-1", "latin1"}))
      encoding = Encoding::kLatin1;
    else if (any({"windows-1252", "cp1252"}))
      encoding = Encoding::kWindows1252;
    else
      return engine::Error(ErrorKind::kUnknownHeader, "declares the encoding \"" + std::string(*name) +
                                                          "\", which is not read (only UTF-8, ISO-8859-1 and "
                                                          "windows-1252 are)");
    if (mark && encoding != Encoding::kUtf8)
      return engine::Error(ErrorKind::kMalformed, "is not well-formed XML (a UTF-8 byte order mark, and the "
                                                  "encoding \"" + std::string(*name) + "\" declared)");
  }
  const bool utf8 = encoding == Encoding::kUtf8;
  Scan scan = ScanCharacters(text, utf8, /*checkUtf8=*/utf8);
  if (scan.fault) return engine::Error(ErrorKind::kMalformed, std::move(*scan.fault));
  switch (encoding) {
    case Encoding::kUtf8:
      if (const std::optional<std::size_t> at = scan.illFormedAt)
        return engine::Error(ErrorKind::kMalformed, "is not well-formed UTF-8 (at byte " + std::to_string(*at) + ")");
      break;
    case Encoding::kLatin1: {
      const std::string utf8 = Latin1ToUtf8(text);
      bytes.assign(utf8.begin(), utf8.end());
      break;
    }
    case Encoding::kWindows1252: {
      const std::string utf8 = platform::Cp1252ToUtf8(text);
      bytes.assign(utf8.begin(), utf8.end());
      break;
    }
  }
  return std::nullopt;
}

}  // namespace oskaran::dump
