// From report definition dumps to the report model and the engine objects.
#include "engine/dump/dump_reader.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>

#include "engine/files/file_engine.h"
#include "engine/object.h"
#include "engine/operations.h"
#include "expect_error.h"
#include "files.h"
#include "in_process_run.h"
#include "platform/platform.h"
#include "platform/cp1252.h"
#include "run/run_driver.h"
#include "temp_dir.h"
#include "memory_system.h"
#include "test_system.h"

namespace oskaran::dump {
namespace {

using testing::TempDir;
using E = engine::ErrorKind;
using testing::WriteFile;

// A dump whose main Report element holds body.
std::string Dump(const std::string& body) {
  // The declaration names utf-8, so body has to be UTF-8; a test of another encoding must write
  // its own document. The Name is empty, so the report read from this dump is named "". Body
  // starts after two lines of fixed ASCII, and byte positions expected in a refusal have to count
  // those in.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Report Name=\"\" FileName=\"X.rpt\">\n" + body + "\n</Report>\n";
}

// A dump whose only section holds objects (and whose main report holds more).
std::string DumpWithObjects(const std::string& objects, const std::string& more = "") {
  // The text of more goes before ReportDefinition, so a Database passed here stands ahead of the
  // objects that refer to it. The single area and single section let tests reach the objects at
  // index 0 of each in the model, or at index 1 through the engine.
  return Dump(more + R"xml(
  <ReportDefinition><Areas><Area Kind="Detail" Name="DetailArea1"><Sections>
    <Section Kind="Detail" Name="DetailSection1"><ReportObjects>)xml" +
              objects + R"xml(</ReportObjects></Section>
  </Sections></Area></Areas></ReportDefinition>)xml");
}

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and sees
// no X.rpt or X.xml of another.
class DumpReaderTest : public ::testing::Test {
 protected:
  // Writes X.xml (and a placeholder X.rpt) and loads X.rpt.
  std::shared_ptr<const model::Report> Load(const std::string& xml) {
    // The placeholder is neither XML nor a Report, so the reader has to go on to X.xml. A second
    // Load in the same test writes over both files.
    WriteFile(dir / "X.rpt", "not a dump");
    WriteFile(dir / "X.xml", xml);
    // The path given is the report's, not the dump's: each test that uses Load also goes through
    // the fallback from one to the other.
    return LoadReportDump(testing::RealSystem(), dir / "X.rpt");
  }
  // The reference points into the report that r owns, so it is good only while a shared pointer to
  // that report lives. The at() calls throw on an empty collection, which fails the test instead
  // of reading out of range.
  const model::ReportObject& OnlyObject(const std::shared_ptr<const model::Report>& r) {
    return r->areas.at(0).sections.at(0).objects.at(0);
  }

  // A protected member, because the tests name files in it directly and the engine fixture derived
  // from this class writes its dumps there as well.
  TempDir dir;
};

// --- Finding the dump ------------------------------------------------------

TEST(DumpPathBeside, ReplacesTheLastExtensionOfTheFileName) {
  // The plain case: the folder stays and only the extension changes.
  EXPECT_EQ(DumpPathBeside("dir/X.rpt"), "dir/X.xml");
  EXPECT_EQ(DumpPathBeside("X.rpt"), "X.xml");
  // Only what follows the last dot goes, so "X.old.rpt" keeps ".old".
  EXPECT_EQ(DumpPathBeside("dir/X.old.rpt"), "dir/X.old.xml");
  // A dot in a folder name is no extension: the search for it must stop at the last slash, or
  // "a.b/X" would turn into "a.xml".
  EXPECT_EQ(DumpPathBeside("a.b/X"), "a.b/X.xml");
  EXPECT_EQ(DumpPathBeside("dir/X"), "dir/X.xml");
  // A trailing dot counts as an empty extension and is replaced, so the result has one dot and not
  // two.
  EXPECT_EQ(DumpPathBeside("dir/X."), "dir/X.xml");
  // A name that is all extension becomes ".xml". std::filesystem::path::replace_extension would
  // differ here: it takes ".rpt" as a stem and would give ".rpt.xml".
  EXPECT_EQ(DumpPathBeside("dir/.rpt"), "dir/.xml");
  // A dump's own path maps to itself, so naming the dump directly leads to no second file.
  EXPECT_EQ(DumpPathBeside("dir/X.xml"), "dir/X.xml");
}

TEST_F(DumpReaderTest, AReportFileThatIsItselfADumpIsRead) {
  // The two files hold different formulas, so the text that comes back tells which one was read.
  // The report file itself has to win.
  WriteFile(dir / "X.rpt",
            Dump("<DataDefinition><RecordSelectionFormula>{A.here}</RecordSelectionFormula></DataDefinition>"));
  WriteFile(dir / "X.xml",
            Dump("<DataDefinition><RecordSelectionFormula>{A.beside}</RecordSelectionFormula></DataDefinition>"));
  EXPECT_EQ(LoadReportDump(testing::RealSystem(), dir / "X.rpt")->recordSelectionFormula, "{A.here}");
}

TEST_F(DumpReaderTest, OtherwiseTheDumpBesideItIsRead) {
  const std::string beside =
      Dump("<DataDefinition><RecordSelectionFormula>{A.beside}</RecordSelectionFormula></DataDefinition>");
  // The dump is written once and stays through the whole test; only what stands at X.rpt changes,
  // from contents that are no dump to no file and then to a directory.
  WriteFile(dir / "X.xml", beside);
  // Ways for X.rpt to be no dump: bytes that are not XML, an empty file, well-formed XML with
  // another root, a Report root whose tags do not match, and a byte order mark before a Report
  // that is never closed. The last two show that a root of the right name is not enough to be
  // taken as the dump.
  for (const std::string& rpt :
       {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 binary report file"), std::string(), std::string("<Other/>"),
        std::string("<Report><unclosed></Report>"), std::string("\xEF\xBB\xBF  \n<Report>")}) {
    WriteFile(dir / "X.rpt", rpt);
    EXPECT_EQ(LoadReportDump(testing::RealSystem(), dir / "X.rpt")->recordSelectionFormula, "{A.beside}") << rpt;
  }
  // The file has to go before the directory is made, since create_directory cannot make a folder
  // where a regular file of that name stands.
  std::filesystem::remove(dir / "X.rpt");
  EXPECT_EQ(LoadReportDump(testing::RealSystem(), dir / "X.rpt")->recordSelectionFormula, "{A.beside}") << "no report file at all";
  std::filesystem::create_directory(dir / "X.rpt");
  EXPECT_EQ(LoadReportDump(testing::RealSystem(), dir / "X.rpt")->recordSelectionFormula, "{A.beside}") << "a directory named X.rpt";
}

// The reader takes its bytes from the system: each file is opened once,
// a placeholder report file too, and what the system says of a file that
// does not open is the reason given.
TEST(DumpFiles, EachFileIsOpenedOnceThroughTheSystemWhichSaysWhyOneIsNot) {
  const std::string dump =
      Dump("<DataDefinition><RecordSelectionFormula>{A.beside}</RecordSelectionFormula></DataDefinition>");
  {
    // Each block makes a new MemorySystem, so its counts of openings start at zero and a refusal
    // set for one case does not reach the next.
    testing::MemorySystem tree;
    tree.AddFile("r/X.rpt", "a placeholder");
    tree.AddFile("r/X.xml", dump);
    EXPECT_EQ(files::LoadReport(tree, "r/X.rpt")->recordSelectionFormula, "{A.beside}");
    // One opening means that the bytes looked at to decide whether X.rpt is a dump are not fetched
    // again by a second opening.
    EXPECT_EQ(tree.Openings("r/X.rpt"), 1);
    EXPECT_EQ(tree.Openings("r/X.xml"), 1);
  }
  // Pairs the failure the system reports with the words expected at the end of the message. For
  // the first two the system's own text stands in parentheses; kNotAFile has its own wording
  // without them.
  struct Case {
    platform::FileError why;
    std::string told;
  };
  for (const Case& c :
       std::vector<Case>{{{platform::PathFailure::kAccessDenied, "Permission denied"}, "cannot be opened (Permission denied)"},
                         {{platform::PathFailure::kPathTooLong, "File name too long"}, "cannot be opened (File name too long)"},
                         {{platform::PathFailure::kNotAFile, "not a regular file"}, "is not a regular file"}}) {
    SCOPED_TRACE(c.told);
    testing::MemorySystem tree;
    tree.AddFile("r/X.rpt", "a placeholder");
    tree.AddFile("r/X.xml", dump);
    // Only the dump is refused. X.rpt still opens, so the message has two halves: what was wrong
    // with the contents of the report file, then why the file beside it gave nothing.
    tree.FailOpening("r/X.xml", c.why);
    // A failure to open the dump is reported as kNotAReportFile here because the report file
    // exists and was read. When neither file exists the kind is kIo, as the engine tests further
    // down expect.
    EXPECT_TRUE(testing::FailsWith([&] { files::LoadReport(tree, "r/X.rpt"); }, E::kNotAReportFile,
                                   "no report dump for r/X.rpt: the file is not an XML document, and r/X.xml " + c.told));
  }
}

TEST_F(DumpReaderTest, TheDumpItselfCanBeNamed) {
  // No X.rpt is written, so the formula can only come from the path that was named.
  WriteFile(dir / "X.xml",
            Dump("<DataDefinition><GroupSelectionFormula>{A.b}</GroupSelectionFormula></DataDefinition>"));
  EXPECT_EQ(LoadReportDump(testing::RealSystem(), dir / "X.xml")->groupSelectionFormula, "{A.b}");
}

TEST_F(DumpReaderTest, NoDumpIsAnEngineFailureNamingTheFile) {
  WriteFile(dir / "X.rpt", "not a dump");
  try {
    LoadReportDump(testing::RealSystem(), dir / "X.rpt");
    // FAIL() records the failure and returns from the test. It is reached only if the load throws
    // nothing; an exception of a type other than engine::Error leaves the try block and fails the
    // test by itself.
    FAIL() << "no failure";
  } catch (const engine::Error& e) {
    // The message has to hold the full path of the dump that was looked for, since the caller
    // named only X.rpt and would otherwise not learn where a dump was expected.
    EXPECT_NE(std::string(e.what()).find(dir / "X.xml"), std::string::npos) << e.what();
  }
}

// --- Texts -----------------------------------------------------------------

TEST_F(DumpReaderTest, TextsAreDecodedAndKeptInUtf8) {
  // Mixes the ways a character can be written: literally, by a predefined entity, by a hexadecimal
  // or decimal reference, and inside CDATA. All must end up as the same UTF-8, in attributes as in
  // element text.
  auto r = Load(Dump(R"xml(
  <DataDefinition>
    <RecordSelectionFormula>{Commandes.Numéro} &gt; 0 &amp;&amp; "&#x20AC;" &lt;&gt; "&#8594;"</RecordSelectionFormula>
    <GroupSelectionFormula><![CDATA[{A.b} < 1]]> and {C.d}</GroupSelectionFormula>
    <FormulaFieldDefinitions>
      <FormulaFieldDefinition FormulaName="{@Prix “TTC”}" Kind="FormulaField" Name="Prix “TTC” Łódź">line 1&#13;&#10;line 2
line 3</FormulaFieldDefinition>
    </FormulaFieldDefinitions>
  </DataDefinition>)xml"));
  // Here &#x20AC; becomes E2 82 AC and the decimal &#8594;, which is U+2192, becomes E2 86 92.
  EXPECT_EQ(r->recordSelectionFormula, "{Commandes.Num\xC3\xA9ro} > 0 && \"\xE2\x82\xAC\" <> \"\xE2\x86\x92\"");
  // The CDATA section and the text after it form one value, with nothing put between them.
  EXPECT_EQ(r->groupSelectionFormula, "{A.b} < 1 and {C.d}");
  ASSERT_EQ(r->formulaFields.size(), 1u);
  // The literal is split before the d because a hexadecimal escape takes as many hexadecimal
  // digits as follow: "\xB3d" would be read as one escape too large for a char.
  EXPECT_EQ(r->formulaFields[0].name, "Prix \xE2\x80\x9CTTC\xE2\x80\x9D \xC5\x81\xC3\xB3" "d\xC5\xBA");
  // A carriage return written as a reference is kept, so the first break is CR LF, while the break
  // typed in the dump is a plain LF.
  EXPECT_EQ(r->formulaFields[0].text, "line 1\r\nline 2\nline 3");
}

// A dump is read in the encoding that its XML declaration names, into the
// same UTF-8 texts; a dump without a declaration, or whose declaration
// names none, is UTF-8.
TEST_F(DumpReaderTest, TextsAreDecodedAsTheDeclarationSays) {
  // The quoted characters are U+00EF, U+00BF and U+00BE. In ISO-8859-1 they are the bytes EF BF
  // BE, which read as UTF-8 would be U+FFFE, a character XML forbids. The single-byte rows
  // therefore pass only if the check for forbidden characters knows the encoding.
  const std::string utf8Body =
      "<DataDefinition><RecordSelectionFormula>{A.NUM\xC3\x89RO} = \"\xC3\xAF\xC2\xBF\xC2\xBE\"</RecordSelectionFormula>"
      "<FormulaFieldDefinitions><FormulaFieldDefinition FormulaName=\"{@D\xC3\xA9lai}\" Name=\"D\xC3\xA9lai\">"
      "{A.b}</FormulaFieldDefinition></FormulaFieldDefinitions></DataDefinition>";
  const std::string latin1Body =
      "<DataDefinition><RecordSelectionFormula>{A.NUM\xC9RO} = \"\xEF\xBF\xBE\"</RecordSelectionFormula>"
      "<FormulaFieldDefinitions><FormulaFieldDefinition FormulaName=\"{@D\xE9lai}\" Name=\"D\xE9lai\">"
      "{A.b}</FormulaFieldDefinition></FormulaFieldDefinitions></DataDefinition>";
  // The rows vary how the declaration is written as well as what it names: letter case, single
  // quotes, blanks around the equals sign, a byte order mark in front, and white space before the
  // declaration itself.
  const struct {
    const char* label;
    std::string declaration;
    const std::string& body;
  } kCases[] = {
      {"UTF-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?>", utf8Body},
      {"no declaration", "", utf8Body},
      {"no encoding declared", "<?xml version=\"1.0\"?>", utf8Body},
      {"UTF-8 after a byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>", utf8Body},
      {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", latin1Body},
      {"latin1 in single quotes", "<?xml version='1.0' encoding = 'latin1' standalone='yes'?>", latin1Body},
      {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>", latin1Body},
      {"CP1252", "\n <?xml version=\"1.0\"\n  encoding=\"CP1252\"?>", latin1Body},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // Dump() is not used, because its fixed utf-8 declaration would stand in the way of the one
    // under test. With an empty declaration the file starts with the line break.
    auto r = Load(c.declaration + "\n<Report Name=\"\">" + c.body + "</Report>\n");
    // The same expected bytes serve each row: whatever the encoding of the file, the model holds
    // UTF-8.
    EXPECT_EQ(r->recordSelectionFormula, "{A.NUM\xC3\x89RO} = \"\xC3\xAF\xC2\xBF\xC2\xBE\"");
    ASSERT_EQ(r->formulaFields.size(), 1u);
    EXPECT_EQ(r->formulaFields[0].name, "D\xC3\xA9lai");
  }
  // Windows-1252's own characters at 0x80 to 0x9F; ISO-8859-1 holds C1
  // controls there.
  const std::string high = "<Report><DataDefinition><RecordSelectionFormula>\x80 \x93x\x94 \x8D"
                           "</RecordSelectionFormula></DataDefinition></Report>";
  // In windows-1252 the byte 80 is U+20AC, and 93 and 94 are the curly quotes U+201C and U+201D.
  // 8D has no character of its own there and comes out as the control U+008D, in UTF-8 C2 8D,
  // instead of being refused.
  EXPECT_EQ(Load("<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + high)->recordSelectionFormula,
            "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D \xC2\x8D");
  // In ISO-8859-1 each byte is the code point of the same number, so 80 becomes U+0080, in UTF-8
  // C2 80, and 93 becomes C2 93.
  EXPECT_EQ(Load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + high)->recordSelectionFormula,
            "\xC2\x80 \xC2\x93x\xC2\x94 \xC2\x8D");
}

// text (UTF-8) in ISO-8859-1 or windows-1252, as its declaration then
// says: a character the encoding lacks as a character reference.
std::string Reencode(const std::string& text, bool latin1) {
  std::string out;
  // The loop has no step of its own: i moves by the length of the character just handled. The text
  // has to be well-formed UTF-8, as a stray continuation byte would be taken for the lead of a
  // two-byte sequence.
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string one = text.substr(i, length);
    // The mask keeps the payload bits of the lead byte: 1F for two bytes, 0F for three, 07 for
    // four. For C5 81 the lead gives 5, and the loop below makes it 5 * 64 + 1 = 321, which is
    // U+0141.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(one[k]) & 0x3F);
    const std::string narrow = platform::Utf8ToCp1252(one);
    // ASCII has to be settled first: the conversion's "?" is read below as "no such character",
    // and a real question mark would otherwise become a reference.
    if (length == 1)
      out += one;
    else if (latin1 ? c < 0x100 : narrow != "?")
      out += latin1 ? std::string(1, static_cast<char>(c)) : narrow;
    else
      out += "&#" + std::to_string(static_cast<std::uint32_t>(c)) + ";";
    i += length;
  }
  // The declaration is changed after the conversion, which leaves its ASCII text as it was. Only
  // the first occurrence in exactly this spelling is replaced; a text without one keeps its
  // characters' new form and gets no declaration.
  const std::string utf8 = "encoding=\"utf-8\"", other = latin1 ? "encoding=\"ISO-8859-1\"" : "encoding=\"windows-1252\"";
  if (const std::size_t at = out.find(utf8); at != std::string::npos) out.replace(at, utf8.size(), other);
  return out;
}

// In a whole run, the example dumps written in ISO-8859-1 and in
// windows-1252 give the run log of their UTF-8 originals; a dump in an
// encoding that is not read, or not well-formed UTF-8, is one processing
// error, its reason on standard error.
TEST(DumpEncodingRun, EachDeclaredEncodingGivesTheSameRunLog) {
  const std::filesystem::path examples = std::filesystem::path(OSKARAN_SOURCE_DIR) / "examples";
  // Each name is written to all three folders, so a run sees the same file names whichever folder
  // it reads, and the logs can differ only through the contents.
  const char* const kDumps[] = {"Clean.rpt", "MissingSubreport.rpt", "MissingSubreport.xml", "TwoSubreports.rpt",
                                "TwoSubreports.xml", "Unplaced.rpt", "Unplaced.xml"};
  TempDir utf8, latin1, windows, work;
  for (const char* name : kDumps) {
    const std::string text = testing::ReadFile(examples / name);
    // The originals are copied too, so that their run works on the same set of files as the other
    // two and not on whatever else the examples folder holds.
    WriteFile(utf8 / name, text);
    WriteFile(latin1 / name, Reencode(text, true));
    WriteFile(windows / name, Reencode(text, false));
  }
  // These two checks guard the comparison below: if the conversion had changed nothing, equal logs
  // would prove nothing. One looks for the new declaration, the other for a character windows-1252
  // lacks written as a reference.
  ASSERT_NE(testing::ReadFile(latin1 / "Unplaced.xml").find("encoding=\"ISO-8859-1\""), std::string::npos);
  ASSERT_NE(testing::ReadFile(windows / "TwoSubreports.xml").find("&#321;"), std::string::npos);  // Ł
  // The log of the UTF-8 run is the reference for the other two; all runs share one work folder.
  const std::string expected = testing::RunInProcess(utf8.path(), work.path()).log;
  // The log holds é as the single byte E9, not as the UTF-8 pair C3 A9. Finding it also shows that
  // the log really contains accented text for the encodings to get wrong.
  EXPECT_NE(expected.find("\"COMMANDES.NUM\xE9RO\" non plac\xE9"), std::string::npos) << expected;
  EXPECT_EQ(testing::RunInProcess(latin1.path(), work.path()).log, expected);
  EXPECT_EQ(testing::RunInProcess(windows.path(), work.path()).log, expected);

  TempDir bad;
  // Apart from its encoding this dump is sound, so the declared name alone has to cause the
  // refusal.
  WriteFile(bad / "A_ShiftJis.rpt", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<Report/>\n");
  // Without a declaration the file is taken as UTF-8. There C9 opens a two-byte sequence, and the
  // R after it cannot continue one.
  WriteFile(bad / "B_IllFormed.rpt", "<Report><DataDefinition><RecordSelectionFormula>{A.NUM\xC9RO}"
                                     "</RecordSelectionFormula></DataDefinition></Report>\n");
  const testing::InProcessRun run = testing::RunInProcess(bad.path(), work.path());
  for (const char* file : {"A_ShiftJis.rpt", "B_IllFormed.rpt"})
    EXPECT_NE(run.log.find(std::string("- ") + file + "\n[SERROR] {processing report}\n"), std::string::npos)
        << run.log;
  EXPECT_NE(run.errors.find("the file declares the encoding \"Shift_JIS\", which is not read"), std::string::npos)
      << run.errors;
  // Positions count from zero: the tags take 8 + 16 + 24 = 48 bytes and "{A.NUM" takes 6, so the
  // bad byte is at 54.
  EXPECT_NE(run.errors.find("the file is not well-formed UTF-8 (at byte 54)"), std::string::npos) << run.errors;
}

TEST_F(DumpReaderTest, CharactersThatXmlAllowsAreRead) {
  // Forbidden references count only where they would be decoded: not in a
  // comment, a CDATA section or a processing instruction. What is no
  // reference stays as written.
  auto r = Load(Dump(R"xml(
  <!-- &#0; -->
  <?note &#1;?>
  <DataDefinition>
    <RecordSelectionFormula>a&#9;b&#10;c&#13;d&#x20;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;<![CDATA[&#0;]]>&#;&#x;&#12a;</RecordSelectionFormula>
    <GroupSelectionFormula>{A.b} &#x7F;&#x85;</GroupSelectionFormula>
  </DataDefinition>)xml"));
  // The references sit at the edges of what XML allows: U+D7FF and U+E000 on either side of the
  // surrogates, U+FFFD just below the two forbidden values, and U+10000 and U+10FFFF as the first
  // and last beyond 16 bits. "&#;" and "&#x;" have no digits and "&#12a;" has a wrong one, so they
  // stay as text.
  EXPECT_EQ(r->recordSelectionFormula,
            "a\tb\nc\rd \xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF&#0;&#;&#x;&#12a;");
  // U+007F and U+0085 are control characters that XML 1.0 still allows, so the check must not
  // refuse controls as a whole.
  EXPECT_EQ(r->groupSelectionFormula, "{A.b} \x7F\xC2\x85");
}

TEST_F(DumpReaderTest, ADoctypeWithoutEntitiesIsSkippedAndNothingIsResolved) {
  // "<!ENTITY" in a comment, a literal or a processing instruction declares
  // nothing.
  auto r = Load(R"xml(<?xml version="1.0"?>
<!DOCTYPE Report SYSTEM "http://example.invalid/<!ENTITY.dtd" [
  <!-- no <!ENTITY here -->
  <?note <!ENTITY?>
  <!ELEMENT Report ANY>
  <!ATTLIST Report Name CDATA '<!ENTITY'>
]>
<Report><DataDefinition><RecordSelectionFormula>&secret;&word;&amp;</RecordSelectionFormula></DataDefinition></Report>)xml");
  // A name that is not predefined is neither looked up nor refused: its reference stays in the
  // text letter for letter, while the predefined &amp; beside it is decoded.
  EXPECT_EQ(r->recordSelectionFormula, "&secret;&word;&");
}

TEST_F(DumpReaderTest, ADumpMayEndRightAfterItsRootElement) {
  // The last byte of the file is the ">" of the end tag. A reader that needs one more byte to
  // finish the element would fail here.
  auto r =
      Load("<Report><DataDefinition><RecordSelectionFormula>{A.b}</RecordSelectionFormula></DataDefinition></Report>");
  EXPECT_EQ(r->recordSelectionFormula, "{A.b}");
  // The shortest form: a byte order mark and a root that closes itself, with no declaration and no
  // content.
  r = Load("\xEF\xBB\xBF<Report/>");
  EXPECT_TRUE(r->areas.empty());
}

TEST_F(DumpReaderTest, WhatTheDumpDoesNotHoldIsEmpty) {
  // An element that is absent is no error: texts come back empty and collections hold nothing, so
  // callers need no separate test for presence.
  auto r = Load(Dump(""));
  EXPECT_EQ(r->name, "");
  EXPECT_EQ(r->recordSelectionFormula, "");
  EXPECT_EQ(r->groupSelectionFormula, "");
  EXPECT_TRUE(r->formulaFields.empty());
  EXPECT_TRUE(r->groupNameFields.empty());
  EXPECT_TRUE(r->runningTotals.empty());
  EXPECT_TRUE(r->areas.empty());
  EXPECT_TRUE(r->subreports.empty());
}

TEST_F(DumpReaderTest, ASingleTextTakesTheFirstMatch) {
  // The repeats come at two levels, within one DataDefinition and across two of them. The first in
  // document order wins at both, and the texts are never joined.
  auto r = Load(Dump(R"xml(
  <DataDefinition><RecordSelectionFormula>first</RecordSelectionFormula><RecordSelectionFormula>second</RecordSelectionFormula></DataDefinition>
  <DataDefinition><RecordSelectionFormula>third</RecordSelectionFormula></DataDefinition>)xml"));
  EXPECT_EQ(r->recordSelectionFormula, "first");
}

TEST_F(DumpReaderTest, AnElementsTextIsItsOwnTextOnly) {
  // The comment splits the text into pieces that are joined again, whereas the content of the
  // child element is dropped and not merged in.
  auto r = Load(Dump(R"xml(
  <DataDefinition><RecordSelectionFormula>a<!-- note -->b<x>not this</x>c</RecordSelectionFormula></DataDefinition>)xml"));
  EXPECT_EQ(r->recordSelectionFormula, "abc");
}

// --- Data definition -------------------------------------------------------

TEST_F(DumpReaderTest, FormulaGroupNameAndRunningTotalFields) {
  // The group name rows differ mainly in @Kind: given, absent, empty, naming another kind, and
  // naming none. Each of them has to become an entry of its own.
  auto r = Load(Dump(R"xml(
  <DataDefinition>
    <FormulaFieldDefinitions>
      <FormulaFieldDefinition FormulaName="{@One}" Kind="FormulaField" Name="One">{T.a}</FormulaFieldDefinition>
      <FormulaFieldDefinition FormulaName="{@Two}" Kind="FormulaField" Name="Two" />
    </FormulaFieldDefinitions>
    <GroupNameFieldDefinitions>
      <GroupNameFieldDefinition FormulaName="GroupName ({T.g})" GroupNameFieldName="Group #1" Kind="GroupNameField" Name="GN1" />
      <GroupNameFieldDefinition FormulaName="f2" GroupNameFieldName="l2" Name="GN2" />
      <GroupNameFieldDefinition FormulaName="f3" GroupNameFieldName="l3" Kind="" Name="GN3" />
      <GroupNameFieldDefinition FormulaName="f4" GroupNameFieldName="l4" Kind="FormulaField" Name="GN4" />
      <GroupNameFieldDefinition FormulaName="f5" GroupNameFieldName="l5" Kind="Nonsense" Name="GN5" />
    </GroupNameFieldDefinitions>
    <RunningTotalFieldDefinitions>
      <RunningTotalFieldDefinition FormulaName="{#Sum}" Kind="RunningTotalField" Name="Sum" SummarizedField="{T.s}" SecondarySummarizedField="{T.t}" />
      <RunningTotalFieldDefinition FormulaName="{#Count}" Kind="RunningTotalField" Name="Count" SummarizedField="{T.c}" />
    </RunningTotalFieldDefinitions>
  </DataDefinition>)xml"));
  // The counts are asserted before the entries are indexed, so a short result stops the test
  // instead of reading past the end of the vector.
  ASSERT_EQ(r->formulaFields.size(), 2u);
  EXPECT_EQ(r->formulaFields[0].name, "One");
  EXPECT_EQ(r->formulaFields[0].text, "{T.a}");
  EXPECT_EQ(r->formulaFields[1].name, "Two");
  // A definition that closes itself still makes an entry, with an empty text.
  EXPECT_EQ(r->formulaFields[1].text, "");

  ASSERT_EQ(r->groupNameFields.size(), 5u);
  // Kinds are compared as integers to pin the numeric codes and not just the enumerators. An
  // absent or empty @Kind means 5, the kind of a group name field, while a text that names no kind
  // gives 0.
  EXPECT_EQ(static_cast<int>(r->groupNameFields[0].kind), 5);
  EXPECT_EQ(r->groupNameFields[0].name, "GN1");
  // The label comes from @GroupNameFieldName and the formula from @FormulaName; the name comes
  // from @Name.
  EXPECT_EQ(r->groupNameFields[0].groupLabel, "Group #1");
  EXPECT_EQ(r->groupNameFields[0].groupFormula, "GroupName ({T.g})");
  EXPECT_EQ(static_cast<int>(r->groupNameFields[1].kind), 5) << "absent";
  EXPECT_EQ(static_cast<int>(r->groupNameFields[2].kind), 5) << "empty";
  EXPECT_EQ(static_cast<int>(r->groupNameFields[3].kind), 2);
  EXPECT_EQ(static_cast<int>(r->groupNameFields[4].kind), 0) << "names no kind";

  ASSERT_EQ(r->runningTotals.size(), 2u);
  EXPECT_EQ(r->runningTotals[0].name, "Sum");
  EXPECT_EQ(r->runningTotals[0].firstFormula, "{T.s}");
  EXPECT_EQ(r->runningTotals[0].secondFormula, "{T.t}");
  // The second formula is optional: without @SecondarySummarizedField it is empty and the running
  // total is kept.
  EXPECT_EQ(r->runningTotals[1].secondFormula, "");
}

TEST_F(DumpReaderTest, FieldKindsOfGroupNameFields) {
  // Two spellings lead to code 1, and the match is exact in letter case: "databasefield" gives 0
  // although "DatabaseField" gives 1.
  const std::pair<const char*, int> kKinds[] = {
      {"DatabaseField", 1},      {"crFieldKindDBField", 1}, {"FormulaField", 2},   {"SummaryField", 3},
      {"SpecialVarField", 4},    {"GroupNameField", 5},     {"ParameterField", 6}, {"RunningTotalField", 7},
      {"SQLExpressionField", 8}, {"databasefield", 0},
  };
  for (const auto& [kind, code] : kKinds) {
    auto r = Load(Dump(std::string("<DataDefinition><GroupNameFieldDefinitions><GroupNameFieldDefinition Kind=\"") +
                       kind + "\"/></GroupNameFieldDefinitions></DataDefinition>"));
    EXPECT_EQ(static_cast<int>(r->groupNameFields.at(0).kind), code) << kind;
  }
}

// --- Areas, sections, report objects ---------------------------------------

TEST_F(DumpReaderTest, AreasAndTheirSectionsInDocumentOrder) {
  // A2 has no section at all, and A3 spreads its sections over two Sections elements. An empty
  // area has to keep its place, and repeated containers have to add up.
  auto r = Load(Dump(R"xml(
  <ReportDefinition><Areas>
    <Area Name="A1"><Sections><Section Name="S1" /><Section Name="S2" /></Sections></Area>
    <Area Name="A2"><Sections /></Area>
    <Area Name="A3"><Sections><Section Name="S3" /></Sections><Sections><Section Name="S4" /></Sections></Area>
  </Areas></ReportDefinition>)xml"));
  ASSERT_EQ(r->areas.size(), 3u);
  EXPECT_EQ(r->areas[0].name, "A1");
  ASSERT_EQ(r->areas[0].sections.size(), 2u);
  EXPECT_EQ(r->areas[0].sections[1].name, "S2");
  EXPECT_TRUE(r->areas[1].sections.empty());
  // S3 and S4 come from separate Sections elements and still form one list, in document order.
  ASSERT_EQ(r->areas[2].sections.size(), 2u);
  EXPECT_EQ(r->areas[2].sections[0].name, "S3");
  EXPECT_EQ(r->areas[2].sections[1].name, "S4");
}

TEST_F(DumpReaderTest, SectionConditionFormulasTakeTheCodesOfTheSectionGroup) {
  // SectionFormat carries EnableSuppress="True" itself. That is a fixed setting and not a formula,
  // so it must not show up among the conditions.
  auto r = Load(Dump(R"xml(
  <ReportDefinition><Areas><Area Name="A"><Sections><Section Name="S">
    <SectionFormat EnableSuppress="True" EnableNewPageAfter="False">
      <SectionAreaConditionFormulas EnableSuppress="{T.a}" BackgroundColor="{T.b}" EnableNewPageAfter="{T.c}"
          CssClass="{T.d}" OutputFormat="{T.e}" DisplayString="{T.f}" Color="{T.g}" EnableKeepTogether="{T.h}" />
      <SectionAreaConditionFormulas EnableSuppress="{T.later}" NewPageAfter="{T.later}" ShowArea="{T.i}" />
    </SectionFormat>
  </Section></Sections></Area></Areas></ReportDefinition>)xml"));
  // DisplayString and Color have no code in this group and are left out. A code counts once, with
  // its first formula: the later EnableSuppress finds 0 taken, and NewPageAfter finds 2 taken by
  // EnableNewPageAfter, so the second element adds only ShowArea as 10.
  const model::Conditions expected = {
      {0, "{T.a}"}, {9, "{T.b}"}, {2, "{T.c}"}, {8, "{T.d}"}, {20, "{T.e}"}, {4, "{T.h}"}, {10, "{T.i}"},
  };
  EXPECT_EQ(r->areas.at(0).sections.at(0).conditions, expected);
}

TEST_F(DumpReaderTest, AreaConditionFormulasComeFromAnyConditionFormulasChildOfAreaFormat) {
  auto r = Load(Dump(R"xml(
  <ReportDefinition><Areas><Area Name="A">
    <AreaFormat EnableSuppress="False">
      <AreaConditionFormulas EnableSuppress="{T.a}" />
      <SectionAreaConditionFormulas EnableHideForDrillDown="{T.b}" EnableSuppress="{T.later}" />
      <Other EnableNewPageBefore="{T.no}" />
    </AreaFormat>
  </Area></Areas></ReportDefinition>)xml"));
  // Both elements whose names end in ConditionFormulas count and share one list, so the second
  // EnableSuppress finds code 0 taken. Other is ignored even though its attribute looks like a
  // condition.
  const model::Conditions expected = {{0, "{T.a}"}, {11, "{T.b}"}};
  EXPECT_EQ(r->areas.at(0).conditions, expected);
}

TEST_F(DumpReaderTest, ObjectConditionFormulasTakeTheCodesOfTheObjectGroup) {
  // The formulas are spread over the font, the border and the object format, and one of these
  // elements is nested in Border. The reader has to merge them into the object's one list.
  auto r = Load(DumpWithObjects(R"xml(
    <FieldObject Name="F1" Kind="FieldObject" DataSource="{T.x}">
      <Font Size="10" Strikeout="False" />
      <FontColorConditionFormulas Color="{T.color}" Size="{T.size}" Strikeout="{T.strike}" Underline="{T.under}" Font="{T.font}" />
      <Border LeftLineStyle="NoLine">
        <BorderConditionFormulas LeftLineStyle="{T.left}" BackgroundColor="{T.back}" HasDropShadow="{T.shadow}" />
      </Border>
      <ObjectFormat EnableSuppress="False" />
      <ObjectFormatConditionFormulas EnableSuppress="{T.suppress}" DisplayString="{T.display}" StrikeOut="{T.later}"
          EnableSuppressIfDuplicated="{T.dup}" CurrencySymbol="{T.currency}" EnableKeepTogether="{T.keep}" CssClass="{T.css}" />
    </FieldObject>)xml"));
  // The same attribute has another code here than on a section: EnableSuppress is 60 and not 0,
  // EnableKeepTogether 61 and not 4, BackgroundColor 45 and not 9. DisplayString and the later
  // StrikeOut add nothing.
  const model::Conditions expected = {
      {180, "{T.color}"},    {183, "{T.size}"}, {184, "{T.strike}"}, {185, "{T.under}"},   {181, "{T.font}"},
      {40, "{T.left}"},      {45, "{T.back}"},  {44, "{T.shadow}"},  {60, "{T.suppress}"}, {80, "{T.dup}"},
      {104, "{T.currency}"}, {61, "{T.keep}"},  {66, "{T.css}"},
  };
  EXPECT_EQ(OnlyObject(r).conditions, expected);
}

TEST_F(DumpReaderTest, ObjectConditionFormulasFollowDocumentOrderAcrossTheirElements) {
  auto r = Load(DumpWithObjects(R"xml(
    <TextObject Name="T1" Kind="TextObject">
      <ObjectFormatConditionFormulas BackgroundColor="{T.first}" />
      <Border><BorderConditionFormulas BackgroundColor="{T.second}" /></Border>
      <Nested><ObjectFormatConditionFormulas EnableSuppress="{T.nested}" /></Nested>
    </TextObject>)xml"));
  // Both background formulas map to code 45, so the earlier one stays, even though the other
  // stands in the border's own element. The formula below Nested is not picked up, so the search
  // does not go through all descendants.
  const model::Conditions expected = {{45, "{T.first}"}};
  EXPECT_EQ(OnlyObject(r).conditions, expected);
}

TEST_F(DumpReaderTest, ObjectKinds) {
  // Several element names share a code: pictures and OLE objects are 6, charts and graphs 7, and a
  // field heading counts as a text object, 2. FlashObject has no kind and gives 0.
  const std::pair<const char*, int> kKinds[] = {
      {"FieldObject", 1},     {"TextObject", 2},         {"LineObject", 3},      {"BoxObject", 4},
      {"SubreportObject", 5}, {"PictureObject", 6},      {"OleObject", 6},       {"ChartObject", 7},
      {"GraphObject", 7},     {"CrossTabObject", 8},     {"BlobFieldObject", 9}, {"MapObject", 10},
      {"OlapGridObject", 11}, {"FieldHeadingObject", 2}, {"FlashObject", 0},
  };
  std::string objects;
  for (const auto& [element, kind] : kKinds) objects += std::string("<") + element + " Name=\"o\"/>";
  objects += "<ReportObject Kind=\"BoxObject\"/>";  // the element names no kind: @Kind does
  objects += "<TextObject Kind=\"FieldObject\"/>";  // the element's name first
  objects += "<Unknown Kind=\"Unknown\"/>";
  auto r = Load(DumpWithObjects(objects));
  const auto& got = r->areas.at(0).sections.at(0).objects;
  // Elements of no known kind are counted as well. Dropping them would move the index of each
  // object after them.
  ASSERT_EQ(got.size(), std::size(kKinds) + 3);
  for (std::size_t i = 0; i < std::size(kKinds); ++i) EXPECT_EQ(static_cast<int>(got[i].kind), kKinds[i].second) << kKinds[i].first;
  EXPECT_EQ(static_cast<int>(got[std::size(kKinds)].kind), 4);
  EXPECT_EQ(static_cast<int>(got[std::size(kKinds) + 1].kind), 2);
  EXPECT_EQ(static_cast<int>(got[std::size(kKinds) + 2].kind), 0);
}

// From a few MiB the reader frees each object's nodes once it is read: a
// large dump gives the model and the refusal that a small one of the same
// objects gives.
TEST_F(DumpReaderTest, ALargeDumpReadsItsObjectsAsASmallOneDoes) {
  // The database lets the field object resolve to the table "Orders", so a wrong look-up in the
  // large dump would show in tableName.
  const std::string database = R"xml(<Database><Tables><Table Alias="Orders"><Fields>
    <Field Name="Amount" FormulaForm="{Orders.Amount}" /></Fields></Table></Tables></Database>)xml";
  // Three objects that use different parts of the model: a database field with a condition, a text
  // with a border condition, and a subreport. The long comment between them only adds bytes, so
  // the size is reached with fewer objects.
  const std::string objects = R"xml(
    <FieldObject Name="f" Top="1" DataSource="{Orders.Amount}"><Font Name="Arial" /><ObjectFormatConditionFormulas EnableSuppress="{T.A}" /></FieldObject>
    <!-- )xml" + std::string(200, 'x') + R"xml( -->
    <TextObject Name="t"><Border><BorderConditionFormulas BackgroundColor="{T.B}" /></Border><Paragraphs><Paragraph Text="x" /></Paragraphs></TextObject>
    <SubreportObject Name="s" SubreportName="Sub" />)xml";
  // The text in last follows all the repeats, so a fault placed there is met only after the other
  // objects have been read.
  const auto repeated = [&](std::size_t times, const std::string& last) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i) all += objects;
    return DumpWithObjects(all + last, database);
  };
  constexpr std::size_t kLarge = 10000;  // 30,000 objects, within one section's
  // Makes sure the large dump really is large. If the objects were shortened, the test could
  // otherwise pass without reaching the size it is about.
  ASSERT_GE(repeated(kLarge, "").size(), std::size_t{5} << 20);
  // Parsing from memory needs no files; the second argument is the name that a refusal puts in
  // front of its message.
  const auto small = ParseReportDump(repeated(1, ""), "small");
  const auto large = ParseReportDump(repeated(kLarge, ""), "large");
  const auto& one = small->areas.at(0).sections.at(0).objects;
  const auto& many = large->areas.at(0).sections.at(0).objects;
  ASSERT_EQ(one.size(), 3u);
  ASSERT_EQ(many.size(), 3 * kLarge);
  // The starts 0, 15000 and 29997 are multiples of three, so many[i + k] is a copy of one[k]: the
  // beginning, the middle and the very end of the list are compared.
  for (const std::size_t i : {std::size_t{0}, 3 * kLarge / 2, 3 * kLarge - 3}) {
    for (std::size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(std::to_string(i + k));
      EXPECT_EQ(many[i + k].kind, one[k].kind);
      EXPECT_EQ(many[i + k].name, one[k].name);
      EXPECT_EQ(many[i + k].field.kind, one[k].field.kind);
      EXPECT_EQ(many[i + k].field.tableName, one[k].field.tableName);
      EXPECT_EQ(many[i + k].subreportName, one[k].subreportName);
      EXPECT_EQ(many[i + k].conditions, one[k].conditions);
    }
  }
  // Confirms that the small dump resolved its field, as two empty names would also have compared
  // equal above.
  EXPECT_EQ(one[0].field.tableName, "Orders");
  const std::string twice = R"xml(<BoxObject Name="b" Name="c" />)xml";
  // The faulty element closes both a small and a large dump, and kind and message have to be the
  // same whether or not earlier nodes are gone by then.
  for (const std::size_t times : {std::size_t{1}, kLarge}) {
    SCOPED_TRACE(times);
    EXPECT_TRUE(testing::FailsWith([&] { ParseReportDump(repeated(times, twice), "X.xml"); }, E::kMalformed,
                                   "X.xml: element <BoxObject> holds an attribute twice"));
  }
}

// --- Field definitions -----------------------------------------------------

TEST_F(DumpReaderTest, FieldsOfTheDatabaseAreFoundByTheirFormulaForm) {
  // "{Command.Code}" would be a database field by its shape too, but as table "Command" and field
  // "Code". Getting "Données" and "Numéro" shows that the look-up was used.
  auto r = Load(DumpWithObjects(R"xml(
    <FieldObject Name="a" DataSource="{Orders.Amount}" />
    <FieldObject Name="b" DataSource="{Command.Code}" />
    <BlobFieldObject Name="c" DataSource="{Orders.Picture}" />
    <FieldObject Name="d" DataSource="{orders.amount}" />)xml",
                                R"xml(
  <Database><Tables>
    <Table Alias="Ord" Name="Orders"><Fields>
      <Field FormulaForm="{Orders.Amount}" Name="Montant" />
      <Field FormulaForm="{Orders.Amount}" Name="Second" />
      <Field FormulaName="{Orders.Picture}" Name="Image" />
    </Fields></Table>
    <Table Alias="Données" Name="Command"><Fields>
      <Field FormulaForm="" FormulaName="{Command.Code}" Name="Numéro" />
    </Fields></Table>
  </Tables></Database>)xml"));
  const auto& objects = r->areas.at(0).sections.at(0).objects;
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(static_cast<int>(objects[0].field.kind), 1);
  EXPECT_EQ(objects[0].field.name, "{Orders.Amount}");
  // The table name is taken from @Alias, not from @Name, which is "Orders" here.
  EXPECT_EQ(objects[0].field.tableName, "Ord");
  // Two fields carry the same FormulaForm; the first in the dump, "Montant", is the one found.
  EXPECT_EQ(objects[0].field.fieldName, "Montant");
  EXPECT_EQ(objects[1].field.tableName, "Donn\xC3\xA9" "es");
  // This field's FormulaForm is present but empty, so its FormulaName serves as the key. Image,
  // which has no FormulaForm at all, is found the same way.
  EXPECT_EQ(objects[1].field.fieldName, "Num\xC3\xA9ro");
  EXPECT_EQ(static_cast<int>(objects[2].kind), 9);
  EXPECT_EQ(objects[2].field.tableName, "Ord");
  EXPECT_EQ(objects[2].field.fieldName, "Image");
  // Not in the database (the look-up is exact): by its shape.
  EXPECT_EQ(static_cast<int>(objects[3].field.kind), 1);
  EXPECT_EQ(objects[3].field.tableName, "orders");
  EXPECT_EQ(objects[3].field.fieldName, "amount");
}

TEST_F(DumpReaderTest, TheDatabaseMayFollowTheFieldsThatReferToIt) {
  // Across repeated Database elements too, the first field in document
  // order wins.
  auto r = Load(Dump(R"xml(
<ReportDefinition><Areas><Area><Sections><Section><ReportObjects>
  <FieldObject Name="a" DataSource="{Orders.Amount}" />
</ReportObjects></Section></Sections></Area></Areas></ReportDefinition>
<Database><Tables><Table Alias="Ord"><Fields><Field FormulaForm="{Orders.Amount}" Name="Montant" /></Fields></Table></Tables></Database>
<Database><Tables><Table Alias="Later"><Fields><Field FormulaForm="{Orders.Amount}" Name="Second" /></Fields></Table></Tables></Database>)xml"));
  // The object comes before both Database elements, so its field can be resolved only once the
  // whole report has been seen. With the form in both, "Ord" has to win over "Later".
  const model::FieldDefinition& f = OnlyObject(r).field;
  EXPECT_EQ(static_cast<int>(f.kind), 1);
  EXPECT_EQ(f.tableName, "Ord");
  EXPECT_EQ(f.fieldName, "Montant");
}

TEST_F(DumpReaderTest, FieldsOutsideTheDatabaseAreKnownByTheirShape) {
  // The character after the brace decides first: @, ?, # and % have kinds of their own. Other
  // braced forms are split at their first dot, so "{Clé.Ship.Via}" gives the table "Clé" and the
  // field "Ship.Via", and "{.x}" an empty table. Without a dot or a closing brace the kind is 4.
  const struct {
    const char* form;
    int kind;
    const char* table;
    const char* field;
  } kShapes[] = {
      {"{@Total}", 2, "", ""},
      {"{?Region}", 6, "", ""},
      {"{#Running}", 7, "", ""},
      {"{%Expr}", 8, "", ""},
      {"GroupName ({T.g})", 5, "", ""},
      {"Sum ({T.s}, {T.g})", 3, "", ""},
      {"{T.F}", 1, "T", "F"},
      {"{Cl\xC3\xA9.Ship.Via}", 1, "Cl\xC3\xA9", "Ship.Via"},
      {"{.x}", 1, "", "x"},
      {"PrintDate", 4, "", ""},
      {"{NoDot}", 4, "", ""},
      {"{@", 4, "", ""},
      {"", 4, "", ""},
  };
  std::string objects;
  for (const auto& s : kShapes) objects += std::string("<FieldObject Name=\"f\" DataSource=\"") + s.form + "\"/>";
  // The one field of this database has neither FormulaForm nor FormulaName. It must not be stored
  // under an empty key, or the row with the empty DataSource would find table "E" instead of kind
  // 4.
  auto r = Load(DumpWithObjects(
      objects,
      "<Database><Tables><Table Alias=\"E\"><Fields><Field Name=\"Empty\" /></Fields></Table></Tables></Database>"));
  const auto& got = r->areas.at(0).sections.at(0).objects;
  ASSERT_EQ(got.size(), std::size(kShapes));
  for (std::size_t i = 0; i < std::size(kShapes); ++i) {
    SCOPED_TRACE(kShapes[i].form);
    EXPECT_EQ(static_cast<int>(got[i].field.kind), kShapes[i].kind);
    EXPECT_EQ(got[i].field.tableName, kShapes[i].table);
    EXPECT_EQ(got[i].field.fieldName, kShapes[i].field);
  }
  // Entry 7 is "{Clé.Ship.Via}": the name keeps the whole form with its braces, next to the two
  // parts split from it.
  EXPECT_EQ(got[7].field.name, "{Cl\xC3\xA9.Ship.Via}");
}

// --- Subreports ------------------------------------------------------------

const char* const kTwoSubreports = R"xml(
  <SubReports>
    <Report Name="Sub One">
      <Database><Tables><Table Alias="S"><Fields><Field FormulaForm="{Main.Key}" Name="SubKey" /></Fields></Table></Tables></Database>
      <DataDefinition><RecordSelectionFormula>{S.k} = {?Pm-Main.Key}</RecordSelectionFormula></DataDefinition>
      <SubReportLinks>
        <SubReportLink LinkedParameterName="{?Pm-Main.Key}" MainReportFieldName="{Main.Key}" SubreportFieldName="{S.k}" />
        <SubReportLink MainReportFieldName="{?Language}" />
      </SubReportLinks>
      <ReportDefinition><Areas><Area Name="SA"><Sections><Section Name="SS"><ReportObjects>
        <FieldObject Name="sf" DataSource="{Main.Key}" />
      </ReportObjects></Section></Sections></Area></Areas></ReportDefinition>
      <SubReports><Report Name="Nested" /></SubReports>
    </Report>
    <Report Name="Łódź" />
    <Report Name="Sub One"><DataDefinition><RecordSelectionFormula>second of the name</RecordSelectionFormula></DataDefinition></Report>
  </SubReports>
  <Database><Tables><Table Alias="M"><Fields><Field FormulaForm="{Main.Key}" Name="MainKey" /></Fields></Table></Tables></Database>)xml";

TEST_F(DumpReaderTest, SubreportsWithTheirLinks) {
  // The main report and the first subreport both define {Main.Key}, as M.MainKey and S.SubKey. The
  // names that come back therefore tell whose database was searched.
  auto r = Load(DumpWithObjects(R"xml(<SubreportObject Name="so" SubreportName="Sub One" />)xml", kTwoSubreports));
  EXPECT_EQ(static_cast<int>(OnlyObject(r).kind), 5);
  EXPECT_EQ(OnlyObject(r).subreportName, "Sub One");
  // Three and not four: the report nested in the first one is not lifted into the main list. The
  // second "Sub One" is kept, as repeated names are not merged.
  ASSERT_EQ(r->subreports.size(), 3u);
  const model::Report& sub = r->subreports[0];
  EXPECT_EQ(sub.name, "Sub One");
  EXPECT_EQ(sub.recordSelectionFormula, "{S.k} = {?Pm-Main.Key}");
  EXPECT_TRUE(sub.subreports.empty()) << "Report elements below a subreport are not read";
  ASSERT_EQ(sub.links.size(), 2u);
  // A link's main report field is a field of the main report.
  EXPECT_EQ(static_cast<int>(sub.links[0].mainReportField.kind), 1);
  EXPECT_EQ(sub.links[0].mainReportField.name, "{Main.Key}");
  EXPECT_EQ(sub.links[0].mainReportField.tableName, "M");
  EXPECT_EQ(sub.links[0].mainReportField.fieldName, "MainKey");
  // A link may lack its other attributes. "{?Language}" is in no database, so its shape decides:
  // kind 6.
  EXPECT_EQ(static_cast<int>(sub.links[1].mainReportField.kind), 6);
  // A subreport's own objects are looked up in its own database.
  const model::FieldDefinition& f = sub.areas.at(0).sections.at(0).objects.at(0).field;
  EXPECT_EQ(f.tableName, "S");
  EXPECT_EQ(f.fieldName, "SubKey");
  EXPECT_EQ(r->subreports[1].name, "\xC5\x81\xC3\xB3" "d\xC5\xBA");
  EXPECT_TRUE(r->subreports[1].links.empty());
}

// --- Through the engine ----------------------------------------------------

class DumpEngineTest : public DumpReaderTest {
 protected:
  // Only X.xml is written, so opening X.rpt rests on the dump beside it. The handle comes from the
  // fixture's application, and a test may call this more than once, each time over the same file.
  engine::Handle Open(const std::string& xml) {
    WriteFile(dir / "X.xml", xml);
    return engine::OpenReport(app, dir / "X.rpt");
  }
  // A member of the derived class is destroyed before those of its base, so the application is
  // released before the folder with its files is removed.
  engine::Handle app = files::CreateFileApplication(testing::RealSystem(), {});
};

TEST_F(DumpEngineTest, OperationsAnswerFromTheDump) {
  // The four objects cover a field with a condition and three subreport objects: a name held
  // twice, a name with an empty report, and a name the dump lacks.
  engine::Handle report = Open(DumpWithObjects(R"xml(
    <FieldObject Name="Montant1" Kind="FieldObject" DataSource="{Main.Key}">
      <ObjectFormatConditionFormulas EnableSuppress="{Main.Hidden}" />
    </FieldObject>
    <SubreportObject Name="so1" SubreportName="Sub One" />
    <SubreportObject Name="so2" SubreportName="Łódź" />
    <SubreportObject Name="so3" SubreportName="Missing" />)xml",
                                               kTwoSubreports));
  EXPECT_TRUE(engine::CanClose(app));
  const engine::Handle sections = engine::Sections(report);
  ASSERT_EQ(engine::Count(sections), 1);
  // Engine collections count from 1, unlike the model's vectors: with one section only index 1 is
  // good, and both 0 and 2 are refused.
  EXPECT_TRUE(testing::FailsWith([&] { engine::ItemI2(sections, 2); }, E::kOperationFailed, "outside the collection"));
  EXPECT_TRUE(testing::FailsWith([&] { engine::ItemI2(sections, 0); }, E::kOperationFailed, "outside the collection"));
  const engine::Handle section = engine::ItemI2(sections, 1);
  EXPECT_EQ(engine::Name(section), "DetailSection1");
  const engine::Handle objects = engine::ReportObjects(section);
  ASSERT_EQ(engine::Count(objects), 4);

  const engine::Handle field = engine::ItemI2(objects, 1);
  EXPECT_EQ(engine::Kind(field), 1);
  // Code 60 is the suppress code of objects. Code 0, the one sections use for it, gives an empty
  // text on an object and not an error.
  EXPECT_EQ(engine::ObjectConditionFormula(field, 60), "{Main.Hidden}");
  EXPECT_EQ(engine::ObjectConditionFormula(field, 0), "");
  const engine::Handle definition = engine::Field(field);
  EXPECT_EQ(engine::Kind(definition), 1);
  EXPECT_EQ(engine::TableName(definition), "M");
  EXPECT_EQ(engine::FieldName(definition), "MainKey");

  const engine::Handle sub1 = engine::ItemI2(objects, 2);
  EXPECT_EQ(engine::SubreportName(sub1), "Sub One");
  const engine::Handle links = engine::Links(sub1);
  ASSERT_EQ(engine::Count(links), 2);
  // Links are fetched with ItemI4 where sections and objects use ItemI2, and their index starts at
  // 1 as well.
  EXPECT_EQ(engine::Name(engine::MainReportField(engine::ItemI4(links, 1))), "{Main.Key}");
  const engine::Handle opened = engine::OpenSubreport(sub1);
  // Two subreports have this name, and the other one's formula is "second of the name", so this
  // text shows which was opened.
  EXPECT_EQ(engine::RecordSelectionFormula(opened), "{S.k} = {?Pm-Main.Key}") << "the first of the name";

  const engine::Handle sub2 = engine::ItemI2(objects, 3);
  // A subreport with nothing in it opens as usual and answers with empty collections.
  EXPECT_EQ(engine::Count(engine::Links(sub2)), 0);
  EXPECT_EQ(engine::Count(engine::Sections(engine::OpenSubreport(sub2))), 0);

  const engine::Handle missing = engine::ItemI2(objects, 4);
  // The object itself can be read even though no report has its name. Only the operations that
  // need the report, opening it and listing its links, fail, so one bad object does not stop the
  // dump from loading.
  EXPECT_EQ(engine::SubreportName(missing), "Missing");
  EXPECT_TRUE(testing::FailsWith([&] { engine::OpenSubreport(missing); }, E::kMissingSubreport, "\"Missing\""));
  EXPECT_TRUE(testing::FailsWith([&] { engine::Links(missing); }, E::kMissingSubreport, "\"Missing\""));
}

TEST_F(DumpEngineTest, OpenReportFailsWithoutADump) {
  // The message names the .xml although the .rpt was asked for: with neither file there, the dump
  // is the last one tried.
  EXPECT_TRUE(testing::FailsWith([&] { engine::OpenReport(app, dir / "Nothing.rpt"); }, E::kIo, "Nothing.xml"));
}

TEST_F(DumpEngineTest, ACollectionBeyondTheSixteenBitIndexIsRefused) {
  std::string objects;
  // 32767 is the largest value of a signed 16-bit index, so this many objects can all be reached
  // by ItemI2 and have to be accepted.
  for (int i = 0; i < 32767; ++i) objects += "<BoxObject/>";
  EXPECT_EQ(engine::Count(engine::ReportObjects(engine::ItemI2(engine::Sections(Open(DumpWithObjects(objects))), 1))),
            32767);
  objects += "<BoxObject/>";
  // With one object more the refusal comes from opening the report, before any collection is
  // handed out whose last item could not be reached.
  EXPECT_TRUE(testing::FailsWith([&] { Open(DumpWithObjects(objects)); }, E::kBoundExceeded,
                                 "holds more than 32767 report objects in one section"));
}

TEST(FileEngineCreation, OnlyTheRuntimeProgIdCreatesTheEngine) {
  files::FileEngine engines(testing::RealSystem());
  // Starts out empty and has to stay so: a refused ProgID must not leave a handle behind.
  engine::Handle other;
  EXPECT_EQ(engines.CreateDispatch("Other.Application", other), engine::kREGDB_E_CLASSSTRING);
  EXPECT_FALSE(other);
  engine::Handle app;
  // Both the result and the handle are asserted, since the calls below use the handle.
  ASSERT_EQ(engines.CreateDispatch("CrystalRuntime.Application", app), platform::kS_OK);
  ASSERT_TRUE(app);
  EXPECT_TRUE(engine::CanClose(app));
  EXPECT_TRUE(testing::FailsWith([&] { engine::OpenReport(app, "/nonexistent/X.rpt"); }, E::kIo, "cannot be opened"));
  // Without a listing, both the report file and the dump beside it are named, whether or not they
  // exist; neither of these does.
  EXPECT_EQ(engines.FilesRead("d/X.rpt"), (std::vector<std::string>{"d/X.rpt", "d/X.xml"}));
}

// The scan tells the engine which names its listing holds: a dump that is
// not there is not looked for, one that is is looked up. Names match
// as open(2) finds them, byte for byte.
TEST(FileEngineFiles, OnlyTheDumpsTheListingHoldsAreLookedUp) {
  // A has a dump beside it and B has none. Both report files are placeholders, so only the listing
  // can tell the engine that looking for B.xml is pointless.
  testing::MemorySystem tree;
  tree.AddFile("reports/A.rpt", "a placeholder");
  tree.AddFile("reports/A.xml", Dump("<DataDefinition></DataDefinition>"));
  tree.AddFile("reports/B.rpt", "a placeholder");
  files::FileEngineOptions options;
  options.workers = 0;
  files::FileEngine engines(tree, options);
  // The argument array ends with a null pointer, as main's does; the count of 3 leaves it out.
  const char* argv[] = {"oskaran", "/DIR:reports", "/OUT:/dev/null", nullptr};
  std::ostringstream out, err;
  // The run still returns 0, although B.rpt is a placeholder with no dump to read.
  EXPECT_EQ(run::RunOskaran(3, argv, tree, engines, out, err), 0) << err.str();
  // Looked up by its index, and whole when that is the run log's too.
  EXPECT_NE(tree.Identities("reports/A.xml"), 0);
  // The system counts how often a file's identity was asked for, so zero shows that B.xml was not
  // even queried, rather than queried and not found.
  EXPECT_EQ(tree.Identities("reports/B.xml"), 0);

  platform::FolderListing listing;
  // "y.XML" differs from "Y.xml" only in letter case, so it is not taken as the dump of Y.rpt.
  listing.entries = {{"X.rpt", false}, {"X.xml", false}, {"Y.rpt", false}, {"y.XML", false}};
  const platform::ListedNames names(listing);
  EXPECT_EQ(engines.FilesRead("d/X.rpt", &names), (std::vector<std::string>{"d/X.rpt", "d/X.xml"}));
  // With a listing, a dump it does not hold is dropped from the answer; without one, as in the
  // test above, it would be named.
  EXPECT_EQ(engines.FilesRead("d/Y.rpt", &names), (std::vector<std::string>{"d/Y.rpt"}));
}

// The characters of a dump are checked in blocks of bytes: a UTF-8
// sequence, well-formed or not, is told the same wherever it falls against
// them, and a fault of the characters is told before one of UTF-8, even
// after it.
TEST(DumpCharactersTest, Utf8SequencesAreToldWhereverTheyFall) {
  // The faulty rows break different rules: a sequence cut off by a plain letter, a character
  // written longer than needed, a continuation byte with no lead, and a value above the last code
  // point.
  const struct {
    const char* what;
    std::string bytes;
    bool wellFormed;
  } kCases[] = {
      {"two bytes", "\xC3\xA9", true},
      {"three bytes", "\xE2\x82\xAC", true},
      {"four bytes", "\xF0\x9F\x98\x80", true},
      {"a sequence cut short", "\xE2\x82x", false},
      {"an overlong form", "\xC0\xAF", false},
      {"a lone continuation byte", "\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
  };
  for (const auto& c : kCases) {
    // The padding shifts the sequence by one byte each time. A hundred starts in a row are more
    // than one block of 64, so the sequence begins at each place within a block and is also split
    // across the border between two.
    for (std::size_t pad = 0; pad < 100; ++pad) {  // past every place in two blocks of 64
      SCOPED_TRACE(std::string(c.what) + ", after " + std::to_string(pad) + " bytes");
      const std::string text = Dump("<Summaryinfo ReportTitle=\"" + std::string(pad, 'a') + c.bytes + "\" />");
      // The position expected is that of the sequence's first byte, counted from zero. Everything
      // before it is ASCII, so the first match of the bytes is the sequence itself.
      const std::string at = "is not well-formed UTF-8 (at byte " + std::to_string(text.find(c.bytes)) + ")";
      if (c.wellFormed)
        EXPECT_NO_THROW(ParseReportDump(text, "d.xml"));
      else
        EXPECT_TRUE(testing::FailsWith([&] { ParseReportDump(text, "d.xml"); }, E::kMalformed, at));
      std::string withControl = text;
      // The dump ends in ">" and a line break, so two bytes from the end is just before that last
      // ">", well behind the sequence under test. If the text has 200 bytes, the control goes in
      // at 198; the new length is 201, and 201 - 3 is 198 again.
      withControl.insert(withControl.size() - 2, "\x01");
      const std::string control = "the control character U+0001 at byte " + std::to_string(withControl.size() - 3);
      // This holds for the ill-formed rows too: their fault comes earlier in the text, yet the
      // control character is the one reported.
      EXPECT_TRUE(testing::FailsWith([&] { ParseReportDump(withControl, "d.xml"); }, E::kMalformed, control));
    }
  }
}

}  // namespace
}  // namespace oskaran::dump
