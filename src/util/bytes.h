// Bytes as file formats hold them: a cursor that reads integers of either
// byte order from a span, checked against the span's end, and integers
// written in hex for the texts that name them.
//
// A cursor has the byte order of what it reads (a compound file is
// little-endian, a record's fields big-endian); a read may name the other
// one. Read, ReadAt, Take and Skip give false past the end and leave the
// cursor and their result as they were: what that means is for the format
// to say. At and BytesAt are for layouts whose length was checked before
// (a header read whole): past the end they throw std::out_of_range, a
// fault of the reader, not of the file. Cursors are small values, copied
// to remember a place and go back to it.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace oskaran::util {

enum class ByteOrder { kLittle, kBig };

template <ByteOrder kOrder>
class ByteCursor {
 public:
  ByteCursor() = default;
  explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The integer at the cursor, which moves past it.
  template <ByteOrder order = kOrder, std::integral T>
  [[nodiscard]] bool Read(T& out) {
    if (sizeof(T) > Remaining()) return false;
    out = Load<T, order>(offset_);
    offset_ += sizeof(T);
    return true;
  }

  // The integer at offset from the start of the span; the cursor stays.
  template <ByteOrder order = kOrder, std::integral T>
  [[nodiscard]] bool ReadAt(std::size_t offset, T& out) const {
    if (!Holds(offset, sizeof(T))) return false;
    out = Load<T, order>(offset);
    return true;
  }
  // The same, in a layout whose length was checked.
  template <std::integral T, ByteOrder order = kOrder>
  T At(std::size_t offset) const {
    if (!Holds(offset, sizeof(T))) OutOfRange();
    return Load<T, order>(offset);
  }

  // The next count bytes, which the cursor moves past.
  [[nodiscard]] bool Take(std::size_t count, std::span<const std::uint8_t>& out) {
    if (count > Remaining()) return false;
    out = bytes_.subspan(offset_, count);
    offset_ += count;
    return true;
  }
  bool Skip(std::size_t count) {
    if (count > Remaining()) return false;
    offset_ += count;
    return true;
  }

  // count bytes at offset from the start of the span, in a layout whose
  // length was checked; the cursor stays.
  std::span<const std::uint8_t> BytesAt(std::size_t offset, std::size_t count) const {
    if (!Holds(offset, count)) OutOfRange();
    return bytes_.subspan(offset, count);
  }

  // The bytes from the cursor to the end.
  std::span<const std::uint8_t> Rest() const { return bytes_.subspan(offset_); }
  std::size_t Remaining() const { return bytes_.size() - offset_; }
  std::size_t Offset() const { return offset_; }
  bool AtEnd() const { return offset_ == bytes_.size(); }

 private:
  bool Holds(std::size_t offset, std::size_t count) const {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }
  [[noreturn]] static void OutOfRange() { throw std::out_of_range("read past the end of the bytes"); }

  template <class U>
  static U Swapped(U v) {
    if constexpr (sizeof(U) == 1) {
      return v;
    } else if constexpr (sizeof(U) == 2) {
      return static_cast<U>(v >> 8 | v << 8);
    } else if constexpr (sizeof(U) == 4) {
      return v >> 24 | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | v << 24;
    } else {
      static_assert(sizeof(U) == 8);
      return U{Swapped(static_cast<std::uint32_t>(v))} << 32 | Swapped(static_cast<std::uint32_t>(v >> 32));
    }
  }

  // One load, and a byte swap when the orders differ: what the compilers
  // make of it, where shifting bytes one by one is not always merged.
  template <class T, ByteOrder order>
  T Load(std::size_t offset) const {
    using U = std::make_unsigned_t<T>;
    U value;
    std::memcpy(&value, bytes_.data() + offset, sizeof value);
    if constexpr ((order == ByteOrder::kBig) != (std::endian::native == std::endian::big)) value = Swapped(value);
    return static_cast<T>(value);
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

using BigEndianCursor = ByteCursor<ByteOrder::kBig>;
using LittleEndianCursor = ByteCursor<ByteOrder::kLittle>;

// value in upper-case hex digits: at least `digits` of them, zeros ahead,
// and as many more as it needs. No prefix: the texts that show one write
// it ("0x" before a record type, "U+" before a character).
inline std::string Hex(std::uint64_t value, std::size_t digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::size_t needed = 1;
  while (needed < 16 && value >> (4 * needed) != 0) ++needed;
  std::string out(std::max(digits, needed), '0');
  for (std::size_t at = out.size(); value != 0; value >>= 4) out[--at] = kDigits[value & 0xF];
  return out;
}

}  // namespace oskaran::util
