// Texts copied into blocks that are given back together: each stored copy
// keeps its address until clear(), so that views of it stay valid, and a
// million short texts cost a few hundred heap blocks, not a million.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace oskaran::check {

class TextArena {
 public:
  // A view of the stored copy; an empty text is not stored.
  std::string_view Store(std::string_view text) {
    if (text.empty()) return {};
    char* at;
    if (text.size() <= free_) {
      at = next_;
      next_ += text.size();
      free_ -= text.size();
    } else if (text.size() > kBlockBytes / 4) {
      // A long text gets a block of its own, and the block being filled
      // goes on being filled.
      at = NewBlock(text.size());
    } else {
      at = NewBlock(kBlockBytes);
      next_ = at + text.size();
      free_ = kBlockBytes - text.size();
    }
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
  }

  // Gives every block back; every view of a stored text is then invalid.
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

}  // namespace oskaran::check
