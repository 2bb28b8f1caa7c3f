#include "engine/rpt/field_reader.h"

#include <cstring>
#include <string>

#include "engine/object.h"

namespace oskaran::rpt {

void FieldReader::Overrun(std::size_t count) const {
  throw engine::Error(engine::ErrorKind::kMalformed, "record field: " + std::to_string(count) +
                                                         " bytes wanted at offset " + std::to_string(offset_) + ", " +
                                                         std::to_string(Remaining()) + " left");
}

// The bytes of a counted string before its NUL; count 0 gives an empty
// span and null set.
std::span<const std::uint8_t> FieldReader::StringBytes(bool& null) {
  std::size_t start = offset_;
  std::uint32_t count = U32();
  null = count == 0;
  if (null) return {};
  if (count > Remaining()) {
    offset_ = start;
    Take(std::size_t{count} + 4);  // throws, naming the whole string
  }
  auto bytes = Take(count);
  if (bytes[count - 1] != 0) {
    offset_ = start;
    throw engine::Error(engine::ErrorKind::kMalformed,
                        "record field: string at offset " + std::to_string(start) + " has no terminating NUL");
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

// width bytes, or twice as many when the first has bit 7 set; that bit is
// not part of the value.
std::uint32_t FieldReader::NarrowForm(std::size_t width) {
  std::size_t start = offset_;
  bool wide = Take(width)[0] & kWideNarrowing;
  if (wide) {
    offset_ = start;
    Take(2 * width);
  }
  std::uint32_t value = 0;
  for (std::size_t i = start; i < offset_; ++i) value = value << 8 | body_[i];
  return wide ? value & ~(std::uint32_t{kWideNarrowing} << (8 * (2 * width - 1))) : value;
}

std::uint16_t FieldReader::Narrow() { return static_cast<std::uint16_t>(NarrowForm(1)); }

std::uint32_t FieldReader::NarrowTwips() { return NarrowForm(2); }

FieldRef FieldReader::Reference() {
  const FieldRefView view = ReferenceView();
  return FieldRef{std::string(view.name), view.pool, view.index};
}

FieldRefView FieldReader::ReferenceView() {
  if (SkipEmptyReference()) return FieldRefView{};
  std::size_t start = offset_;
  try {
    FieldRefView ref;
    ref.name = StringView();
    ref.pool = Narrow();
    ref.index = U16();
    return ref;
  } catch (const engine::Error&) {
    offset_ = start;
    throw;
  }
}

void FieldReader::Skip(std::size_t count) { Take(count); }

}  // namespace oskaran::rpt
