// A file's bytes as the readers take them: the whole file in memory, or
// the open file read where a reader asks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace oskaran::platform {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The size the file had when it was opened.
  virtual std::uint64_t Size() const = 0;
  // Reads up to into.size() bytes at offset into got (fewer at the end of
  // the file); false when the system fails to read.
  virtual bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) = 0;
  // The whole file when it is held in memory; empty otherwise.
  virtual std::span<const std::uint8_t> Memory() const { return {}; }
};

// A file held in memory (not owned).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) override {
    got = 0;
    if (offset >= bytes_.size()) return true;
    got = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), bytes_.size() - offset));
    if (got != 0) std::memcpy(into.data(), bytes_.data() + offset, got);
    return true;
  }
  std::span<const std::uint8_t> Memory() const override { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace oskaran::platform
