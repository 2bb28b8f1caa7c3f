// The characters of a report dump before it is parsed: its encoding, as
// its XML declaration names it, decoded to UTF-8, and the check of its
// characters, one pass over every byte, 64 at a time where the machine
// allows.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/error.h"

namespace oskaran::dump {

// Grows a vector without zeroing what it adds: the read that follows
// writes it, and zeroing first would be one more pass over every byte of
// the file.
template <class T>
struct UnzeroedAllocator {
  using value_type = T;
  UnzeroedAllocator() = default;
  template <class U>
  UnzeroedAllocator(const UnzeroedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const UnzeroedAllocator<U>&) const noexcept {
    return true;
  }
};

// A dump's bytes, as read from its file.
using DumpText = std::vector<char, UnzeroedAllocator<char>>;

inline std::string_view View(const DumpText& text) { return {text.data(), text.size()}; }

// Decodes text in place to UTF-8 from the encoding that the XML declaration
// at its start names (after white space; none, or a declaration without
// one, is UTF-8): UTF-8 (and US-ASCII, its subset), ISO-8859-1 or
// windows-1252, checking its characters on the way. Gives why it is
// refused, or nothing:
// - another encoding named: kUnknownHeader;
// - a name that is no encoding name, a UTF-8 byte order mark before a
//   declaration of another encoding: kMalformed;
// - in UTF-8, a byte sequence that is not well-formed UTF-8: kMalformed;
// - what CheckCharacters finds, in the bytes as written: kMalformed.
std::optional<engine::Error> DecodeDump(DumpText& text);

// Gives the reason text holds a character that XML does not allow, written
// or referred to, or nothing. Such a document is not well-formed; read on,
// a reference to NUL would end its text there and drop what follows. A NUL
// byte anywhere is told before any other fault. References are sought
// where the parser decodes them, in character data and attribute values:
// comments, CDATA sections and processing instructions are passed over.
// With utf8 false, text is in a single-byte encoding, where no bytes stand
// for a non-character or a surrogate.
std::optional<std::string> CheckCharacters(std::string_view text, bool utf8 = true);

}  // namespace oskaran::dump
