#include "engine/rpt/field_reader.h"

#include <cstring>
#include <string>

#include "engine/object.h"

namespace oskaran::rpt {

void FieldReader::Overrun(std::size_t count) const {
  throw engine::Error(engine::ErrorKind::kMalformed, "record field: " + std::to_string(count) +
                                                         " bytes wanted at offset " + std::to_string(Offset()) +
                                                         ", " + std::to_string(Remaining()) + " left");
}

// The bytes of a counted string before its NUL; count 0 gives an empty
// span and null set.
std::span<const std::uint8_t> FieldReader::StringBytes(bool& null) {
  const util::BigEndianCursor start = cursor_;
  const std::uint32_t count = U32();
  null = count == 0;
  if (null) return {};
  if (count > Remaining()) {
    cursor_ = start;
    Overrun(std::size_t{count} + 4);  // naming the whole string
  }
  const auto bytes = Take(count);
  if (bytes[count - 1] != 0) {
    cursor_ = start;
    throw engine::Error(engine::ErrorKind::kMalformed,
                        "record field: string at offset " + std::to_string(Offset()) + " has no terminating NUL");
  }
  return bytes.first(count - 1);
}

std::optional<std::string> FieldReader::NullableString() {
  bool null = false;
  const auto bytes = StringBytes(null);
  if (null) return std::nullopt;
  return std::string(bytes.begin(), bytes.end());
}

std::string_view FieldReader::StringView() {
  bool null = false;
  const auto bytes = StringBytes(null);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string FieldReader::String() {
  bool null = false;
  const auto bytes = StringBytes(null);
  return std::string(bytes.begin(), bytes.end());
}

// A Short, or a Long when its first byte has bit 7 set; that bit is not
// part of the value. A whole Short is wanted before its first byte is
// looked at.
template <class Short, class Long>
Long FieldReader::NarrowForm() {
  constexpr auto kWide = static_cast<Short>(kWideNarrowing << (8 * (sizeof(Short) - 1)));
  Short first = 0;
  if (!cursor_.ReadAt(Offset(), first)) Overrun(sizeof(Short));
  if (!(first & kWide)) {
    cursor_.Skip(sizeof(Short));
    return first;
  }
  return static_cast<Long>(Read<Long>() & ~(Long{kWideNarrowing} << (8 * (sizeof(Long) - 1))));
}

std::uint16_t FieldReader::Narrow() { return NarrowForm<std::uint8_t, std::uint16_t>(); }

std::uint32_t FieldReader::NarrowTwips() { return NarrowForm<std::uint16_t, std::uint32_t>(); }

FieldRef FieldReader::Reference() {
  const FieldRefView view = ReferenceView();
  return FieldRef{std::string(view.name), view.pool, view.index};
}

FieldRefView FieldReader::ReferenceView() {
  if (SkipEmptyReference()) return FieldRefView{};
  const util::BigEndianCursor start = cursor_;
  try {
    FieldRefView ref;
    ref.name = StringView();
    ref.pool = Narrow();
    ref.index = U16();
    return ref;
  } catch (const engine::Error&) {
    cursor_ = start;
    throw;
  }
}

}  // namespace oskaran::rpt
