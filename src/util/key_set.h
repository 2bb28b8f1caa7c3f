// A set of the keys of a list, answering "is this key there?" in constant
// time. The keys stay in the list; the set holds, per key, its index there
// and half its hash: eight bytes a slot in one open-addressed table, so that
// a million keys cost a table of 16 MiB and a probe mostly touches one
// cache line. Every call that may compare keys is given keyAt(index), which
// gives the key stored at that index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace oskaran::util {

class KeySet {
 public:
  // The hash the set keeps of key; the calls below that take one must be
  // given this one.
  static std::uint32_t Hash(std::string_view key) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
  }

  template <class KeyAt>
  bool contains(std::string_view key, const KeyAt& keyAt) const {
    return contains(key, Hash(key), keyAt);
  }

  template <class KeyAt>
  bool contains(std::string_view key, std::uint32_t hash, const KeyAt& keyAt) const {
    if (slots_.empty()) return false;
    for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      const Slot& slot = slots_[i];
      if (slot.entry == 0) return false;
      if (slot.hash == hash && std::string_view(keyAt(slot.entry - 1)) == key) return true;
    }
  }

  // Adds key, found at index in the list, unless an equal key is there
  // already; gives whether it was added. The index must keep giving that
  // key until clear().
  template <class KeyAt>
  bool insert(std::string_view key, std::size_t index, const KeyAt& keyAt) {
    return insert(key, Hash(key), index, keyAt);
  }

  template <class KeyAt>
  bool insert(std::string_view key, std::uint32_t hash, std::size_t index, const KeyAt& keyAt) {
    return insertOrFind(key, hash, index, keyAt) == index;
  }

  // As insert, but gives the index of the key: index (one that no key
  // holds yet) when it was added, that of the equal key there otherwise.
  template <class KeyAt>
  std::size_t insertOrFind(std::string_view key, std::uint32_t hash, std::size_t index, const KeyAt& keyAt) {
    // Far above what the references' own bound lets a report hold.
    if (index >= UINT32_MAX) throw std::length_error("too many keys");
    if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
    for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      Slot& slot = slots_[i];
      if (slot.entry == 0) {
        slot = Slot{static_cast<std::uint32_t>(index + 1), hash};
        ++used_;
        return index;
      }
      if (slot.hash == hash && std::string_view(keyAt(slot.entry - 1)) == key) return slot.entry - 1;
    }
  }

  // Starts fetching the slot where a key of that hash would be looked up
  // first, for a lookup soon after.
  void prefetch(std::uint32_t hash) const {
#if defined(__GNUC__) || defined(__clang__)
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & Mask()]);
#else
    (void)hash;  // a hint only: compilers without it look the key up unhinted
#endif
  }

  // Empties the set and gives its table back: the next report starts small.
  void clear() {
    std::vector<Slot>().swap(slots_);
    used_ = 0;
  }

  std::size_t size() const { return used_; }

 private:
  struct Slot {
    std::uint32_t entry = 0;  // the key's index plus one; 0: a free slot
    std::uint32_t hash = 0;   // the low half of the key's hash, which also places it
  };

  std::size_t Mask() const { return slots_.size() - 1; }

  // The stored half hash places a key again without reading it.
  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.entry == 0) continue;
      std::size_t i = slot.hash & Mask();
      while (slots_[i].entry != 0) i = (i + 1) & Mask();
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;  // a power of two in size, at most three quarters full
  std::size_t used_ = 0;
};

}  // namespace oskaran::util
