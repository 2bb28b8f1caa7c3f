#include "outputs/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "util/utf8.h"

namespace oskaran::outputs {
namespace {

// Every byte at every place of texts long enough to take the word-wide
// path, its tail and the short one: the text reads back as written (ill
// formed parts as U+FFFD), and a text without a control character, a
// quote or a backslash is written as it is, between quotes, when it is
// well-formed.
TEST(JsonText, EveryByteAtEveryPlaceReadsBack) {
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t size = 1; size <= 19; ++size) {
      for (std::size_t at = 0; at < size; ++at) {
        std::string text(size, 'a');
        text[at] = static_cast<char>(byte);
        JsonText json;
        json.BeginArray();
        json.String(text);
        json.EndArray();
        const std::string written(json.Written());
        std::string expected;
        util::AppendWellFormedUtf8(text, expected);
        const nlohmann::json back = nlohmann::json::parse(written);
        ASSERT_EQ(back.at(0).get<std::string>(), expected) << byte << " " << size << " " << at;
        const bool plain = byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
        if (plain) {
          ASSERT_EQ(written, "[\"" + text + "\"]") << byte << " " << size << " " << at;
        }
      }
    }
  }
}

// Characters past ASCII are written as they are, wherever they fall in
// the words read; an ill-formed one is replaced.
TEST(JsonText, WellFormedCharactersPastAsciiAreWrittenAsTheyAre) {
  for (const char* character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x7F"}) {
    for (std::size_t before = 0; before <= 17; ++before) {
      const std::string text = std::string(before, 'a') + character + "z";
      JsonText json;
      json.String(text);
      ASSERT_EQ(json.Written(), "\"" + text + "\"") << before;
    }
  }
  JsonText json;
  json.String("caf\xC3\xA9 \xC3 bar");
  EXPECT_EQ(json.Written(), "\"caf\xC3\xA9 \xEF\xBF\xBD bar\"");
}

TEST(JsonText, KeysAndTextsTakeTheirSeparators) {
  JsonText json;
  json.BeginObject();
  json.Field("a", "x");
  json.Field("b", "say \"hi\"\n");
  json.Key("c");
  json.BeginArray();
  json.String("");
  json.String("\xC3\xA9t\xC3\xA9");
  json.EndArray();
  json.EndObject();
  EXPECT_EQ(json.Written(), "{\"a\":\"x\",\"b\":\"say \\\"hi\\\"\\n\",\"c\":[\"\",\"\xC3\xA9t\xC3\xA9\"]}");
}

// What a JsonText wrote goes into another as it is, and a text given by
// its body reads as the text, its parts escaped apart where they are cut
// between characters.
TEST(JsonText, RawValuesAndBodiesTakeTheirSeparators) {
  JsonText made;
  made.BeginObject();
  made.Field("k", "v");
  made.EndObject();
  std::string body;
  for (const char* part : {"say \"", "caf\xC3\xA9", "\\ \xC3", "\n"}) JsonText::AppendBody(part, body);
  JsonText json;
  json.BeginArray();
  json.Raw(made.Written());
  json.StringOfBody(body);
  json.Raw(made.Written());
  json.EndArray();
  EXPECT_EQ(json.Written(), "[{\"k\":\"v\"},\"say \\\"caf\xC3\xA9\\\\ \xEF\xBF\xBD\\n\",{\"k\":\"v\"}]");
  made.Clear();
  made.String("x");
  EXPECT_EQ(made.Written(), "\"x\"");
}

}  // namespace
}  // namespace oskaran::outputs
