// The tool's lists: elements of one fixed type copied in by value, kept in
// the order of their appending, with one cursor per list so that a pass
// over one list can run inside a pass over another. Stored elements keep
// their address until the list is cleared.
#pragma once

#include <cstddef>
#include <deque>
#include <utility>

namespace oskaran::lists {

template <class Element>
struct ListHeader {
  using Iterator = typename std::deque<Element>::iterator;

  ListHeader() = default;
  // A deque's iterators do not survive a copy, a move or an append: the
  // cursor is carried over as its position.
  ListHeader(const ListHeader& other) : elements(other.elements), cursor(At(other.Position())) {}
  ListHeader(ListHeader&& other) noexcept {
    const std::ptrdiff_t position = other.Position();
    elements.swap(other.elements);
    cursor = At(position);
    other.cursor = other.elements.begin();
  }
  ListHeader& operator=(ListHeader other) noexcept {
    const std::ptrdiff_t position = other.Position();
    elements.swap(other.elements);
    cursor = At(position);
    return *this;
  }

  std::ptrdiff_t Position() const { return typename std::deque<Element>::const_iterator(cursor) - elements.cbegin(); }
  Iterator At(std::ptrdiff_t position) { return elements.begin() + position; }

  std::deque<Element> elements;
  // The element the next ListNext gives. An iterator rather than an index:
  // a deque's index costs a division on every step.
  Iterator cursor = elements.begin();
};

template <class Element>
void ListInit(ListHeader<Element>& list) {
  list.elements.clear();
  list.cursor = list.elements.begin();
}

// Removes every element; the list stays ready for appends.
template <class Element>
void ListClear(ListHeader<Element>& list) {
  list.elements.clear();
  list.cursor = list.elements.begin();
}

template <class Element>
bool ListIsEmpty(const ListHeader<Element>& list) {
  return list.elements.empty();
}

// Appends a copy and gives the stored copy, which the caller may change.
template <class Element>
Element* ListAppend(ListHeader<Element>& list, const Element& element) {
  const std::ptrdiff_t position = list.Position();
  list.elements.push_back(element);
  list.cursor = list.At(position);
  return &list.elements.back();
}

template <class Element>
Element* ListAppend(ListHeader<Element>& list, Element&& element) {
  const std::ptrdiff_t position = list.Position();
  list.elements.push_back(std::move(element));
  list.cursor = list.At(position);
  return &list.elements.back();
}

// First element, or null when the list is empty.
template <class Element>
const Element* ListFirst(ListHeader<Element>& list) {
  list.cursor = list.elements.begin();
  return ListNext(list);
}

// Element after the one last given, or null after the last.
template <class Element>
const Element* ListNext(ListHeader<Element>& list) {
  if (list.cursor == list.elements.end()) return nullptr;
  return &*list.cursor++;
}

}  // namespace oskaran::lists
