#include "check/key_set.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace oskaran::check {
namespace {

TEST(KeySet, FindsExactlyTheKeysInsertedUntilCleared) {
  // The set views texts kept elsewhere, as the report lists keep them.
  std::deque<std::string> kept = {"", "A.B", "a.b", "A.B ", "_data.X", "CL\xC9.X", "CL\xE9.X", std::string("N\0L", 3)};
  for (int i = 0; i < 5000; ++i) kept.push_back("T.F" + std::to_string(i));  // many growths of the table
  KeySet set;
  EXPECT_FALSE(set.contains(""));
  for (const std::string& key : kept) set.insert(key);
  for (const std::string& key : kept) set.insert(key);  // a second insert adds nothing
  EXPECT_EQ(set.size(), kept.size());
  for (const std::string& key : kept) EXPECT_TRUE(set.contains(std::string(key))) << key;
  for (const char* absent : {"A", "A.", "a.B", " A.B", "T.F5000", "T.F", "N", "_DATA.X"})
    EXPECT_FALSE(set.contains(absent)) << absent;

  set.clear();
  EXPECT_EQ(set.size(), 0u);
  for (const std::string& key : kept) EXPECT_FALSE(set.contains(key)) << key;
  set.insert(kept[1]);
  EXPECT_TRUE(set.contains("A.B"));
  EXPECT_FALSE(set.contains("a.b"));
}

}  // namespace
}  // namespace oskaran::check
