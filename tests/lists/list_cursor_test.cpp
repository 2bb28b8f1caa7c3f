// The list cursor across the ways a header is handed on.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "lists/list_store.h"

namespace oskaran::lists {
namespace {

TEST(ListStore, CursorSurvivesMovesCopiesAndAppends) {
  // A record's lists are built locally, then the record is moved into the
  // report list; the cursor must walk the moved elements, not the old ones.
  ListHeader<std::string> local;
  ListInit(local);
  ListAppend(local, std::string("a"));
  ListAppend(local, std::string("b"));
  EXPECT_EQ(*ListFirst(local), "a");
  ListHeader<std::string> moved = std::move(local);
  EXPECT_EQ(*ListNext(moved), "b");
  EXPECT_EQ(ListNext(moved), nullptr);

  // After a pass has ended, an append gives the next element, as an index would.
  ListAppend(moved, std::string("c"));
  ASSERT_NE(ListNext(moved), nullptr);
  EXPECT_EQ(*ListFirst(moved), "a");

  ListHeader<std::string> copy = moved;
  EXPECT_EQ(*ListNext(copy), "b");
  EXPECT_EQ(*ListNext(moved), "b");
  copy = ListHeader<std::string>();
  EXPECT_EQ(ListFirst(copy), nullptr);
  for (int i = 0; i < 1000; ++i) ListAppend(copy, std::string(1, static_cast<char>('0' + i % 10)));  // many blocks of the deque
  std::size_t walked = 0;
  for (const std::string* e = ListFirst(copy); e; e = ListNext(copy)) ++walked;
  EXPECT_EQ(walked, 1000u);
}

}  // namespace
}  // namespace oskaran::lists
