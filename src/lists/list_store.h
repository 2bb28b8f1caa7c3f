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
  std::deque<Element> elements;
  std::size_t cursor = 0;  // index of the element the next ListNext gives
};

template <class Element>
void ListInit(ListHeader<Element>& list) {
  list.elements.clear();
  list.cursor = 0;
}

// Removes every element; the list stays ready for appends.
template <class Element>
void ListClear(ListHeader<Element>& list) {
  list.elements.clear();
  list.cursor = 0;
}

template <class Element>
int ListIsEmpty(const ListHeader<Element>& list) {
  return list.elements.empty() ? 1 : 0;
}

// Appends a copy and gives the stored copy, which the caller may change.
template <class Element>
Element* ListAppend(ListHeader<Element>& list, const Element& element) {
  list.elements.push_back(element);
  return &list.elements.back();
}

template <class Element>
Element* ListAppend(ListHeader<Element>& list, Element&& element) {
  list.elements.push_back(std::move(element));
  return &list.elements.back();
}

// First element, or null when the list is empty.
template <class Element>
const Element* ListFirst(ListHeader<Element>& list) {
  list.cursor = 0;
  return ListNext(list);
}

// Element after the one last given, or null after the last.
template <class Element>
const Element* ListNext(ListHeader<Element>& list) {
  if (list.cursor >= list.elements.size()) return nullptr;
  return &list.elements[list.cursor++];
}

}  // namespace oskaran::lists
