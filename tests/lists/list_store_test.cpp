/*
 * Checks a list through its free functions: ListInit, then ListAppend, then a pass by ListFirst
 * and ListNext that ends at null. One test nests a pass inside another and edits through returned
 * addresses; the other holds an address while the list grows.
 */
#include <gtest/gtest.h>

#include <string>

#include "lists/list_store.h"

namespace oskaran::lists {
namespace {

TEST(ListStore, CopiesInByValueAndKeepsOneCursorPerList) {
  ListHeader<std::string> outer, inner;
  ListInit(outer);
  ListInit(inner);
  EXPECT_EQ(ListIsEmpty(outer), 1);
  EXPECT_EQ(ListFirst(outer), nullptr);

  std::string value = "a";
  std::string* stored = ListAppend(outer, value);
  value = "changed";
  EXPECT_EQ(*stored, "a");
  *stored = "A";  // the stored copy may be changed through the address
  ListAppend(outer, std::string("B"));
  ListAppend(inner, std::string("1"));
  ListAppend(inner, std::string("2"));
  EXPECT_EQ(ListIsEmpty(outer), 0);

  std::string seen;
  // The inner pass ends at null once per outer element, so a position shared between the two lists
  // would lose the outer place after "A2".
  for (const std::string* o = ListFirst(outer); o; o = ListNext(outer))
    for (const std::string* i = ListFirst(inner); i; i = ListNext(inner)) seen += *o + *i + " ";
  EXPECT_EQ(seen, "A1 A2 B1 B2 ");
  EXPECT_EQ(ListNext(outer), nullptr);

  // A pass may stop early; the next pass starts again at the first element.
  EXPECT_EQ(*ListFirst(inner), "1");
  EXPECT_EQ(*ListFirst(inner), "1");

  ListClear(outer);
  EXPECT_EQ(ListIsEmpty(outer), 1);
  EXPECT_EQ(ListFirst(outer), nullptr);
  ListAppend(outer, std::string("again"));
  EXPECT_EQ(*ListFirst(outer), "again");
}

TEST(ListStore, StoredElementsKeepTheirAddressAcrossAppends) {
  ListHeader<int> list;
  ListInit(list);
  // The pointer is read after 9998 more appends, so storage that moved its elements while growing
  // would leave it dangling.
  int* first = ListAppend(list, 1);
  for (int i = 2; i < 10000; ++i) ListAppend(list, i);
  EXPECT_EQ(*first, 1);
}

}  // namespace
}  // namespace oskaran::lists
