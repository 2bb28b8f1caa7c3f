#include "engine/dump/dump_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <pugixml.hpp>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/condition_formula_types.h"
#include "engine/dispids.h"
#include "engine/model/item_visits.h"
#include "engine/object.h"
#include "engine/operations.h"

namespace oskaran::dump {

namespace {

using Node = pugi::xml_node;
using Path = std::initializer_list<const char*>;

// Whitespace, comments, processing instructions and the DOCTYPE are not
// kept; CDATA sections are text.
constexpr unsigned kParseOptions =
    pugi::parse_fragment | pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute | pugi::parse_eol;

// --- Bounded parsing -------------------------------------------------------

// What pugixml may still allocate while the current thread reads a dump;
// null when no dump is being read (allocations are then not counted).
thread_local std::size_t* parseAllowance = nullptr;

void* CountedAllocate(std::size_t size) {
  if (parseAllowance) {
    if (size > *parseAllowance) return nullptr;  // pugixml answers status_out_of_memory
    *parseAllowance -= size;
  }
  return std::malloc(size);
}

void Deallocate(void* p) { std::free(p); }

// pugixml's own functions are malloc and free, so memory taken before the
// switch is given back correctly after it.
void UseCountedAllocation() {
  static const bool installed = [] {
    pugi::set_memory_management_functions(CountedAllocate, Deallocate);
    return true;
  }();
  (void)installed;
}

class ParseAllowance {
 public:
  explicit ParseAllowance(std::size_t bytes) : remaining_(bytes) {
    UseCountedAllocation();
    parseAllowance = &remaining_;
  }
  ~ParseAllowance() { parseAllowance = nullptr; }
  ParseAllowance(const ParseAllowance&) = delete;
  ParseAllowance& operator=(const ParseAllowance&) = delete;

 private:
  std::size_t remaining_;
};

// --- Files -----------------------------------------------------------------
//
// The file at the report's path is tried first, and only when it is a
// regular file that begins (after a UTF-8 byte order mark and white space)
// with '<'; anything else there, a real report file included, is passed
// over unread. When it is not a well-formed Report document, or cannot be
// read within the limits, the dump beside it is tried: the path with its
// last extension (from the file name's last dot; a directory's dots do not
// count) replaced by ".xml", or ".xml" appended to a name without a dot.
// When that is the path itself, it is not read twice. A file is opened
// without blocking, then examined (what was opened, not what the path named
// a moment before), and read only when it is a regular file: no FIFO or
// device, even one swapped in for a report while the run goes on, can stall
// the run.

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether a file that begins with head (the whole file when complete) may
// be an XML document: '<' first, after a UTF-8 byte order mark and white
// space. A head made only of white space leaves it open unless complete.
bool MayBeXml(std::string_view head, bool complete) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  std::size_t i = 0;
  while (i < head.size() && IsXmlSpace(head[i])) ++i;
  if (i == head.size()) return !complete;
  return head[i] == '<';
}

#ifdef _WIN32
constexpr int kReadFlags = O_RDONLY | O_BINARY;
#else
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif

// A file descriptor, closed when dropped.
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Appends up to limit bytes of the file to out, read straight into it;
// false on a read error.
bool ReadUpTo(const File& in, std::size_t limit, std::string& out) {
  while (out.size() < limit) {
    const std::size_t have = out.size();
    // What the string holds room for (the size the file had), and a little
    // more when that is full, to see whether the file ends there.
    const std::size_t room = out.capacity() > have ? out.capacity() - have : std::size_t{1} << 12;
    out.resize(have + std::min(room, limit - have));
    const auto got = read(in.fd(), out.data() + have, static_cast<unsigned>(out.size() - have));
    out.resize(have + static_cast<std::size_t>(std::max<decltype(got)>(got, 0)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
  }
  return true;
}

// Reads the regular file at path whole into out. With sniff, a file that
// cannot be an XML document is left after its first bytes. Gives the reason
// when the file is not read, or nothing. The file is opened without
// blocking and then examined, so that no FIFO or device, even one put in
// place of a report while the run goes on, can stall the run.
std::optional<std::string> ReadDumpFile(const std::string& path, bool sniff, std::string& out) {
  out.clear();
  const File in(open(path.c_str(), kReadFlags));
  if (in.fd() < 0) return "cannot be opened (" + std::string(std::strerror(errno)) + ")";
  struct stat info {};
  if (fstat(in.fd(), &info) != 0) return "cannot be read (" + std::string(std::strerror(errno)) + ")";
  if (!S_ISREG(info.st_mode)) return std::string("is not a regular file");
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  if (size > kMaxDumpBytes) return "is larger than " + std::to_string(kMaxDumpBytes) + " bytes";
  // Reading one byte beyond the limit tells a file that grew since it was
  // measured; the parser needs one more byte after the text.
  out.reserve(static_cast<std::size_t>(size) + 2);
  constexpr std::size_t kHead = 512;
  if (!ReadUpTo(in, sniff ? kHead : kMaxDumpBytes + 1, out)) return std::string("cannot be read");
  if (sniff) {
    if (!MayBeXml(out, out.size() < kHead)) return std::string("is not an XML document");
    if (!ReadUpTo(in, kMaxDumpBytes + 1, out)) return std::string("cannot be read");
  }
  if (out.size() > kMaxDumpBytes) return "is larger than " + std::to_string(kMaxDumpBytes) + " bytes";
  return std::nullopt;
}

// --- Characters ------------------------------------------------------------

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

std::string Hex(std::uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value || out.size() < 4);
  return out;
}

// The bytes that the first pass of CheckCharacters stops at: control
// characters other than tab, line feed and carriage return (NUL among
// them), the lead bytes of U+FFFE, U+FFFF and of encoded surrogates, and
// '&', which may begin a character reference. Real dumps hold none but a
// few '&', and every byte of a dump goes through this pass, so it runs 16
// bytes at a time where the machine allows.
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

constexpr std::size_t kBlock = 16;

// One bit per byte of the kBlock bytes at p that kStopBytes marks.
unsigned StopBits(const char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Below 0x20 as unsigned bytes: signed after flipping the top bit.
  const __m128i control =
      _mm_cmplt_epi8(_mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80))), _mm_set1_epi8(static_cast<char>(0xA0)));
  const __m128i allowed = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
  const __m128i lead = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xEF))),
                                    _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xED))));
  const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_andnot_si128(allowed, control), lead),
                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  return static_cast<unsigned>(_mm_movemask_epi8(stop));
#else
  unsigned bits = 0;
  for (std::size_t j = 0; j < kBlock; ++j) bits |= unsigned{kStopBytes.marked[static_cast<unsigned char>(p[j])]} << j;
  return bits;
#endif
}

// Gives the reason text holds a character that XML does not allow, written
// or referred to, or nothing. Such a document is not well-formed; read on,
// a reference to NUL would end its text there and drop what follows. A NUL
// byte anywhere is told before any other fault. References are sought
// where the parser decodes them, in character data and attribute values:
// comments, CDATA sections and processing instructions are passed over.
std::optional<std::string> CheckCharacters(std::string_view text) {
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
      why = "is not well-formed XML (the control character U+" + Hex(b) + at(i) + ")";
    } else if (b == 0xEF && next(1) == 0xBF && (next(2) == 0xBE || next(2) == 0xBF)) {
      why = "is not well-formed XML (the non-character U+" + Hex(0xFF00u + next(2) + 0x40u) + at(i) + ")";
    } else if (b == 0xED && next(1) >= 0xA0 && next(1) <= 0xBF) {
      why = "is not well-formed XML (an encoded surrogate" + at(i) + ")";
    }
    if (why && std::memchr(text.data(), 0, text.size())) return std::string("holds a NUL byte");
    return why;
  };
  std::size_t i = 0;
  for (; i + kBlock <= text.size(); i += kBlock)
    for (unsigned bits = StopBits(text.data() + i); bits; bits &= bits - 1)
      if (std::optional<std::string> why = fault(i + static_cast<std::size_t>(std::countr_zero(bits)))) return why;
  for (; i < text.size(); ++i)
    if (kStopBytes.marked[static_cast<unsigned char>(text[i])])
      if (std::optional<std::string> why = fault(i)) return why;
  if (!badReference) return std::nullopt;
  char quote = 0;
  bool inTag = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!kStructureBytes.marked[static_cast<unsigned char>(c)]) continue;
    if (c == '&' && i + 1 < text.size() && text[i + 1] == '#') {
      if (const std::optional<std::uint32_t> ref = CharacterReference(text, i); ref && !IsXmlChar(*ref))
        return "is not well-formed XML (a reference to a character that XML does not allow" + at(i) + ")";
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
      if (close == std::string_view::npos) return std::nullopt;  // the parser refuses it
      i = close + end.size() - 1;
    }
  }
  return std::nullopt;
}

// --- Checking the document -------------------------------------------------
//
// A dump is a UTF-8 document without NUL bytes, well-formed as pugixml
// checks it, with exactly one root element named Report (no prefix, case
// counts) and nothing but the XML declaration, a DOCTYPE, comments,
// processing instructions and white space outside it; no element holds an
// attribute twice, and no character data or attribute value holds a
// character that XML does not allow, written (a control character other
// than tab, line feed and carriage return, U+FFFE, U+FFFF, an encoded
// surrogate) or referred to (&#0;, &#xD800;, a value past U+10FFFF). Other
// encodings (UTF-16, a declared ISO-8859-1) are not read as such. A DOCTYPE is skipped unread: no DTD is processed, no entity
// defined, nothing fetched. A reference to an undefined entity stays in the
// text as written ("&name;"); the five predefined entities and character
// references are decoded.

Node FirstElementChild(Node n) {
  Node c = n.first_child();
  while (c && c.type() != pugi::node_element) c = c.next_sibling();
  return c;
}

Node NextElementSibling(Node n) {
  Node c = n.next_sibling();
  while (c && c.type() != pugi::node_element) c = c.next_sibling();
  return c;
}

// Whether no two attributes of e share a name. Every element is checked,
// so the usual case (a handful of distinct names) must cost about one
// pass over the names: each name is hashed, and only names whose hashes
// meet are compared.
bool HasUniqueAttributes(Node e) {
  constexpr std::size_t kShort = 32;
  struct Seen {
    std::uint64_t hash;
    const char* name;
  };
  Seen seen[kShort];
  std::size_t count = 0;
  std::uint64_t buckets = 0;  // one bit per hash value modulo 64
  for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
    if (count == kShort) break;
    const char* name = a.name();
    // Rotate and add per byte (one cycle each, where a multiply per byte
    // costs several), one multiply to spread the bits at the end.
    std::uint64_t hash = 0;
    for (const char* c = name; *c; ++c) hash = ((hash << 7) | (hash >> 57)) + static_cast<unsigned char>(*c);
    hash *= 0x9E3779B97F4A7C15u;
    const std::uint64_t bit = std::uint64_t{1} << (hash >> 58);
    if (buckets & bit) {
      for (std::size_t i = 0; i < count; ++i)
        if (seen[i].hash == hash && std::strcmp(seen[i].name, name) == 0) return false;
    }
    buckets |= bit;
    seen[count++] = {hash, name};
  }
  if (count < kShort) return true;
  std::unordered_set<std::string_view> names;
  for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute())
    if (!names.insert(a.name()).second) return false;
  return true;
}

// Walks the whole tree without recursion: nesting depth, number of
// elements and unique attributes. Gives the reason the tree is refused, or
// nothing.
std::optional<std::string> CheckTree(Node root) {
  int depth = 1;
  std::size_t elements = 0;
  Node n = root;
  for (;;) {
    if (++elements > kMaxElements) return "holds more than " + std::to_string(kMaxElements) + " elements";
    if (!HasUniqueAttributes(n)) return "element <" + std::string(n.name()) + "> holds an attribute twice";
    if (Node child = FirstElementChild(n)) {
      if (++depth > kMaxDepth) return "elements nest deeper than " + std::to_string(kMaxDepth) + " levels";
      n = child;
      continue;
    }
    for (;;) {
      if (n == root) return std::nullopt;
      if (Node next = NextElementSibling(n)) {
        n = next;
        break;
      }
      n = n.parent();
      --depth;
    }
  }
}

// Parses text, which must outlive doc, as a report dump. Gives the reason it
// is not one, or nothing.
std::optional<std::string> ParseDump(std::string& text, pugi::xml_document& doc) {
  if (std::optional<std::string> why = CheckCharacters(text)) return why;
  // Parsing in place, pugixml drops the buffer's last byte unless it closes
  // a tag; a line end there loses nothing (such as one stray character
  // after the root element).
  text.push_back('\n');
  pugi::xml_parse_result result;
  {
    ParseAllowance allowance(kMaxParseBytes);
    result = doc.load_buffer_inplace(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  }
  if (result.status == pugi::status_out_of_memory)
    return "needs more than " + std::to_string(kMaxParseBytes) + " bytes to parse";
  if (!result)
    return std::string("is not well-formed XML (") + result.description() + " at byte " +
           std::to_string(result.offset) + ")";
  Node root;
  int roots = 0;
  for (Node c = doc.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) {
      root = c;
      ++roots;
    } else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      return std::string("is not well-formed XML (text outside the root element)");
    }
  }
  if (roots == 0) return std::string("holds no XML element");
  if (roots > 1) return std::string("is not well-formed XML (more than one root element)");
  if (std::strcmp(root.name(), "Report") != 0)
    return "has the root element <" + std::string(root.name()) + ">, not <Report>";
  return CheckTree(root);
}

// --- Reading the model -----------------------------------------------------
//
// A dump path that stands for one text (DataDefinition/
// RecordSelectionFormula) takes its first match in document order; one that
// gives a collection takes every match, across repeated parents too. An
// element's text is its own character data and CDATA sections, in order
// (not those of its children), line ends normalised to LF as XML requires
// (a character reference such as &#13; stays); text made only of white
// space holds no formula and is not kept.
//
// Every text is handed on as the dump holds it, in UTF-8: names are
// compared in that form (OpenSubreport, a formula form against the database
// fields), and converted only where the run log is written.

std::string Text(std::string_view utf8) { return std::string(utf8); }
std::string Attr(Node e, const char* name) { return Text(e.attribute(name).value()); }

// The element's own character data and CDATA sections, in order.
std::string RawElementText(Node e) {
  std::string s;
  for (Node c = e.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
  return s;
}

template <class F>
void ForEachAt(Node parent, std::span<const char* const> path, F& f) {
  for (Node c = parent.child(path[0]); c; c = c.next_sibling(path[0])) {
    if (path.size() == 1)
      f(c);
    else
      ForEachAt(c, path.subspan(1), f);
  }
}

// Calls f on every element at path below parent, in document order.
template <class F>
void ForEach(Node parent, Path path, F&& f) {
  ForEachAt(parent, std::span<const char* const>(path.begin(), path.size()), f);
}

// The first element at path below parent in document order, or none.
Node First(Node parent, std::span<const char* const> path) {
  for (Node c = parent.child(path[0]); c; c = c.next_sibling(path[0])) {
    if (path.size() == 1) return c;
    if (Node found = First(c, path.subspan(1))) return found;
  }
  return Node();
}

std::string TextAt(Node parent, Path path) {
  return Text(RawElementText(First(parent, std::span<const char* const>(path.begin(), path.size()))));
}

// A report holds at most that many areas, sections, and report objects in
// one section: the tool reaches them with a 16-bit index.
void CheckIndexed(std::size_t count, const char* what) {
  if (count > static_cast<std::size_t>(engine::kMaxI2Index))
    throw engine::Error("the dump holds more than " + std::to_string(engine::kMaxI2Index) + " " + what);
}

// Condition formulas.

enum class ConditionGroup { Section, Object };

// The codes of one group by the names a dump gives them, renamed ones
// included: every attribute of a holder is looked up, so once, in constant
// time. A name that stands twice in the group keeps its first code.
using ConditionCodes = std::unordered_map<std::string_view, std::int16_t>;

ConditionCodes MakeConditionCodes(engine::ConditionCodeRange codes) {
  static constexpr std::pair<std::string_view, std::string_view> kRenamed[] = {
      {"EnableNewPageAfter", "NewPageAfter"}, {"Size", "FontSize"},
      {"Strikeout", "FontStrikeOut"},         {"StrikeOut", "FontStrikeOut"},
      {"Underline", "FontUnderLine"},         {"EnableSuppressIfDuplicated", "SuppressIfDuplicated"},
  };
  ConditionCodes byName;
  for (const engine::ConditionFormulaType& row : engine::ConditionFormulaTypes)
    if (codes.Holds(row.code)) byName.emplace(row.name, row.code);
  ConditionCodes renamed;
  for (const auto& [from, to] : kRenamed)
    if (const auto it = byName.find(to); it != byName.end()) renamed.emplace(from, it->second);
  for (const auto& [from, to] : kRenamed) byName.erase(from);  // a renamed name stands for its new one only
  byName.merge(renamed);
  return byName;
}

std::optional<std::int16_t> ConditionCode(std::string_view name, ConditionGroup group) {
  static const ConditionCodes kSection = MakeConditionCodes(engine::kSectionConditionCodes);
  static const ConditionCodes kObject = MakeConditionCodes(engine::kObjectConditionCodes);
  const ConditionCodes& codes = group == ConditionGroup::Section ? kSection : kObject;
  const auto it = codes.find(name);
  if (it == codes.end()) return std::nullopt;
  return it->second;
}

// Adds the attributes of holder that map to a code; a code already given
// keeps its earlier formula.
void AddConditions(Node holder, ConditionGroup group, model::Conditions& out) {
  for (pugi::xml_attribute a = holder.first_attribute(); a; a = a.next_attribute())
    if (std::optional<std::int16_t> code = ConditionCode(a.name(), group)) out.emplace(*code, Text(a.value()));
}

// Kinds. A report object's kind is its element's name when that names a
// kind, otherwise its @Kind when that does, otherwise 0. A group name
// field's @Kind, absent or empty, gives 5; one that names no field kind
// gives 0, and the tool then passes the item over.

std::int32_t ObjectKindOf(std::string_view name) {
  static constexpr std::pair<std::string_view, std::int32_t> kKinds[] = {
      {"FieldObject", engine::kFieldObjectKind},
      {"TextObject", engine::kTextObjectKind},
      {"FieldHeadingObject", engine::kTextObjectKind},
      {"LineObject", engine::kLineObjectKind},
      {"BoxObject", engine::kBoxObjectKind},
      {"SubreportObject", engine::kSubreportObjectKind},
      {"PictureObject", engine::kPictureObjectKind},
      {"OleObject", engine::kPictureObjectKind},
      {"ChartObject", engine::kChartObjectKind},
      {"GraphObject", engine::kChartObjectKind},
      {"CrossTabObject", engine::kCrossTabObjectKind},
      {"BlobFieldObject", engine::kBlobFieldObjectKind},
      {"MapObject", engine::kMapObjectKind},
      {"OlapGridObject", engine::kOlapGridObjectKind},
  };
  for (const auto& [text, kind] : kKinds)
    if (name == text) return kind;
  return 0;
}

std::int32_t FieldKindOf(std::string_view name) {
  static constexpr std::pair<std::string_view, std::int32_t> kKinds[] = {
      {"DatabaseField", engine::kDatabaseFieldKind},
      {"crFieldKindDBField", engine::kDatabaseFieldKind},
      {"FormulaField", engine::kFormulaFieldKind},
      {"SummaryField", engine::kSummaryFieldKind},
      {"SpecialVarField", engine::kSpecialVarFieldKind},
      {"GroupNameField", engine::kGroupNameFieldKind},
      {"ParameterField", engine::kParameterFieldKind},
      {"RunningTotalField", engine::kRunningTotalFieldKind},
      {"SQLExpressionField", engine::kSQLExpressionFieldKind},
  };
  for (const auto& [text, kind] : kKinds)
    if (name == text) return kind;
  return 0;
}

// Field definitions. A formula form is looked up among Database/Tables/
// Table/Fields/Field by @FormulaForm, or by @FormulaName when @FormulaForm
// is empty; the first field in document order wins and an empty form
// matches none. A link's main report field is looked up in the main
// report's database, a report object's field in its own report's. Other
// forms are told by their shape: "{@...}", "{?...}", "{#...}", "{%...}"
// and "{T.F}" begin with "{" and end with "}"; an empty form is a special
// field (4).

struct DatabaseField {
  const char* table;  // the table's @Alias
  const char* field;  // the field's @Name
};
using DatabaseIndex = std::unordered_map<std::string_view, DatabaseField>;

DatabaseIndex IndexDatabase(Node report) {
  DatabaseIndex index;
  ForEach(report, {"Database", "Tables", "Table"}, [&](Node table) {
    const char* alias = table.attribute("Alias").value();
    ForEach(table, {"Fields", "Field"}, [&](Node field) {
      std::string_view form = field.attribute("FormulaForm").value();
      if (form.empty()) form = field.attribute("FormulaName").value();
      if (!form.empty()) index.emplace(form, DatabaseField{alias, field.attribute("Name").value()});
    });
  });
  return index;
}

bool Braced(std::string_view form, char sigil) {
  return form.size() >= 3 && form.front() == '{' && form[1] == sigil && form.back() == '}';
}

model::FieldDefinition MakeField(std::string_view form, const DatabaseIndex& database) {
  model::FieldDefinition f;
  f.name = Text(form);
  if (!form.empty()) {
    if (auto it = database.find(form); it != database.end()) {
      f.kind = engine::kDatabaseFieldKind;
      f.tableName = Text(it->second.table);
      f.fieldName = Text(it->second.field);
      return f;
    }
  }
  if (Braced(form, '@')) {
    f.kind = engine::kFormulaFieldKind;
  } else if (Braced(form, '?')) {
    f.kind = engine::kParameterFieldKind;
  } else if (Braced(form, '#')) {
    f.kind = engine::kRunningTotalFieldKind;
  } else if (Braced(form, '%')) {
    f.kind = engine::kSQLExpressionFieldKind;
  } else if (form.starts_with("GroupName (")) {
    f.kind = engine::kGroupNameFieldKind;
  } else if (form.find('(') != std::string_view::npos) {
    f.kind = engine::kSummaryFieldKind;
  } else if (form.size() >= 2 && form.front() == '{' && form.back() == '}' &&
             form.substr(1, form.size() - 2).find('.') != std::string_view::npos) {
    const std::string_view inner = form.substr(1, form.size() - 2);
    const std::size_t dot = inner.find('.');
    f.kind = engine::kDatabaseFieldKind;
    f.tableName = Text(inner.substr(0, dot));
    f.fieldName = Text(inner.substr(dot + 1));
  } else {
    f.kind = engine::kSpecialVarFieldKind;
  }
  return f;
}

// Reports. Subreports are the main report's SubReports/Report elements;
// Report elements further down are not read.

model::ReportObject MakeObject(Node e, const DatabaseIndex& database) {
  model::ReportObject o;
  o.kind = ObjectKindOf(e.name());
  if (o.kind == 0) o.kind = ObjectKindOf(e.attribute("Kind").value());
  o.name = Attr(e, "Name");
  for (Node c = e.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = c.name();
    if (name == "ObjectFormatConditionFormulas" || name == "FontColorConditionFormulas") {
      AddConditions(c, ConditionGroup::Object, o.conditions);
    } else if (name == "Border") {
      for (Node b = c.child("BorderConditionFormulas"); b; b = b.next_sibling("BorderConditionFormulas"))
        AddConditions(b, ConditionGroup::Object, o.conditions);
    }
  }
  if (o.kind == engine::kFieldObjectKind || o.kind == engine::kBlobFieldObjectKind)
    o.field = MakeField(e.attribute("DataSource").value(), database);
  if (o.kind == engine::kSubreportObjectKind) o.subreportName = Attr(e, "SubreportName");
  return o;
}

model::Section MakeSection(Node e, const DatabaseIndex& database) {
  model::Section s;
  s.name = Attr(e, "Name");
  ForEach(e, {"SectionFormat", "SectionAreaConditionFormulas"},
          [&](Node holder) { AddConditions(holder, ConditionGroup::Section, s.conditions); });
  ForEach(e, {"ReportObjects"}, [&](Node objects) {
    for (Node o = FirstElementChild(objects); o; o = NextElementSibling(o)) {
      s.objects.push_back(MakeObject(o, database));
      CheckIndexed(s.objects.size(), "report objects in one section");
    }
  });
  return s;
}

model::Area MakeArea(Node e, const DatabaseIndex& database, std::size_t& sectionCount) {
  model::Area a;
  a.name = Attr(e, "Name");
  ForEach(e, {"AreaFormat"}, [&](Node format) {
    for (Node holder = FirstElementChild(format); holder; holder = NextElementSibling(holder))
      if (std::string_view(holder.name()).ends_with("ConditionFormulas"))
        AddConditions(holder, ConditionGroup::Section, a.conditions);
  });
  ForEach(e, {"Sections", "Section"}, [&](Node section) {
    CheckIndexed(++sectionCount, "sections in one report");
    a.sections.push_back(MakeSection(section, database));
  });
  return a;
}

// One report of the dump: the main report (mainDatabase null) or a
// subreport, whose links name fields of the main report.
model::Report MakeReport(Node e, const DatabaseIndex* mainDatabase) {
  const DatabaseIndex database = IndexDatabase(e);
  model::Report r;
  if (mainDatabase) r.name = Attr(e, "Name");
  r.recordSelectionFormula = TextAt(e, {"DataDefinition", "RecordSelectionFormula"});
  r.groupSelectionFormula = TextAt(e, {"DataDefinition", "GroupSelectionFormula"});
  ForEach(e, {"DataDefinition", "FormulaFieldDefinitions", "FormulaFieldDefinition"}, [&](Node f) {
    r.formulaFields.push_back({Attr(f, "Name"), Text(RawElementText(f))});
  });
  ForEach(e, {"DataDefinition", "GroupNameFieldDefinitions", "GroupNameFieldDefinition"}, [&](Node g) {
    model::GroupNameField field;
    const std::string_view kind = g.attribute("Kind").value();
    field.kind = kind.empty() ? engine::kGroupNameFieldKind : FieldKindOf(kind);
    field.name = Attr(g, "Name");
    field.groupLabel = Attr(g, "GroupNameFieldName");
    field.groupFormula = Attr(g, "FormulaName");
    r.groupNameFields.push_back(std::move(field));
  });
  ForEach(e, {"DataDefinition", "RunningTotalFieldDefinitions", "RunningTotalFieldDefinition"}, [&](Node t) {
    r.runningTotals.push_back({Attr(t, "Name"), Attr(t, "SummarizedField"), Attr(t, "SecondarySummarizedField")});
  });
  std::size_t sectionCount = 0;
  ForEach(e, {"ReportDefinition", "Areas", "Area"}, [&](Node area) {
    r.areas.push_back(MakeArea(area, database, sectionCount));
    CheckIndexed(r.areas.size(), "areas in one report");
  });
  if (mainDatabase) {
    ForEach(e, {"SubReportLinks", "SubReportLink"}, [&](Node link) {
      r.links.push_back({MakeField(link.attribute("MainReportFieldName").value(), *mainDatabase)});
    });
  } else {
    ForEach(e, {"SubReports", "Report"}, [&](Node sub) {
      r.subreports.push_back(MakeReport(sub, &database));
      if (r.subreports.size() > kMaxSubreports)
        throw engine::Error("the dump holds more than " + std::to_string(kMaxSubreports) + " subreports");
    });
  }
  return r;
}

// Reads and parses the file at path as a dump; gives the reason it is none.
std::optional<std::string> LoadDocument(const std::string& path, bool sniff, std::string& text,
                                        pugi::xml_document& doc) {
  if (std::optional<std::string> why = ReadDumpFile(path, sniff, text)) return why;
  return ParseDump(text, doc);
}

// The model of a parsed dump, named name in failures.
std::shared_ptr<const model::Report> BuildReport(const pugi::xml_document& doc, const std::string& name) {
  try {
    auto report = std::make_shared<const model::Report>(MakeReport(doc.document_element(), nullptr));
    model::CheckAuditWork(*report);
    return report;
  } catch (const engine::Error& e) {
    throw engine::Error(name + ": " + e.what());
  }
}

}  // namespace

std::shared_ptr<const model::Report> ParseReportDump(std::string text, const std::string& name) {
  if (text.size() > kMaxDumpBytes) throw engine::Error(name + " is larger than " + std::to_string(kMaxDumpBytes) + " bytes");
  try {
    pugi::xml_document doc;
    if (std::optional<std::string> why = ParseDump(text, doc)) throw engine::Error(name + " " + *why);
    return BuildReport(doc, name);
  } catch (const engine::Error&) {
    throw;
  } catch (const std::exception& e) {
    throw engine::Error("cannot read the report dump " + name + ": " + e.what());
  }
}

std::string DumpPathBeside(const std::string& reportPath) {
  const std::size_t slash = reportPath.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = reportPath.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return reportPath + ".xml";
  return reportPath.substr(0, dot) + ".xml";
}

std::shared_ptr<const model::Report> LoadReportDump(const std::string& reportPath) {
  std::string dumpPath = reportPath;
  try {
    std::string text;
    pugi::xml_document doc;
    if (std::optional<std::string> whyNotHere = LoadDocument(reportPath, /*sniff=*/true, text, doc)) {
      dumpPath = DumpPathBeside(reportPath);
      if (dumpPath == reportPath) throw engine::Error(reportPath + " " + *whyNotHere);
      doc.reset();
      if (std::optional<std::string> whyNotBeside = LoadDocument(dumpPath, /*sniff=*/false, text, doc))
        throw engine::Error("no report dump for " + reportPath + ": the file " + *whyNotHere + ", and " + dumpPath +
                            " " + *whyNotBeside);
    }
    return BuildReport(doc, dumpPath);
  } catch (const engine::Error&) {
    throw;
  } catch (const std::exception& e) {
    throw engine::Error("cannot read the report dump " + dumpPath + ": " + e.what());
  }
}

}  // namespace oskaran::dump
