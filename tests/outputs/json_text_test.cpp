#include "outputs/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <string>

#include "outputs/baseline.h"
#include "outputs/sarif_findings.h"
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

// A name keeps its bytes: well-formed UTF-8 as it is, each other byte as
// the lone surrogate U+DC00+b, and back again from what a parser reads.
TEST(JsonText, NamesKeepEveryByte) {
  struct Case {
    std::string name, written;
  };
  const Case cases[] = {
      {"plain.rpt", "\"plain.rpt\""},
      {"\xC3\xA9t\xC3\xA9.rpt", "\"\xC3\xA9t\xC3\xA9.rpt\""},
      {"back\\slash.rpt", "\"back\\\\slash.rpt\""},
      {"bad\xFF\xFE.rpt", "\"bad\\udcff\\udcfe.rpt\""},
      {"bad\xFE\xFF.rpt", "\"bad\\udcfe\\udcff.rpt\""},
      {"cut\xC3", "\"cut\\udcc3\""},
      {"\xE2\x82" "A \"q\"", "\"\\udce2\\udc82A \\\"q\\\"\""},
      {"\xED\xB3\xBF\x80", "\"\\udced\\udcb3\\udcbf\\udc80\""},  // an encoded surrogate is bytes too
      {"\xC0\xAF\xC3\xA9\n", "\"\\udcc0\\udcaf\xC3\xA9\\n\""},
  };
  for (const Case& c : cases) {
    JsonText json;
    json.Name(c.name);
    EXPECT_EQ(json.Written(), c.written) << c.name;
    std::string body;
    JsonText::AppendNameBody(c.name, body);
    EXPECT_EQ("\"" + body + "\"", c.written) << c.name;
    // RapidJSON gives a lone low surrogate back in UTF-8's three bytes.
    rapidjson::Document parsed;
    parsed.Parse(c.written.data(), c.written.size());
    ASSERT_FALSE(parsed.HasParseError()) << c.name;
    EXPECT_EQ(JsonText::NameOfParsed({parsed.GetString(), parsed.GetStringLength()}), c.name);
  }
}

// Separators as '/', every other byte percent-encoded but the unreserved
// ones; ':' kept past the first segment and in a drive.
TEST(PathUri, EncodesEveryByteOfTheName) {
  struct Case {
    std::string path;
    char separator;
    std::string uri;
  };
  const Case cases[] = {
      {"reports/X.rpt", '/', "reports/X.rpt"},
      {"reports/back\\slash.rpt", '/', "reports/back%5Cslash.rpt"},
      {"reports\\sub\\X.rpt", '\\', "reports/sub/X.rpt"},
      {"reports/\xC3\xA9t\xC3\xA9.rpt", '/', "reports/%C3%A9t%C3%A9.rpt"},
      {"reports/Rapport \xC5\x91.rpt", '/', "reports/Rapport%20%C5%91.rpt"},
      {"reports/bad\xFF\xFE.rpt", '/', "reports/bad%FF%FE.rpt"},
      {"/srv/a:b.rpt", '/', "file:///srv/a:b.rpt"},
      {"a:b/c.rpt", '/', "a%3Ab/c.rpt"},
      {"\\srv\\X.rpt", '/', "%5Csrv%5CX.rpt"},
      {"C:\\R\\X.rpt", '\\', "file:///C:/R/X.rpt"},
      {"C:\\R\\X.rpt", '/', "C%3A%5CR%5CX.rpt"},
      {"\\\\server\\share\\X.rpt", '\\', "file:////server/share/X.rpt"},
  };
  for (const Case& c : cases) EXPECT_EQ(PathUri(c.path, c.separator), c.uri) << c.path;
}

}  // namespace
}  // namespace oskaran::outputs
