// A cursor over a record's own fields (Record::body, already unmasked) for
// the primitives that record layouts are made of. Fixed-width integers are
// big-endian, like the string counts and the record headers: so the samples
// show them (object sizes in 0x009E such as 00 00 06 90, field ids in
// 0x0073, reference counts and pool indexes in 0x0076). The long forms of
// the narrowing integers and twips follow the format notes; the samples'
// objects never needed them. Every read that would go past the end of the
// body throws engine::Error and leaves the cursor where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/rpt/rpt_format.h"
#include "util/bytes.h"

namespace oskaran::rpt {

// A reference to a field: its name as the designer shows it, the pool it
// comes from (rpt_format.h, pool) and its index in that pool, kNoIndex for
// none.
struct FieldRef {
  static constexpr std::uint16_t kNoIndex = rpt::kNoIndex;
  std::string name;
  std::uint16_t pool = 0;
  std::uint16_t index = kNoIndex;

  bool Empty() const { return name.empty() && pool == 0 && index == kNoIndex; }
  bool operator==(const FieldRef&) const = default;
};

// The same with its name left in the body it was read from.
struct FieldRefView {
  std::string_view name;
  std::uint16_t pool = 0;
  std::uint16_t index = FieldRef::kNoIndex;

  bool Empty() const { return name.empty() && pool == 0 && index == FieldRef::kNoIndex; }
};

class FieldReader {
 public:
  explicit FieldReader(std::span<const std::uint8_t> body) : cursor_(body) {}

  std::uint8_t U8() { return Read<std::uint8_t>(); }
  std::uint16_t U16() { return Read<std::uint16_t>(); }
  std::int16_t I16() { return Read<std::int16_t>(); }
  std::uint32_t U32() { return Read<std::uint32_t>(); }
  std::int32_t I32() { return Read<std::int32_t>(); }

  // A u32 byte count including a terminating NUL, then the UTF-8 bytes;
  // count 0 is the null string. String() gives "" for it.
  std::optional<std::string> NullableString();
  std::string String();
  // The same bytes as String(), left in the body.
  std::string_view StringView();

  // 1 byte, or 2 when the first has bit 7 set (that bit is then not part of
  // the value): 0 to 0x7FFF.
  std::uint16_t Narrow();
  // Twips: 2 bytes, or 4 when the first has bit 7 set, by the same rule.
  std::uint32_t NarrowTwips();

  FieldRef Reference();
  // The same, the name a view into the body: no copy.
  FieldRefView ReferenceView();
  // Steps over an empty reference (kEmptyReference), what most condition
  // slots hold; false, and the cursor unmoved, when the next bytes are
  // anything else.
  bool SkipEmptyReference() {
    const auto rest = cursor_.Rest();
    if (rest.size() < sizeof kEmptyReference || std::memcmp(rest.data(), kEmptyReference, sizeof kEmptyReference) != 0)
      return false;
    cursor_.Skip(sizeof kEmptyReference);
    return true;
  }

  void Skip(std::size_t count) { Take(count); }
  bool AtEnd() const { return cursor_.AtEnd(); }
  std::size_t Remaining() const { return cursor_.Remaining(); }
  std::size_t Offset() const { return cursor_.Offset(); }

 private:
  template <class T>
  T Read() {
    T value{};
    if (!cursor_.Read(value)) Overrun(sizeof(T));
    return value;
  }
  std::span<const std::uint8_t> Take(std::size_t count) {
    std::span<const std::uint8_t> bytes;
    if (!cursor_.Take(count, bytes)) Overrun(count);
    return bytes;
  }
  [[noreturn]] void Overrun(std::size_t count) const;
  std::span<const std::uint8_t> StringBytes(bool& null);
  template <class Short, class Long>
  Long NarrowForm();

  util::BigEndianCursor cursor_;
};

}  // namespace oskaran::rpt
