// Dumps that cannot be read: each one is an engine failure for its own
// report, in bounded time and memory, and the next report opens as usual.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/files/file_engine.h"
#include "engine/dump/dump_reader.h"
#include "engine/object.h"
#include "engine/operations.h"
#include "files.h"
#include "temp_dir.h"
#include "test_system.h"

namespace oskaran::dump {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using E = engine::ErrorKind;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer keeps freed memory in quarantine, so resident memory tells
// less; the bound still catches a dump read or parsed without limit.
constexpr long kMaxGrowthKiB = 512 * 1024;
#else
// Growth is compared in KiB, the unit of ru_maxrss on Linux, so this is 160 MiB.
constexpr long kMaxGrowthKiB = 160 * 1024;
#endif
constexpr double kMaxSeconds = 20;

// ru_maxrss is the high-water mark of the whole process and does not fall when memory is freed.
// The difference between two calls is therefore how far the peak moved: work that stays below an
// earlier peak counts as no growth.
long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Writes head, then piece repeated until about `bytes` bytes, then tail,
// without holding it in memory.
void WriteRepeated(const std::string& path, const std::string& head, const std::string& piece, std::size_t bytes,
                   const std::string& tail) {
  // trunc matters because one test may write the same path several times; the rest of a longer
  // earlier dump must not stay behind the new one.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << head;
  // The chunk grows by whole pieces to at least 1 MiB, so no piece is cut at a chunk border and a
  // large file takes few writes.
  std::string chunk;
  while (chunk.size() < (1u << 20)) chunk += piece;
  // The count starts with head but leaves tail out, so a caller that wants an exact file size
  // subtracts the length of tail from bytes itself.
  std::size_t written = head.size();
  while (written + chunk.size() <= bytes) {
    out << chunk;
    written += chunk.size();
  }
  // Single pieces fill what a whole chunk would overshoot. The loop stops at or just past bytes,
  // by less than one piece, so a piece of one byte gives the exact size.
  while (written < bytes) {
    out << piece;
    written += piece.size();
  }
  out << tail;
  // ASSERT_TRUE returns from the function it stands in, which is why this one must return void. A
  // failure here ends the helper, not the test that called it.
  ASSERT_TRUE(out.good());
}

// The formula is written with &gt; and expected back as ">", so a successful open also shows that
// references are decoded. It serves both as the content of a report file and as a dump beside one.
const char* const kGoodDump =
    "<Report><DataDefinition><RecordSelectionFormula>{Orders.Id} &gt; 0</RecordSelectionFormula>"
    "</DataDefinition></Report>";

// Each test gets a new directory and a new engine, while the calls within one test share both.
// ExpectFailureOf writes Bad.xml and hands over to ExpectFailure; tests that stream a large dump
// or need the message write Bad.xml themselves and call ExpectFailure directly. ExpectBound tries
// both sides of a limit.
class BadDumpTest : public ::testing::Test {
 protected:
  // The report Bad.rpt, whose dump Bad.xml the test writes, fails to open,
  // for a reason of one of the kinds given; the failure stays within time
  // and memory bounds and names the dump; the report Good.rpt opens
  // afterwards on the same engine. Gives the message.
  std::string ExpectFailure(const std::string& label, std::initializer_list<E> kinds) {
    SCOPED_TRACE(label);
    // The report file holds no XML of its own. What the failure says must come from the dump
    // beside it, which the check for "Bad.xml" in the message confirms.
    WriteFile(dir / "Bad.rpt", "placeholder");
    const long before = PeakResidentKiB();
    // steady_clock does not jump when the system time is set, so the measured duration holds.
    const auto start = std::chrono::steady_clock::now();
    std::string message;
    try {
      engine::OpenReport(app, dir / "Bad.rpt");
      // ADD_FAILURE does not leave the function: the remaining checks still run, and the one on
      // the message fails too because the message stays empty.
      ADD_FAILURE() << "the report opened";
    } catch (const engine::Error& e) {
      message = e.what();
      // Only the kind is compared here. Several faults share one kind, so a test that must tell
      // them apart also searches the message this function returns. An exception of another type
      // is not caught and fails the test through the framework.
      EXPECT_NE(std::find(kinds.begin(), kinds.end(), e.kind()), kinds.end())
          << engine::ErrorKindName(e.kind()) << ": " << message;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, kMaxSeconds);
    EXPECT_LT(PeakResidentKiB() - before, kMaxGrowthKiB) << "KiB";
    EXPECT_NE(message.find("Bad.xml"), std::string::npos) << message;

    // Good.rpt is opened through the same app after each failure, so state left behind by the
    // failed open would show here as a wrong formula or an error.
    WriteFile(dir / "Good.rpt", kGoodDump);
    EXPECT_EQ(engine::RecordSelectionFormula(engine::OpenReport(app, dir / "Good.rpt")), "{Orders.Id} > 0");
    return message;
  }
  // For dumps small enough to build as a string. The string exists before ExpectFailure takes its
  // memory baseline, so its own size is not counted as growth. The message is dropped; a test that
  // needs it calls ExpectFailure.
  void ExpectFailureOf(const std::string& label, const std::string& xml, std::initializer_list<E> kinds) {
    WriteFile(dir / "Bad.xml", xml);
    ExpectFailure(label, kinds);
  }
  // The dump(n) that reaches a bound exactly (n = fits) opens; one more
  // fails, for reason.
  void ExpectBound(const std::function<std::string(std::size_t)>& dump, std::size_t fits, const std::string& reason) {
    // The fitting dump is written as the report file itself, with no XML file beside it, so both
    // ways of supplying a dump are used.
    WriteFile(dir / "Fits.rpt", dump(fits));
    EXPECT_NO_THROW(engine::OpenReport(app, dir / "Fits.rpt")) << "at the bound, " << fits;
    WriteFile(dir / "Bad.xml", dump(fits + 1));
    // The kind is shared by the limits on size, depth, elements, subreports and work, so the
    // reason must also match to show that the intended limit was the one reached.
    const std::string message = ExpectFailure("one past the bound, " + std::to_string(fits + 1), {E::kBoundExceeded});
    EXPECT_NE(message.find(reason), std::string::npos) << message;
  }

  // The directory is declared before the engine, so it is destroyed after it, and the files
  // outlive the handle that may refer to them.
  TempDir dir;
  engine::Handle app = files::CreateFileApplication(testing::RealSystem(), {});
};

// One small fixture under bad_dumps/ per bad input, and what the failure
// says of it. A fixture is the dump beside the report Bad.rpt. (The bounds
// on size, element count and parsing memory need large inputs: the tests
// below build them.)
struct BadInput {
  const char* fixture;
  E kind;
  // A part of the message, not the whole. Rows that end in "(" leave open the detail that follows,
  // while rows with a byte position pin it exactly.
  const char* reason;
};

// The table and the directory are kept in step by the test below: a file without a row fails it.
// Byte positions count from 0 at the start of the file. To add a case, add the fixture and its row
// together.
const BadInput kBadInputs[] = {
    {"audit_without_end.xml", E::kBoundExceeded, "would go through more than 100000"},
    {"another_root.xml", E::kNotAReportFile, "has the root element <Rapport>"},
    {"attribute_twice.xml", E::kMalformed, "element <Area> holds an attribute twice"},
    {"bad_element_name.xml", E::kMalformed, "is not well-formed XML ("},
    {"bad_encoding_name.xml", E::kMalformed, "(a bad encoding name in the XML declaration)"},
    {"byte_order_mark_and_latin1.xml", E::kMalformed,
     "(a UTF-8 byte order mark, and the encoding \"ISO-8859-1\" declared)"},
    {"comment_only.xml", E::kMalformed, "holds no XML element"},
    {"compound_file.xml", E::kMalformed, "holds a NUL byte"},
    {"control_character.xml", E::kMalformed, "(the control character U+001B at byte 53)"},
    {"control_character_in_attribute.xml", E::kMalformed, "(the control character U+000C at byte 35)"},
    {"control_character_in_latin1.xml", E::kMalformed, "(the control character U+001B at byte 97)"},
    {"cut.xml", E::kTruncated, "is not well-formed XML ("},
    {"cut_utf8_sequence.xml", E::kMalformed, "is not well-formed UTF-8 (at byte 54)"},
    {"declaration_only.xml", E::kMalformed, "holds no XML element"},
    {"doctype_external_entity.xml", E::kUnknownHeader, "declares an entity in its DOCTYPE, which is not read"},
    {"doctype_internal_entity.xml", E::kUnknownHeader,
     "declares an entity in its DOCTYPE, which is not read (no DTD is: only the five predefined entities and "
     "character references are)"},
    {"empty.xml", E::kMalformed, "holds no XML element"},
    {"latin1_byte_in_utf8.xml", E::kMalformed, "is not well-formed UTF-8 (at byte 93)"},
    {"mismatched_end_tag.xml", E::kMalformed, "is not well-formed XML ("},
    {"more_subreports_than_the_bound.xml", E::kBoundExceeded, "holds more than 1024 subreports"},
    {"nested_one_level_too_deep.xml", E::kBoundExceeded, "elements nest deeper than 256 levels"},
    {"nul_byte.xml", E::kMalformed, "holds a NUL byte"},
    {"one_character_after_root.xml", E::kMalformed, "(text outside the root element)"},
    {"overlong_utf8.xml", E::kMalformed, "is not well-formed UTF-8 (at byte 54)"},
    {"raw_non_character.xml", E::kMalformed, "(the non-character U+FFFF at byte 48)"},
    {"raw_surrogate.xml", E::kMalformed, "(an encoded surrogate at byte 48)"},
    {"reference_past_unicode.xml", E::kMalformed, "(a reference to a character that XML does not allow at byte 48)"},
    {"reference_to_control.xml", E::kMalformed, "(a reference to a character that XML does not allow at byte 48)"},
    {"reference_to_non_character.xml", E::kMalformed,
     "(a reference to a character that XML does not allow at byte 48)"},
    {"reference_to_nul.xml", E::kMalformed, "(a reference to a character that XML does not allow at byte 54)"},
    {"reference_to_nul_in_attribute.xml", E::kMalformed,
     "(a reference to a character that XML does not allow at byte 35)"},
    {"reference_to_surrogate.xml", E::kMalformed, "(a reference to a character that XML does not allow at byte 48)"},
    {"reference_wrapping_to_nul.xml", E::kMalformed, "(a reference to a character that XML does not allow at byte 48)"},
    {"root_in_lower_case.xml", E::kNotAReportFile, "has the root element <report>"},
    {"root_inside_another.xml", E::kNotAReportFile, "has the root element <Root>"},
    {"root_with_prefix.xml", E::kNotAReportFile, "has the root element <cr:Report>"},
    {"text_after_root.xml", E::kMalformed, "(text outside the root element)"},
    {"text_before_root.xml", E::kMalformed, "(text outside the root element)"},
    {"two_roots.xml", E::kMalformed, "(more than one root element)"},
    {"unclosed_attribute.xml", E::kMalformed, "is not well-formed XML ("},
    {"utf16.xml", E::kMalformed, "holds a NUL byte"},
    {"unknown_encoding.xml", E::kUnknownHeader,
     "declares the encoding \"Shift_JIS\", which is not read (only UTF-8, ISO-8859-1 and windows-1252 are)"},
    {"white_space_only.xml", E::kMalformed, "holds no XML element"},
};

TEST_F(BadDumpTest, EveryFixtureFailsForItsReason) {
  const std::filesystem::path fixtures = std::filesystem::path(OSKARAN_TEST_DATA_DIR) / "engine" / "dump" / "bad_dumps";
  std::set<std::string> listed;
  for (const BadInput& input : kBadInputs) {
    listed.insert(input.fixture);
    // The fixture is copied under the fixed name Bad.xml because ExpectFailure looks for that name
    // in the message.
    WriteFile(dir / "Bad.xml", ReadFile(fixtures / input.fixture));
    const std::string message = ExpectFailure(input.fixture, {input.kind});
    EXPECT_NE(message.find(input.reason), std::string::npos) << input.fixture << ": " << message;
  }
  // The reverse check: a fixture added to the directory but not to the table would otherwise go
  // untested without notice.
  for (const auto& entry : std::filesystem::directory_iterator(fixtures))
    EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path() << " has no row";
}

TEST_F(BadDumpTest, NotWellFormed) {
  ExpectFailureOf("mismatched end tag", "<Report><Areas></Sections></Report>", {E::kMalformed});
  ExpectFailureOf("unclosed attribute", "<Report Name=\"x><Areas/></Report>", {E::kMalformed});
  ExpectFailureOf("text outside the root", "<Report/>trailing text", {E::kMalformed});
  ExpectFailureOf("one character after the root", "<Report/>x", {E::kMalformed});
  ExpectFailureOf("text before the root", "leading text<Report/>", {E::kMalformed});
  ExpectFailureOf("two roots", "<Report/><Report/>", {E::kMalformed});
  ExpectFailureOf("an attribute twice", "<Report><Areas><Area Name=\"a\" Name=\"b\"/></Areas></Report>",
                  {E::kMalformed});
  ExpectFailureOf("a bad name", "<Report><1Area/></Report>", {E::kMalformed});
  ExpectFailureOf("comment only", "<!-- <Report/> -->", {E::kMalformed});
}

TEST_F(BadDumpTest, ABadCharacterOrAttributeAnywhereInALongDump) {
  // The checks pass over long runs of ordinary bytes or many attributes in
  // one stride; what they look for must be found at every place.
  const std::string head = "<Report><DataDefinition><RecordSelectionFormula>";
  // The head is 48 bytes long, 8 + 16 + 24 for its three tags, and the filler lengths below are
  // counted from it.
  const std::string tail = "</RecordSelectionFormula></DataDefinition></Report>";
  const struct {
    const char* bad;
    const char* reason;
  } kinds[] = {{"\x1B", "(the control character U+001B at byte "},
               {"\xEF\xBF\xBE", "(the non-character U+FFFE at byte "},
               {"\xED\xA0\x80", "(an encoded surrogate at byte "},
               {"\xC3", "is not well-formed UTF-8 (at byte "}};
  // The last kind is a lead byte followed by an ordinary 'y' instead of a continuation byte, so
  // the position told is that of the lead byte.
  for (const auto& kind : kinds) {
    // The positions lie on both sides of multiples of 64 and on the byte before 4096, with 1000
    // inside a run. Each must be at least 48, the length of head, or the unsigned subtraction
    // below would wrap around.
    for (std::size_t at : {63u, 64u, 127u, 128u, 1000u, 4095u}) {
      // For position 63 the filler is 63 - 48 = 15 bytes, which puts the bad byte exactly there.
      // The 300 bytes after it keep it away from the end of the text, so a check that treats the
      // last bytes separately is not the one that finds it.
      const std::string xml = head + std::string(at - head.size(), 'x') + kind.bad + std::string(300, 'y') + tail;
      WriteFile(dir / "Bad.xml", xml);
      const std::string message = ExpectFailure(std::string(kind.reason) + std::to_string(at), {E::kMalformed});
      // The closing parenthesis is part of the search so that the whole number must match; without
      // it, position 100 would also be found in a message about 1000.
      EXPECT_NE(message.find(kind.reason + std::to_string(at) + ")"), std::string::npos) << message;
    }
  }
  // A sequence of several bytes across the end of a stride is one character.
  for (std::size_t at : {62u, 63u, 126u, 127u}) {
    // The euro sign takes three bytes. At 62 it covers bytes 62 to 64 and at 63 bytes 63 to 65, so
    // it crosses the border at 64 with two bytes before it in one case and one in the other; 126
    // and 127 do the same at 128.
    WriteFile(dir / "Euro.rpt", head + std::string(at - head.size(), 'x') + "\xE2\x82\xAC" + tail);
    EXPECT_NO_THROW(engine::OpenReport(app, dir / "Euro.rpt")) << "a euro sign at byte " << at;
  }
  // Names told apart by a digit at their end, and names of one length that
  // agree at their first, middle and last bytes and differ only between.
  const auto numbered = [](int i) { return "A" + std::to_string(i); };
  // Gives "AaammmZ" for 0, "AbammmZ" for 1 and "AabmmmZ" for 26. Names stay distinct while i is
  // below 26 * 26, far above the 40 used here. A comparison by length and a few sampled bytes
  // would take them for equal.
  const auto alike = [](int i) {
    return std::string{'A', static_cast<char>('a' + i % 26), static_cast<char>('a' + i / 26), 'm', 'm', 'm', 'Z'};
  };
  for (const auto& nameOf : {std::function<std::string(int)>(numbered), std::function<std::string(int)>(alike)}) {
    // Two is the smallest count with a repeat of a later name, and 31, 32 and 33 stand around a
    // power of two, where a switch of method for many attributes would show.
    for (int n : {2, 31, 32, 33, 40}) {
      std::string many;
      for (int i = 0; i < n; ++i) many += " " + nameOf(i) + "=\"v\"";
      SCOPED_TRACE(many);
      WriteFile(dir / "Many.rpt", "<Report><Areas><Area" + many + "/></Areas></Report>");
      EXPECT_NO_THROW(engine::OpenReport(app, dir / "Many.rpt")) << n << " distinct attributes";
      // The repeated name has another value, "w" instead of "v", so the pair must be recognised by
      // name alone. With n = 2 and the first naming, the element holds A0, A1 and A1 again.
      WriteFile(dir / "Bad.xml", "<Report><Areas><Area" + many + " " + nameOf(n - 1) + "=\"w\"/></Areas></Report>");
      const std::string message =
          ExpectFailure(std::to_string(n) + " attributes and the last one again", {E::kMalformed});
      EXPECT_NE(message.find("element <Area> holds an attribute twice"), std::string::npos) << message;
    }
  }
}

TEST_F(BadDumpTest, Empty) {
  ExpectFailureOf("empty", "", {E::kMalformed});
  ExpectFailureOf("white space only", " \n\t\r\n", {E::kMalformed});
  ExpectFailureOf("declaration only", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", {E::kMalformed});
}

TEST_F(BadDumpTest, CutInTheMiddle) {
  const std::string whole = ReadFile(std::string(OSKARAN_SOURCE_DIR) + "/examples/Unplaced.xml");
  // Guards the cuts below: with a very short example the eighths would fall in the first tag or
  // two and test little.
  ASSERT_GT(whole.size(), 1000u);
  // Seven cuts, from 1/8 to 7/8. The size is multiplied before it is divided, so rounding moves a
  // cut by less than one byte.
  for (std::size_t eighth = 1; eighth < 8; ++eighth)
    ExpectFailureOf("cut at " + std::to_string(eighth) + "/8", whole.substr(0, whole.size() * eighth / 8),
                    {E::kTruncated, E::kMalformed});  // malformed where the cut falls inside a tag
  // Everything from the last '>' on is dropped, so the text stops inside a tag. Here only
  // kMalformed is accepted, unlike the cuts above.
  ExpectFailureOf("last '>' missing", whole.substr(0, whole.rfind('>')), {E::kMalformed});
}

TEST_F(BadDumpTest, AnotherRootElement) {
  ExpectFailureOf("another name", "<Rapport><DataDefinition/></Rapport>", {E::kNotAReportFile});
  ExpectFailureOf("Report inside another root", "<Root><Report/></Root>", {E::kNotAReportFile});
  ExpectFailureOf("case counts", "<report/>", {E::kNotAReportFile});
  // The root is compared by its name as written: the prefix makes it another element, even with
  // its namespace declared.
  ExpectFailureOf("a prefix", "<cr:Report xmlns:cr=\"urn:x\"/>", {E::kNotAReportFile});
}

TEST_F(BadDumpTest, Binary) {
  // The fixed seed gives the same bytes on each run and platform, since the standard defines the
  // output of mt19937. A failure can thus be repeated.
  std::mt19937 random(1252);
  std::string bytes(1 << 16, '\0');
  // The cast keeps the low eight bits of each number, so every byte value can occur, NUL included.
  for (char& c : bytes) c = static_cast<char>(random());
  ExpectFailureOf("random bytes", bytes, {E::kMalformed});
  ExpectFailureOf("a compound file", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + bytes, {E::kMalformed});
  ExpectFailureOf("markup, then random bytes", "<Report>" + bytes, {E::kMalformed});
  // The lengths are given because a string built from a literal alone would stop at the first NUL.
  // Here they are 9 + 1 + 8 = 18 bytes; left out, the text would be a plain valid <Report/>.
  ExpectFailureOf("a NUL byte after the root", std::string("<Report/>\0<Other/>", 18), {E::kMalformed});
  ExpectFailureOf("a NUL byte in a text", std::string("<Report>a\0b</Report>", 20), {E::kMalformed});
  ExpectFailureOf("UTF-16", std::string("\xFF\xFE<\0R\0e\0p\0o\0r\0t\0/\0>\0", 20), {E::kMalformed});
}

TEST_F(BadDumpTest, DeeplyNested) {
  const std::size_t levels = 1000000;
  {
    // The inner block closes the stream, and so flushes it, before the report is opened. Writing
    // tag by tag also keeps the large text out of the memory that is measured.
    std::ofstream out(dir / "Bad.xml", std::ios::binary | std::ios::trunc);
    out << "<Report><ReportDefinition><Areas>";
    for (std::size_t i = 0; i < levels; ++i) out << "<Area>";
    for (std::size_t i = 0; i < levels; ++i) out << "</Area>";
    out << "</Areas></ReportDefinition></Report>";
  }
  // A reader that went one call deeper per element could exhaust the stack here, so the depth has
  // to be refused on the way down.
  ExpectFailure("a million levels", {E::kBoundExceeded});

  // The depth bound itself.
  auto nested = [](int depth) {
    // The root counts as level 1, so the loops start at 1 and add depth - 1 elements: nested(3) is
    // <Report><a><a></a></a></Report>.
    std::string xml = "<Report>";
    for (int i = 1; i < depth; ++i) xml += "<a>";
    for (int i = 1; i < depth; ++i) xml += "</a>";
    return xml + "</Report>";
  };
  // Only Deep.xml is written. The report opens by the name Deep.rpt although no such file exists.
  WriteFile(dir / "Deep.xml", nested(kMaxDepth));
  EXPECT_NO_THROW(engine::OpenReport(app, dir / "Deep.rpt"));
  ExpectFailureOf("one level too deep", nested(kMaxDepth + 1), {E::kBoundExceeded});
}

TEST_F(BadDumpTest, VeryLarge) {
  const std::size_t size = std::size_t{100} << 20;
  WriteRepeated(dir / "Bad.xml", "<Report><DataDefinition><RecordSelectionFormula>", "{Orders.Id} = 1 or ", size,
                "false</RecordSelectionFormula></DataDefinition></Report>");
  // The text is one well-formed formula, so nothing but its size can be the reason for the
  // failure.
  const std::string message = ExpectFailure("100 MB", {E::kBoundExceeded});
  EXPECT_NE(message.find("larger than"), std::string::npos) << message;  // refused before being read

  const std::string tail = "</Report>";
  // The size must come out exact. Head and blanks together make kMaxDumpBytes + 1 - 9 bytes, the
  // blank being a single byte, and the tail adds its 9.
  WriteRepeated(dir / "Bad.xml", "<Report>", " ", kMaxDumpBytes + 1 - tail.size(), tail);
  struct stat info {};
  // Checks the file itself before relying on it: a size off by one would make this a test of
  // another case.
  ASSERT_EQ(stat((dir / "Bad.xml").c_str(), &info), 0);
  ASSERT_EQ(static_cast<std::size_t>(info.st_size), kMaxDumpBytes + 1);
  ExpectFailure("one byte over the bound", {E::kBoundExceeded});
}

// Each five-byte piece yields two nodes, an element and a text, which is a lot of parsing memory
// for little input. The 64 bytes left free hold the overshoot of at most 4 and the 9 bytes of the
// tail, so the size limit is not what fails.
TEST_F(BadDumpTest, TooManyNodesToParse) {
  // Within the size bound, yet parsing it would take several times its size.
  WriteRepeated(dir / "Bad.xml", "<Report>", "<a/>x", kMaxDumpBytes - 64, "</Report>");
  const std::string message = ExpectFailure("small elements", {E::kBoundExceeded});
  // Tells this limit from those on file size and on element count, which have the same kind.
  EXPECT_NE(message.find("to parse"), std::string::npos) << message;
}

TEST_F(BadDumpTest, TooManyElements) {
  // Each element takes 4 bytes. The 8 bytes of the head count towards the total, so kMaxElements +
  // 8 elements are written, and the root makes one more: past the limit, with a small file.
  WriteRepeated(dir / "Bad.xml", "<Report>", "<a/>", 4 * (kMaxElements + 10), "</Report>");
  const std::string message = ExpectFailure("small elements", {E::kBoundExceeded});
  EXPECT_NE(message.find("elements"), std::string::npos) << message;
}

TEST_F(BadDumpTest, AnAuditThatWouldNeverEnd) {
  // Every subreport object of the main report opens its subreport and has it
  // checked again: 200 objects naming one subreport of 600 objects.
  std::string objects, subreportObjects;
  // The dump itself is small, about 800 objects. The work is the product, 200 * 600 = 120000
  // objects to go through, which is over the limit of 100000 that the audit_without_end.xml row
  // quotes.
  for (int i = 0; i < 600; ++i) objects += "<BoxObject/>";
  for (int i = 0; i < 200; ++i) subreportObjects += "<SubreportObject SubreportName=\"Big\"/>";
  const std::string sections = "<ReportDefinition><Areas><Area><Sections><Section><ReportObjects>";
  const std::string end = "</ReportObjects></Section></Sections></Area></Areas></ReportDefinition>";
  const std::string xml = "<Report><SubReports><Report Name=\"Big\">" + sections + objects + end +
                          "</Report></SubReports>" + sections + subreportObjects + end + "</Report>";
  WriteFile(dir / "Bad.xml", xml);
  const std::string message = ExpectFailure("a subreport opened 200 times", {E::kBoundExceeded});
  EXPECT_NE(message.find("would go through"), std::string::npos) << message;
}

TEST_F(BadDumpTest, ASubreportWhoseTextsWouldBeScannedWithoutEnd) {
  // Few items, but a subreport of 1 MiB of formula text checked once for
  // each of the objects that name it.
  const std::string formula(std::size_t{1} << 20, 'x');
  // The long text stands in the dump once, whatever the number of objects. The file grows only by
  // a short element for each, so the scanning limit is reached well ahead of any growth by the
  // text itself.
  const auto dump = [&](std::size_t objects) {
    std::string names;
    for (std::size_t i = 0; i < objects; ++i) names += "<SubreportObject SubreportName=\"Long\"/>";
    return "<Report><SubReports><Report Name=\"Long\"><DataDefinition><RecordSelectionFormula>" + formula +
           "</RecordSelectionFormula></DataDefinition></Report></SubReports><ReportDefinition><Areas><Area>"
           "<Sections><Section><ReportObjects>" +
           names + "</ReportObjects></Section></Sections></Area></Areas></ReportDefinition></Report>";
  };
  // The quotient is the largest number of scans that fits: that many times 1 MiB is within the
  // limit, and one more scan passes it, even if the division leaves a remainder.
  ExpectBound(dump, kMaxScannedTextBytes / formula.size(), "would scan");
}

TEST_F(BadDumpTest, TooManySubreports) {
  std::string subreports;
  // The condition is <=, so the loop makes kMaxSubreports + 1 subreports, one too many. The names
  // differ, so none can be taken for a repeat of another.
  for (std::size_t i = 0; i <= kMaxSubreports; ++i) subreports += "<Report Name=\"S" + std::to_string(i) + "\"/>";
  ExpectFailureOf("subreports", "<Report><SubReports>" + subreports + "</SubReports></Report>", {E::kBoundExceeded});
}

// The places below the root where the model takes something from, each
// read by its own path through the reader, and some it passes over: every
// element must be checked wherever it stands.
const char* const kPlaces[] = {
    "",
    "Database",
    "Database/Tables/Table",
    "Database/Tables/Table/Fields/Field",
    "Database/Tables/Table/Fields/Field/Below",
    "DataDefinition/RecordSelectionFormula",
    "DataDefinition/RecordSelectionFormula/Below",
    "DataDefinition/GroupSelectionFormula",
    "DataDefinition/FormulaFieldDefinitions/FormulaFieldDefinition",
    "DataDefinition/GroupNameFieldDefinitions/GroupNameFieldDefinition",
    "DataDefinition/RunningTotalFieldDefinitions/RunningTotalFieldDefinition/Below",
    "ReportDefinition/Areas/Area",
    "ReportDefinition/Areas/Area/AreaFormat/AreaConditionFormulas",
    "ReportDefinition/Areas/Area/AreaFormat/Other",
    "ReportDefinition/Areas/Area/Sections/Section",
    "ReportDefinition/Areas/Area/Sections/Section/SectionFormat/SectionAreaConditionFormulas/Below",
    "ReportDefinition/Areas/Area/Sections/Section/ReportObjects/FieldObject",
    "ReportDefinition/Areas/Area/Sections/Section/ReportObjects/TextObject/ObjectFormatConditionFormulas",
    "ReportDefinition/Areas/Area/Sections/Section/ReportObjects/TextObject/FontColorConditionFormulas",
    "ReportDefinition/Areas/Area/Sections/Section/ReportObjects/LineObject/Border/BorderConditionFormulas",
    "ReportDefinition/Areas/Area/Sections/Section/ReportObjects/LineObject/Font",
    "SubReportLinks/SubReportLink",
    "SubReports/Report",
    "SubReports/Report/SubReportLinks/SubReportLink",
    "SubReports/Report/ReportDefinition/Areas/Area/Sections/Section/ReportObjects/BoxObject",
    "SubReports/Report/SubReports/Report/Database",
    "Other/Thing",
};

// A dump whose root holds the elements of place, one inside the other;
// the last one holds attributes and, below it, `below` more levels.
std::string DumpWithPlace(const std::string& place, const std::string& attributes, int below) {
  // For "Database/Tables" with one attribute X and one level below, the result is
  // <Report><Database><Tables X="1"><a></a></Tables></Database></Report>. An empty place gives no
  // names, and the attributes then go to the root.
  std::vector<std::string> names;
  for (std::size_t start = 0; start < place.size();) {
    // For the last name find gives npos, and min turns that into the end of the text. The next
    // start is then past the end and stops the loop.
    const std::size_t slash = std::min(place.find('/', start), place.size());
    names.push_back(place.substr(start, slash - start));
    start = slash + 1;
  }
  std::string open = "<Report";
  std::string close = "</Report>";
  // Each start tag is left open until the next name closes it, so the attributes can be added to
  // the last one after the loop. End tags are put in front, which gives them the reverse order.
  for (const std::string& name : names) {
    open += "><" + name;
    close = "</" + name + ">" + close;
  }
  open += attributes + ">";
  for (int i = 0; i < below; ++i) open += "<a>";
  for (int i = 0; i < below; ++i) open += "</a>";
  return open + close;
}

TEST_F(BadDumpTest, EveryElementIsCheckedWhereverItStands) {
  for (const std::string place : kPlaces) {
    SCOPED_TRACE(place);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a place of a single name is
    // taken whole.
    const std::string last = place.empty() ? "Report" : place.substr(place.rfind('/') + 1);
    // The root, one level for each slash, and one for the last name: "Database/Tables/Table" gives
    // 1 + 2 + 1 = 4, and the empty place gives 1. With a limit of 256, the first has 252 levels
    // added below it.
    const int depth = 1 + static_cast<int>(std::count(place.begin(), place.end(), '/')) + (place.empty() ? 0 : 1);
    WriteFile(dir / "Fits.rpt", DumpWithPlace(place, " X=\"1\" Y=\"1\"", kMaxDepth - depth));
    EXPECT_NO_THROW(engine::OpenReport(app, dir / "Fits.rpt")) << "nesting " << kMaxDepth << " levels deep";

    // Y stands between the two X attributes, so comparing neighbours alone would not find the
    // repeat.
    WriteFile(dir / "Bad.xml", DumpWithPlace(place, " X=\"1\" Y=\"1\" X=\"2\"", 0));
    std::string message = ExpectFailure("an attribute twice", {E::kMalformed});
    EXPECT_NE(message.find("element <" + last + "> holds an attribute twice"), std::string::npos) << message;

    // One level more than in Fits.rpt, with no attributes, so depth is the only fault.
    WriteFile(dir / "Bad.xml", DumpWithPlace(place, "", kMaxDepth - depth + 1));
    message = ExpectFailure("one level too deep", {E::kBoundExceeded});
    EXPECT_NE(message.find("elements nest deeper than 256 levels"), std::string::npos) << message;
  }
}

TEST_F(BadDumpTest, EveryElementCountsOnceWhereverItStands) {
  // Elements in places that the model reads and in places it passes over,
  // up to the bound exactly, then one more.
  const auto dump = [](std::size_t elements) {
    // Each object adds four elements: LineObject, Border, BorderConditionFormulas and
    // ObjectFormatConditionFormulas.
    std::string objects;
    for (int i = 0; i < 1000; ++i)
      objects += "<LineObject><Border><BorderConditionFormulas/></Border><ObjectFormatConditionFormulas/></LineObject>";
    std::string xml = "<Report><ReportDefinition><Areas><Area><Sections><Section><ReportObjects>" + objects +
                      "</ReportObjects></Section></Sections></Area></Areas></ReportDefinition>"
                      "<Database><Tables><Table><Fields>";
    // The elements already written: the root, the 6 from ReportDefinition to ReportObjects, 1000
    // objects of 4, and the 4 from Database to Fields, 4011 in all. Update this sum with the
    // markup above, or the dump misses the limit it is meant to hit.
    const std::size_t taken = 1 + 6 + 4000 + 4;
    // Counting from taken up to elements makes the total exactly elements. Odd and even numbers
    // alternate between a Field and an unknown element, so both kinds count towards the limit.
    for (std::size_t i = taken; i < elements; ++i) xml += i % 2 ? "<Field Name=\"f\"/>" : "<Unread/>";
    return xml + "</Fields></Table></Tables></Database></Report>";
  };
  ExpectBound(dump, kMaxElements, "holds more than 250000 elements");
}

TEST_F(BadDumpTest, WhichFaultIsTold) {
  // A fault of the tree, wherever it stands, before a count of the model
  // past its bound.
  std::string subreports;
  for (std::size_t i = 0; i <= kMaxSubreports; ++i) subreports += "<Report Name=\"S" + std::to_string(i) + "\"/>";
  // The repeated attribute comes after all the subreports, so it is told first because of its sort
  // and not because of its place.
  WriteFile(dir / "Bad.xml", "<Report><SubReports>" + subreports + "</SubReports><Other X=\"1\" X=\"2\"/></Report>");
  std::string message = ExpectFailure("too many subreports, then an attribute twice", {E::kMalformed});
  EXPECT_NE(message.find("element <Other> holds an attribute twice"), std::string::npos) << message;

  // A NUL byte before any other fault of the characters, a written fault
  // before a reference to a character that XML does not allow.
  const struct {
    // A std::string, since the first row holds a NUL and is built with its length: 8 + 1 + 1 + 3 +
    // 1 + 1 + 9 = 24 bytes.
    std::string xml;
    const char* reason;
  } kCharacters[] = {
      {std::string("<Report>\x01 \xEF\xBF\xBF \0</Report>", 24), "holds a NUL byte"},
      {"<Report>&#1; \xEF\xBF\xBF \x01</Report>", "(the non-character U+FFFF at byte 13)"},
      {"<Report>&#1; \x02</Report>", "(the control character U+0002 at byte 13)"},
  };
  // In the second row the reference stands at byte 8 and the non-character at 8 + 4 + 1 = 13, yet
  // the latter is told. In the first row the NUL is the last of three faults and still wins.
  for (const auto& c : kCharacters) {
    WriteFile(dir / "Bad.xml", c.xml);
    message = ExpectFailure(c.reason, {E::kMalformed});
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
}

TEST_F(BadDumpTest, NotARegularFile) {
  std::filesystem::create_directory(dir / "Bad.xml");
  ExpectFailure("a directory", {E::kNotAReportFile});  // the dump beside cannot be read: Bad.rpt is no dump
  std::filesystem::remove(dir / "Bad.xml");
  // The directory had to be removed first, as mkfifo fails when the name is taken. The assertion
  // makes sure that a FIFO really stands there.
  ASSERT_EQ(mkfifo((dir / "Bad.xml").c_str(), 0600), 0);
  ExpectFailure("a FIFO that nobody writes", {E::kNotAReportFile});  // must not wait for a writer
  ASSERT_EQ(mkfifo((dir / "Fifo.rpt").c_str(), 0600), 0);
  // The roles are now exchanged: the report file is the FIFO and the dump beside it is good. The
  // open must succeed without waiting on the FIFO.
  WriteFile(dir / "Fifo.xml", kGoodDump);
  EXPECT_NO_THROW(engine::OpenReport(app, dir / "Fifo.rpt")) << "a FIFO as the report file is passed over";
}

TEST_F(BadDumpTest, ASubreportThatTheDumpDoesNotHoldFailsWhereItIsOpened) {
  WriteFile(dir / "Sub.xml", R"xml(<Report>
    <SubReports><Report Name="Present" /></SubReports>
    <ReportDefinition><Areas><Area Name="A"><Sections><Section Name="S"><ReportObjects>
      <SubreportObject Name="s1" SubreportName="Present" />
      <SubreportObject Name="s2" SubreportName="Absent" />
    </ReportObjects></Section></Sections></Area></Areas></ReportDefinition></Report>)xml");
  const engine::Handle report = engine::OpenReport(app, dir / "Sub.rpt");  // opening the report succeeds
  // Collections count from 1, so this takes the objects of the first and only section.
  const engine::Handle objects = engine::ReportObjects(engine::ItemI2(engine::Sections(report), 1));
  EXPECT_NO_THROW(engine::OpenSubreport(engine::ItemI2(objects, 1)));
  // The name of the absent subreport can still be read; only opening it fails. A caller can
  // therefore say which one is missing.
  EXPECT_EQ(engine::SubreportName(engine::ItemI2(objects, 2)), "Absent");
  try {
    engine::OpenSubreport(engine::ItemI2(objects, 2));
    ADD_FAILURE() << "opened";
  } catch (const engine::Error& e) {
    // A kind of its own sets this apart from a dump that cannot be read, and the report that holds
    // the object stays open.
    EXPECT_EQ(e.kind(), E::kMissingSubreport) << e.what();
  }
}

}  // namespace
}  // namespace oskaran::dump
