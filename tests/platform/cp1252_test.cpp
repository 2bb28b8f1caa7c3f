// UTF-8 to Windows-1252 for the texts of report dumps.
#include "platform/cp1252.h"

#include <gtest/gtest.h>

#include <string>

namespace oskaran::platform {
namespace {

// The UTF-8 form of one code point.
std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

TEST(Cp1252, AsciiIsUnchanged) {
  std::string all;
  for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
  EXPECT_EQ(Utf8ToCp1252(all), all);
  EXPECT_EQ(Utf8ToCp1252(""), "");
}

TEST(Cp1252, LatinOneKeepsItsValue) {
  for (char32_t c = 0xA0; c <= 0xFF; ++c)
    EXPECT_EQ(Utf8ToCp1252(Utf8(c)), std::string(1, static_cast<char>(c))) << std::hex << static_cast<int>(c);
  EXPECT_EQ(Utf8ToCp1252("Libell\xC3\xA9 d\xC3\xA9j\xC3\xA0 r\xC3\xA9gl\xC3\xA9"), "Libell\xE9 d\xE9j\xE0 r\xE9gl\xE9");
}

TEST(Cp1252, TheTwentySevenCharactersOfTheHighControlRange) {
  const struct {
    char32_t from;
    unsigned char to;
  } kTable[] = {
      {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86}, {0x2021, 0x87},
      {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91},
      {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98},
      {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
  };
  for (const auto& row : kTable)
    EXPECT_EQ(Utf8ToCp1252(Utf8(row.from)), std::string(1, static_cast<char>(row.to)))
        << std::hex << static_cast<int>(row.from);
  EXPECT_EQ(Utf8ToCp1252("Prix \xE2\x80\x9CTTC\xE2\x80\x9D \xE2\x82\xAC"), "Prix \x93TTC\x94 \x80");
}

TEST(Cp1252, ControlsOfTheFiveUnassignedBytesKeepTheirValue) {
  for (char32_t c : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
    EXPECT_EQ(Utf8ToCp1252(Utf8(c)), std::string(1, static_cast<char>(c))) << std::hex << static_cast<int>(c);
  // The other C1 controls have no byte: theirs holds another character.
  for (char32_t c : {0x80, 0x85, 0x93, 0x9F}) EXPECT_EQ(Utf8ToCp1252(Utf8(c)), "?") << std::hex << static_cast<int>(c);
}

// Decoding gives every byte its character: the table above, the Latin-1
// range as itself, the five unassigned bytes as their controls; narrowing
// gives each byte back.
TEST(Cp1252, EveryByteDecodesToItsCharacterAndBack) {
  EXPECT_EQ(Cp1252ToUtf8("Prix \x93TTC\x94 \x80 NUM\xC9RO"),
            "Prix \xE2\x80\x9CTTC\xE2\x80\x9D \xE2\x82\xAC NUM\xC3\x89RO");
  for (int b = 0; b < 0x100; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string decoded = Cp1252ToUtf8(byte);
    if (b < 0x80 || b >= 0xA0 || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
      EXPECT_EQ(decoded, Utf8(static_cast<char32_t>(b))) << std::hex << b;
    }
    EXPECT_EQ(Utf8ToCp1252(decoded), byte) << std::hex << b;
  }
}

TEST(Cp1252, ACharacterWithoutAByteIsOneQuestionMark) {
  EXPECT_EQ(Utf8ToCp1252("\xC5\x81\xC3\xB3"
                         "d\xC5\xBA"),
            "?\xF3"
            "d?");  // Łódź
  EXPECT_EQ(Utf8ToCp1252("a\xE2\x86\x92"
                         "b"),
            "a?b");                                           // →
  EXPECT_EQ(Utf8ToCp1252("\xE6\x97\xA5\xE6\x9C\xAC"), "??");  // 日本
  EXPECT_EQ(Utf8ToCp1252("x\xF0\x9F\x98\x80y"), "x?y");       // an emoji
  EXPECT_EQ(Utf8ToCp1252(Utf8(0x0100)), "?");                 // Ā: no best fit
  EXPECT_EQ(Utf8ToCp1252(Utf8(0x10FFFF)), "?");
}

TEST(Cp1252, IllFormedBytesBecomeOneQuestionMarkPerMaximalPart) {
  EXPECT_EQ(Utf8ToCp1252("a\x80"
                         "b"),
            "a?b");                      // stray continuation byte
  EXPECT_EQ(Utf8ToCp1252("\xC3"), "?");  // cut at the end
  EXPECT_EQ(Utf8ToCp1252("\xC3"
                         "A"),
            "?A");                           // cut before ASCII
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82"), "?");  // cut 3-byte form
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82"
                         "A"),
            "?A");
  EXPECT_EQ(Utf8ToCp1252("\xF0\x9F\x98"), "?");         // cut 4-byte form
  EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "??");            // overlong '/'
  EXPECT_EQ(Utf8ToCp1252("\xE0\x80\xAF"), "???");       // overlong, 3 bytes
  EXPECT_EQ(Utf8ToCp1252("\xED\xA0\x80"), "???");       // encoded surrogate
  EXPECT_EQ(Utf8ToCp1252("\xF4\x90\x80\x80"), "????");  // above U+10FFFF
  EXPECT_EQ(Utf8ToCp1252("\xF5\xFF\xFE"), "???");
  EXPECT_EQ(Utf8ToCp1252("\xC3\xC3\xA9"), "?\xE9");  // a cut form, then a whole one
}

TEST(Cp1252, EveryCharacterOfWindows1252ComesBackAsItsByte) {
  // The code points of bytes 0x80 to 0x9F, 0 where the byte is unassigned.
  const char32_t kHigh[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                              0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                              0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  std::string utf8, expected;
  for (int b = 1; b < 256; ++b) {
    const char32_t c = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : static_cast<char32_t>(b);
    utf8 += Utf8(c);
    expected += static_cast<char>(b);
  }
  EXPECT_EQ(Utf8ToCp1252(utf8), expected);
}

}  // namespace
}  // namespace oskaran::platform
