// Texts copied into blocks that are given back together: each stored copy
// keeps its address until clear(), and a million short texts cost a few
// hundred heap blocks, not a million. A stored text is reached through a
// StoredText, a pointer to its length and bytes: half the size of a view,
// in lists of a million references. A length below 255 takes one byte
// (most stored texts are keys of a few bytes), a longer one five.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace oskaran::util {

// Reads as the text stored; empty when made by default.
class StoredText {
 public:
  StoredText() = default;

  operator std::string_view() const {
    if (!at_) return {};
    const auto shortSize = static_cast<unsigned char>(*at_);
    if (shortSize != kLongSize) return {at_ + 1, shortSize};
    std::uint32_t size;
    std::memcpy(&size, at_ + 1, sizeof size);
    return {at_ + 1 + sizeof size, size};
  }

  friend bool operator==(const StoredText& a, const StoredText& b) {
    return std::string_view(a) == std::string_view(b);
  }
  friend bool operator==(const StoredText& a, std::string_view b) { return std::string_view(a) == b; }

 private:
  friend class TextArena;
  static constexpr unsigned char kLongSize = 0xFF;  // the first byte of a length that takes five
  explicit StoredText(const char* at) : at_(at) {}

  const char* at_ = nullptr;  // the length, then the bytes
};

class TextArena {
 public:
  TextArena() = default;
  // The blocks move with their texts, which keep their addresses; the
  // arena moved from is empty.
  TextArena(TextArena&& other) noexcept
      : blocks_(std::move(other.blocks_)), next_(std::exchange(other.next_, nullptr)),
        free_(std::exchange(other.free_, 0)) {}
  TextArena& operator=(TextArena&& other) noexcept {
    blocks_ = std::move(other.blocks_);
    next_ = std::exchange(other.next_, nullptr);
    free_ = std::exchange(other.free_, 0);
    return *this;
  }

  // An empty text is not stored.
  StoredText Store(std::string_view text) {
    if (text.empty()) return {};
    // Far above what the references' own bound lets a report hold.
    if (text.size() > UINT32_MAX) throw std::length_error("text too long to store");
    const std::uint32_t size = static_cast<std::uint32_t>(text.size());
    const bool isShort = size < StoredText::kLongSize;
    const std::size_t prefix = isShort ? 1 : 1 + sizeof size;
    const std::size_t bytes = prefix + text.size();
    char* at;
    if (bytes <= free_) {
      at = next_;
      next_ += bytes;
      free_ -= bytes;
    } else if (bytes > kBlockBytes / 4) {
      // A long text gets a block of its own, and the block being filled
      // goes on being filled.
      at = NewBlock(bytes);
    } else {
      at = NewBlock(kBlockBytes);
      next_ = at + bytes;
      free_ = kBlockBytes - bytes;
    }
    if (isShort) {
      at[0] = static_cast<char>(size);
    } else {
      at[0] = static_cast<char>(StoredText::kLongSize);
      std::memcpy(at + 1, &size, sizeof size);
    }
    std::memcpy(at + prefix, text.data(), text.size());
    return StoredText(at);
  }

  // Gives every block back; every StoredText of this arena is then invalid.
  void clear() {
    std::vector<std::unique_ptr<char[]>>().swap(blocks_);
    next_ = nullptr;
    free_ = 0;
  }

 private:
  static constexpr std::size_t kBlockBytes = 16 * 1024;

  char* NewBlock(std::size_t bytes) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
    return blocks_.back().get();
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;  // the free end of the block being filled
  std::size_t free_ = 0;
};

}  // namespace oskaran::util
