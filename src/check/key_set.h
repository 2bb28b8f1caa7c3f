// A set of field keys held elsewhere (in a report's lists, whose elements
// keep their address until the list is cleared), answering "is this key
// there?" in constant time. Open addressing over one table of hashes and
// views: no allocation per key, and a probe mostly touches one slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace oskaran::check {

class KeySet {
 public:
  bool contains(std::string_view key) const {
    if (slots_.empty()) return false;
    const std::size_t hash = Hash(key);
    for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      const Slot& slot = slots_[i];
      if (!slot.data) return false;
      if (slot.hash == static_cast<std::uint32_t>(hash) && std::string_view(slot.data, slot.size) == key) return true;
    }
  }

  // Adds key, which must stay where it is until clear(); a key already
  // there is not added twice.
  void insert(std::string_view key) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    const std::size_t hash = Hash(key);
    if (Place(Slot{key.data(), static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(hash)}, hash)) ++used_;
  }

  // Empties the set and gives its table back: the next report starts small.
  void clear() {
    std::vector<Slot>().swap(slots_);
    used_ = 0;
  }

  std::size_t size() const { return used_; }

 private:
  // Sixteen bytes, so that a table of a million keys stays as small as it
  // can; keys are far below 4 GiB (the references' own bound).
  struct Slot {
    const char* data = nullptr;  // null: a free slot (a stored text is never null)
    std::uint32_t size = 0;
    std::uint32_t hash = 0;  // the low half of the key's hash
  };

  static std::size_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  std::size_t Mask() const { return slots_.size() - 1; }

  // False when an equal key is there already.
  bool Place(const Slot& entry, std::size_t hash) {
    for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      Slot& slot = slots_[i];
      if (!slot.data) {
        slot = entry;
        return true;
      }
      if (slot.hash == entry.hash && std::string_view(slot.data, slot.size) == std::string_view(entry.data, entry.size))
        return false;
    }
  }

  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old)
      if (slot.data) Place(slot, Hash(std::string_view(slot.data, slot.size)));
  }

  std::vector<Slot> slots_;  // a power of two in size, at most half full
  std::size_t used_ = 0;
};

}  // namespace oskaran::check
