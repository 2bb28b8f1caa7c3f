#include "engine/rpt/records.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/object.h"
#include "util/bytes.h"

namespace oskaran::rpt {
namespace {

struct Header {
  std::uint8_t flags = 0;
  std::uint16_t type = 0;
  bool hasSchema = false;
  std::uint16_t schema = 0;
  std::size_t headerBytes = 0;
  std::size_t valueBytes = 0;
};

// The next T of c with each of its bytes XORed with mask; false past the
// end.
template <util::ByteOrder order = util::ByteOrder::kBig, class T>
bool ReadMasked(util::BigEndianCursor& c, std::uint8_t mask, T& out) {
  if (!c.Read<order>(out)) return false;
  out = static_cast<T>(out ^ static_cast<T>(static_cast<T>(~T{0}) / 0xFF * mask));
  return true;
}

// The header at data[at], read under mask; nothing when it does not fit.
std::optional<Header> ReadHeader(std::span<const std::uint8_t> data, std::size_t at, std::uint8_t mask) {
  util::BigEndianCursor c(data.subspan(at));
  Header h;
  std::uint8_t low = 0;
  if (!ReadMasked(c, mask, h.flags) || !ReadMasked(c, mask, low)) return std::nullopt;
  h.type = static_cast<std::uint16_t>((h.flags & record_flag::kTypeHighBits) << 8 | low);
  if ((h.flags & record_flag::kExtendedType) && !ReadMasked<util::ByteOrder::kLittle>(c, mask, h.type))
    return std::nullopt;
  h.hasSchema = (h.flags & record_flag::kSchema) != 0;
  if (h.hasSchema && !ReadMasked(c, mask, h.schema)) return std::nullopt;
  // The length: none, or 1, 2 or 4 bytes.
  std::uint32_t length = 0;
  const auto readLength = [&](auto width) {
    if (!ReadMasked(c, mask, width)) return false;
    length = width;
    return true;
  };
  bool read = true;
  switch ((h.flags & record_flag::kLengthWidthMask) >> record_flag::kLengthWidthShift) {
    case 0: break;
    case 1: read = readLength(std::uint8_t{}); break;
    case 2: read = readLength(std::uint16_t{}); break;
    default: read = readLength(std::uint32_t{}); break;
  }
  if (!read || length > c.Remaining()) return std::nullopt;
  h.headerBytes = c.Offset();
  h.valueBytes = length;
  return h;
}

namespace flag = record_flag;

// The flag bytes that children's headers have (full and empty records and,
// in QESession, schemaless ones).
constexpr std::array<bool, 256> kChildFlags = [] {
  std::array<bool, 256> t{};
  for (std::uint8_t f :
       {flag::kFull, flag::kFullHigh, flag::kEmpty, flag::kEmptyHigh, flag::kSchemaless, flag::kSchemalessHigh})
    t[f] = true;
  return t;
}();

// What Parser's keep takes for every record kept.
constexpr int kKeepAll = -1;

// One parser per layout, chosen once for a stream: the layout's header
// checks are then fixed in its child scanner, not asked at every offset.
template <StreamKind kKind>
class Parser {
 public:
  // keep: kAll, or the one type whose records (and their subtrees) are
  // kept; the others are framed and checked all the same.
  Parser(std::span<const std::uint8_t> stream, int keep)
      : bodies_(std::make_unique_for_overwrite<std::uint8_t[]>(stream.size() + kUnmaskSlack)), keep_(keep) {
    // About one record per 40 bytes in the samples' streams.
    nodes_.reserve(std::min(kMaxRecords, stream.size() / 32 + 8));
  }

  void TopLevel(std::span<const std::uint8_t> stream) {
    streamEnd_ = stream.data() + stream.size();
    std::size_t at = 0;
    while (at < stream.size()) {
      // The usual flags read as a child's would be; any other goes the long
      // way, to be refused with what is wrong with it.
      Header header;
      if (Scanned() || !kChildFlags[stream[at]] || !ChildHeader(stream, at, 0, header)) {
        auto any = ReadHeader(stream, at, 0);
        if (!any)
          Fail(engine::ErrorKind::kTruncated, "record at offset " + std::to_string(at) + " overruns the stream");
        header = *any;
      }
      if (!Known(header)) {
        const std::string where =
            " at offset " + std::to_string(at) + " (flag 0x" + util::Hex(header.flags, 2) +
            (header.hasSchema ? ", schema 0x" + util::Hex(header.schema, 4) : std::string()) + ")";
        if (KnownFlags(header.flags)) Fail(engine::ErrorKind::kUnknownSchema, "unknown record schema" + where);
        Fail(engine::ErrorKind::kUnknownHeader, "unknown record header" + where);
      }
      Build(header, stream.subspan(at + header.headerBytes, header.valueBytes), ValueMask(header, 0), 1, keep_ == kAll);
      at += header.headerBytes + header.valueBytes;
    }
  }

  static constexpr int kAll = kKeepAll;

  // What TopLevel builds, for StreamRecords to take.
  std::vector<RecordNode> nodes_;
  std::unique_ptr<std::uint8_t[]> bodies_;

 private:
  [[noreturn]] static void Fail(engine::ErrorKind kind, const std::string& what) { throw engine::Error(kind, what); }

  // A record with the mask bit clear (the unmasked variant's) adds no mask.
  static std::uint8_t ValueMask(const Header& h, std::uint8_t outer) {
    if (!(h.flags & flag::kMasked)) return outer;
    return static_cast<std::uint8_t>(outer ^ (h.type & 0xFF));
  }

  static constexpr bool Plain() { return kKind == StreamKind::PlainContents; }
  static constexpr bool Unmasked() {
    return kKind == StreamKind::UnmaskedContents || kKind == StreamKind::UnmaskedQESession;
  }
  // Streams whose children are found by ForEachScannedChild.
  static constexpr bool Scanned() { return Plain() || Unmasked(); }

  // The unmasked variant's headers: mask bit clear, no extended type, bits
  // 9-8 of the type at most 1; a 4-byte length, with or without a schema
  // word of the stream's, or none (a closer).
  bool UnmaskedHeader(const Header& h) const {
    const std::uint8_t f = h.flags;
    if (f & (flag::kMasked | flag::kExtendedType | (flag::kTypeHighBits & ~flag::kTypeBit8))) return false;
    const unsigned width = (f & flag::kLengthWidthMask) >> flag::kLengthWidthShift;
    if ((f & flag::kCountedStrings) == 0 || (width != 0 && width != 3)) return false;
    return !h.hasSchema || h.schema >> 8 == SchemaHigh();
  }

  // The flags of versions 7 and 8: schema and mask bits set, no extended
  // type, bits 9-8 of the type at most 1, any length width.
  static bool PlainFlags(std::uint8_t flags) {
    constexpr std::uint8_t kAlways = flag::kSchema | flag::kCountedStrings | flag::kMasked;
    return (flags & ~(flag::kLengthWidthMask | flag::kTypeBit8)) == kAlways;
  }
  static bool PlainSchema(std::uint16_t s) { return s == schema::kContents || s == schema::kContentsPlainOther; }

  // One of the headers that the stream's records have.
  bool Known(const Header& h) const {
    if (Plain()) return PlainFlags(h.flags) && PlainSchema(h.schema);
    // The unmasked QESession ends with a few empty records of flag 0.
    if (Unmasked())
      return UnmaskedHeader(h) || (kKind == StreamKind::UnmaskedQESession && h.flags == 0 && h.type == 0);
    if (KnownFlags(h.flags)) return h.schema >> 8 == SchemaHigh();
    return IsSchemaless(h.flags) && kKind == StreamKind::QESession;
  }

  // The flags of a header that Known takes with the stream's schema.
  static bool KnownFlags(std::uint8_t flags) {
    return flags == flag::kFull || flags == flag::kFullHigh || flags == flag::kEmpty || flags == flag::kEmptyHigh;
  }
  static bool IsSchemaless(std::uint8_t flags) { return flags == flag::kSchemaless || flags == flag::kSchemalessHigh; }

  std::uint8_t SchemaHigh() const {
    return kKind == StreamKind::QESession || kKind == StreamKind::UnmaskedQESession ? schema::kQESessionHigh
                                                                                     : schema::kContentsHigh;
  }

  // Whether the bytes at data[at] can begin a child header, judged on the
  // flag and schema bytes alone: a cheap test that rejects nearly every
  // offset before ReadHeader and Known decide.
  bool MayOpenChild(std::span<const std::uint8_t> data, std::size_t at, std::uint8_t mask) const {
    const std::uint8_t flags = static_cast<std::uint8_t>(data[at] ^ mask);
    if (KnownFlags(flags))
      return data.size() - at > 2 && static_cast<std::uint8_t>(data[at + 2] ^ mask) == SchemaHigh();
    return IsSchemaless(flags) && kKind == StreamKind::QESession;
  }

  // ReadHeader and Known at an offset where MayOpenChild holds, for the
  // few flags that pass it: full and schemaless records have a 4-byte
  // length, empty ones none; none has an extended type. False when the header does not fit.
  static bool ChildHeader(std::span<const std::uint8_t> data, std::size_t at, std::uint8_t mask, Header& h) {
    util::BigEndianCursor c(data.subspan(at));
    std::uint16_t start = 0;  // the flag byte, the type's low byte
    if (!ReadMasked(c, mask, start)) return false;
    h.flags = static_cast<std::uint8_t>(start >> 8);
    h.type = static_cast<std::uint16_t>((h.flags & record_flag::kTypeHighBits) << 8 | (start & 0xFF));
    h.hasSchema = (h.flags & record_flag::kSchema) != 0;
    h.schema = 0;
    if (h.hasSchema && !ReadMasked(c, mask, h.schema)) return false;
    h.valueBytes = 0;
    if (h.flags & record_flag::kLengthWidthMask) {
      std::uint32_t length = 0;
      if (!ReadMasked(c, mask, length) || length > c.Remaining()) return false;
      h.valueBytes = length;
    }
    h.headerBytes = c.Offset();
    return true;
  }

  // The first offset from `at` where MayOpenChild holds, or the end. Most
  // of a value is own fields: sixteen offsets are tried at once, reading
  // on past the value's end while the stream lasts (hits there are
  // dropped), so that short values need no byte-by-byte tail.
  std::size_t NextChildCandidate(std::span<const std::uint8_t> data, std::size_t at, std::uint8_t mask) const {
    const std::uint8_t* bytes = data.data();
#if defined(__SSE2__)
    // With the type's bit 8 set, the flags are the three high ones under mask.
    const std::uint8_t even = static_cast<std::uint8_t>(mask & ~flag::kTypeBit8);
    const __m128i one = _mm_set1_epi8(static_cast<char>(flag::kTypeBit8));
    const __m128i f9 = _mm_set1_epi8(static_cast<char>(flag::kFullHigh ^ even));
    const __m128i x39 = _mm_set1_epi8(static_cast<char>(flag::kEmptyHigh ^ even));
    const __m128i d9 = _mm_set1_epi8(static_cast<char>(flag::kSchemalessHigh ^ even));
    const __m128i schema = _mm_set1_epi8(static_cast<char>(SchemaHigh() ^ mask));
    constexpr bool session = kKind == StreamKind::QESession;
    const std::size_t readable = static_cast<std::size_t>(streamEnd_ - bytes);
    while (at < data.size() && readable - at >= 18) {
      const __m128i flags = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)), one);
      const __m128i schemas = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + 2));
      // Full and empty records need their schema byte inside the value,
      // schemaless ones only their flag.
      unsigned withSchema = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
          _mm_or_si128(_mm_cmpeq_epi8(flags, f9), _mm_cmpeq_epi8(flags, x39)), _mm_cmpeq_epi8(schemas, schema))));
      unsigned plain = session ? static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(flags, d9))) : 0;
      const std::size_t left = data.size() - at;
      if (left < 18) withSchema &= left > 2 ? (1u << (left - 2)) - 1 : 0;
      if (left < 16) plain &= (1u << left) - 1;
      if (const unsigned found = withSchema | plain) return at + static_cast<std::size_t>(__builtin_ctz(found));
      at += 16;
    }
    if (at >= data.size()) return data.size();
#else
    // Eight offsets at a time while none of them holds a flag.
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    const std::uint8_t even = static_cast<std::uint8_t>(mask & ~flag::kTypeBit8);
    const std::uint64_t f9 = kOnes * static_cast<std::uint8_t>(flag::kFullHigh ^ even);
    const std::uint64_t x39 = kOnes * static_cast<std::uint8_t>(flag::kEmptyHigh ^ even);
    const std::uint64_t d9 = kOnes * static_cast<std::uint8_t>(flag::kSchemalessHigh ^ even);
    auto hasZeroByte = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
    while (data.size() - at >= 8) {
      std::uint64_t w;
      std::memcpy(&w, bytes + at, 8);
      w |= kOnes;
      if (hasZeroByte(w ^ f9) || hasZeroByte(w ^ x39) || hasZeroByte(w ^ d9)) break;
      at += 8;
    }
#endif
    while (at < data.size() && !MayOpenChild(data, at, mask)) ++at;
    return at;
  }

  // Appends the record and its subtree to nodes_ in pre-order, and its
  // own fields to bodies_ once its children's are there; gives the
  // record's index. One pass over the value: children are built as they
  // are met, the runs of own fields between them noted in runs_ (shared
  // by every level, each using the part past its start). A record not
  // kept (nor of the kept type) is only framed: its children are looked
  // for and checked as anywhere, and it gives kNotKept.
  std::size_t Build(const Header& h, std::span<const std::uint8_t> value, std::uint8_t mask, int depth, bool kept) {
    if (depth > kMaxRecordDepth)
      Fail(engine::ErrorKind::kBoundExceeded,
           "records nested deeper than " + std::to_string(kMaxRecordDepth) + " levels");
    if (records_ >= kMaxRecords)
      Fail(engine::ErrorKind::kBoundExceeded, "more than " + std::to_string(kMaxRecords) + " records");
    ++records_;
    if (!kept && h.type != keep_) {
      Frame(value, mask, depth);
      return kNotKept;
    }
    const std::size_t index = nodes_.size();
    {
      RecordNode& node = nodes_.emplace_back();
      node.type = h.type;
      node.flags = h.flags;
      node.hasSchema = h.hasSchema;
      node.schema = h.schema;
      // An empty value (closers and markers, a fifth of the records) has
      // neither children nor own fields.
      if (value.empty()) {
        node.body = {bodies_.get() + bodiesUsed_, 0};
        return index;
      }
    }
    // The runs of own fields: the first one here, any further ones (only
    // records with own fields before a child have them) in runs_.
    Run first;
    const std::size_t further = runs_.size();
    std::size_t bodyBytes = 0;
    auto addRun = [&](std::size_t from, std::size_t to) {
      if (first.bytes == 0)
        first = {from, to - from};
      else
        runs_.push_back({from, to - from});
      bodyBytes += to - from;
    };
    std::size_t run = 0;
    ForEachChild(value, mask, [&](std::size_t at, const Header& child) {
      if (at > run) addRun(run, at);
      const std::size_t built = Build(child, value.subspan(at + child.headerBytes, child.valueBytes),
                                      ValueMask(child, mask), depth + 1, true);
      nodes_[built].bodyOffset = static_cast<std::uint32_t>(bodyBytes);
      run = at + child.headerBytes + child.valueBytes;
    });
    if (value.size() > run) addRun(run, value.size());
    // Every body byte is a byte of the stream, so bodies_ never runs out.
    std::uint8_t* body = bodies_.get() + bodiesUsed_;
    bodiesUsed_ += bodyBytes;
    std::uint8_t* out = Unmask(body, value.data() + first.at, first.bytes, mask);
    for (std::size_t i = further; i < runs_.size(); ++i)
      out = Unmask(out, value.data() + runs_[i].at, runs_[i].bytes, mask);
    runs_.resize(further);
    RecordNode& node = nodes_[index];
    node.body = {body, bodyBytes};
    node.subtree = static_cast<std::uint32_t>(nodes_.size() - index);
    return index;
  }

  // The children of a value not kept, each built or framed in turn.
  void Frame(std::span<const std::uint8_t> value, std::uint8_t mask, int depth) {
    ForEachChild(value, mask, [&](std::size_t at, const Header& child) {
      Build(child, value.subspan(at + child.headerBytes, child.valueBytes), ValueMask(child, mask), depth + 1, false);
    });
  }

  // Hands each child record of value, in order, to f(its offset, its
  // header), and goes on after it.
  template <class F>
  void ForEachChild(std::span<const std::uint8_t> value, std::uint8_t mask, F&& f) const {
    if constexpr (Scanned()) {
      ForEachScannedChild(value, mask, f);
      return;
    }
    for (std::size_t at = NextChildCandidate(value, 0, mask); at < value.size();
         at = NextChildCandidate(value, at, mask)) {
      Header child;
      if (!ChildHeader(value, at, mask, child)) {
        ++at;
        continue;
      }
      f(at, child);
      at += child.headerBytes + child.valueBytes;
    }
  }

  // The children of a value of versions 7 and 8 (a header of PlainFlags
  // with a schema of PlainSchema) or of the unmasked variant
  // (UnmaskedHeader), with a length that fits. A header without a length
  // is a child only as the closer (type + 1) of the child just before it:
  // elsewhere its bytes turn up inside plain fields (a name ending in "m8"
  // before a value type 7).
  template <class F>
  void ForEachScannedChild(std::span<const std::uint8_t> value, std::uint8_t mask, F&& f) const {
    int previous = -1;
    for (std::size_t at = 0; at + 2 <= value.size(); ++at) {
      if (Plain() && (at + 4 > value.size() || !PlainFlags(static_cast<std::uint8_t>(value[at] ^ mask)) ||
                      static_cast<std::uint8_t>(value[at + 2] ^ mask) != schema::kContentsHigh))
        continue;
      if (Unmasked() && (value[at] & (flag::kMasked | flag::kCountedStrings)) != flag::kCountedStrings) continue;
      const std::optional<Header> child = ReadHeader(value, at, mask);
      if (!child || !(Plain() ? PlainSchema(child->schema) : UnmaskedHeader(*child))) continue;
      if ((child->flags & flag::kLengthWidthMask) == 0 && (previous < 0 || child->type != previous + 1)) continue;
      f(at, *child);
      previous = child->type;
      at += child->headerBytes + child->valueBytes - 1;
    }
  }

  static constexpr std::size_t kNotKept = SIZE_MAX;

  // Copies bytes unmasked into bodies_; gives the end of what it wrote.
  // Sixteen at a time, reading on past the run inside the stream and
  // writing on into the part of bodies_ that later bodies overwrite (its
  // kUnmaskSlack spare bytes cover the last).
  std::uint8_t* Unmask(std::uint8_t* out, const std::uint8_t* in, std::size_t bytes, std::uint8_t mask) const {
    std::uint8_t* const end = out + bytes;
#if defined(__SSE2__)
    if (static_cast<std::size_t>(streamEnd_ - in) >= bytes + kUnmaskSlack) {
      const __m128i masks = _mm_set1_epi8(static_cast<char>(mask));
      for (; out < end; out += 16, in += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), masks));
      return end;
    }
#endif
    for (; out < end; ++out, ++in) *out = static_cast<std::uint8_t>(*in ^ mask);
    return end;
  }

  static constexpr std::size_t kUnmaskSlack = 16;

  // A run of own field bytes in a value.
  struct Run {
    std::size_t at = 0;
    std::size_t bytes = 0;
  };

  int keep_;
  std::size_t records_ = 0;  // kept or not
  std::size_t bodiesUsed_ = 0;
  std::vector<Run> runs_;
  const std::uint8_t* streamEnd_ = nullptr;
};

Record TreeOf(const RecordNode& node) {
  Record r;
  r.type = node.type;
  r.flags = node.flags;
  r.hasSchema = node.hasSchema;
  r.schema = node.schema;
  r.body.assign(node.body.begin(), node.body.end());
  r.bodyOffset = node.bodyOffset;
  for (const RecordNode& child : node.children()) r.children.push_back(TreeOf(child));
  return r;
}

}  // namespace

StreamRecords StreamRecords::Parse(std::span<const std::uint8_t> stream, StreamKind kind) {
  return ParseAs(stream, kind, kKeepAll);
}

StreamRecords StreamRecords::ParseKeeping(std::span<const std::uint8_t> stream, StreamKind kind, std::uint16_t type) {
  return ParseAs(stream, kind, type);
}

StreamRecords StreamRecords::ParseAs(std::span<const std::uint8_t> stream, StreamKind kind, int keep) {
  const auto parse = [&]<StreamKind kKind>() {
    Parser<kKind> parser(stream, keep);
    parser.TopLevel(stream);
    return StreamRecords(std::move(parser.nodes_), std::move(parser.bodies_));
  };
  switch (kind) {
    case StreamKind::Contents: return parse.template operator()<StreamKind::Contents>();
    case StreamKind::QESession: return parse.template operator()<StreamKind::QESession>();
    case StreamKind::PlainContents: return parse.template operator()<StreamKind::PlainContents>();
    case StreamKind::UnmaskedContents: return parse.template operator()<StreamKind::UnmaskedContents>();
    case StreamKind::UnmaskedQESession: return parse.template operator()<StreamKind::UnmaskedQESession>();
  }
  throw engine::Error(engine::ErrorKind::kUnsupportedFormat, "unknown stream kind");
}

std::vector<Record> ParseRecords(std::span<const std::uint8_t> stream, StreamKind kind) {
  const StreamRecords records = StreamRecords::Parse(stream, kind);
  std::vector<Record> out;
  for (const RecordNode& top : records.TopLevel()) out.push_back(TreeOf(top));
  return out;
}

}  // namespace oskaran::rpt
