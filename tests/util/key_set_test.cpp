#include "util/key_set.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "util/text_arena.h"

namespace oskaran::util {
namespace {

TEST(KeySet, FindsExactlyTheKeysInsertedUntilCleared) {
  // The set indexes texts kept elsewhere, as the report lists keep them.
  std::deque<std::string> kept = {"", "A.B", "a.b", "A.B ", "_data.X", "CL\xC9.X", "CL\xE9.X", std::string("N\0L", 3)};
  for (int i = 0; i < 5000; ++i) kept.push_back("T.F" + std::to_string(i));  // many growths of the table
  const auto keyAt = [&kept](std::size_t i) { return std::string_view(kept[i]); };
  KeySet set;
  EXPECT_FALSE(set.contains("", keyAt));
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(set.insert(kept[i], i, keyAt)) << kept[i];
  // A second insert of an equal key, wherever it is kept, adds nothing.
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_FALSE(set.insert(std::string(kept[i]), i + 1, keyAt));
  EXPECT_EQ(set.size(), kept.size());
  for (const std::string& key : kept) EXPECT_TRUE(set.contains(std::string(key), keyAt)) << key;
  for (const char* absent : {"A", "A.", "a.B", " A.B", "T.F5000", "T.F", "N", "_DATA.X"})
    EXPECT_FALSE(set.contains(absent, keyAt)) << absent;

  set.clear();
  EXPECT_EQ(set.size(), 0u);
  for (const std::string& key : kept) EXPECT_FALSE(set.contains(key, keyAt)) << key;
  EXPECT_TRUE(set.insert(kept[1], 1, keyAt));
  EXPECT_TRUE(set.contains("A.B", keyAt));
  EXPECT_FALSE(set.contains("a.b", keyAt));
}

TEST(TextArena, StoredCopiesStayPutAndWholeUntilCleared) {
  // Short texts fill blocks, long ones get their own, in any order; every
  // view handed out must still read its text after all the others.
  std::deque<std::string> texts;
  for (int i = 0; i < 20000; ++i)
    texts.push_back(i % 997 == 0 ? std::string(5000 + i, static_cast<char>('a' + i % 26)) : "T.F" + std::to_string(i));
  texts.push_back(std::string(1 << 20, 'z'));
  texts.push_back(std::string("N\0L", 3));
  TextArena arena;
  std::deque<std::string_view> views;
  for (const std::string& text : texts) views.push_back(arena.Store(text));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(views[i], texts[i]) << i;
    ASSERT_NE(views[i].data(), texts[i].data()) << i;  // a copy, not the caller's text
  }
  EXPECT_TRUE(std::string_view(arena.Store("")).empty());
  arena.clear();
  EXPECT_EQ(arena.Store("again"), "again");
}

TEST(TextArena, LengthsAroundTheShortFormReadBackWhole) {
  // Below 255 bytes the length takes one byte, from 255 on five.
  TextArena arena;
  std::vector<std::pair<std::string, StoredText>> stored;
  for (std::size_t size : {1u, 254u, 255u, 256u, 65536u})
    stored.emplace_back(std::string(size, 'k'), StoredText());
  for (auto& [text, kept] : stored) kept = arena.Store(text);
  for (const auto& [text, kept] : stored) EXPECT_EQ(std::string_view(kept), text) << text.size();
}

}  // namespace
}  // namespace oskaran::util
