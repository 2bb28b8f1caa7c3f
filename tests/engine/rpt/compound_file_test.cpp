// Report files as compound files: their streams and subdocuments, what a
// report file must hold, and damaged files, each an engine::Error.
#include "engine/rpt/compound_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "engine/object.h"
#include "engine/rpt/compound_directory.h"
#include "expect_error.h"
#include "rpt_writer.h"
#include "temp_dir.h"
#include "test_system.h"

namespace oskaran::rpt {
namespace {

using testing::Bytes;
using testing::CompoundEntry;
using testing::MakeRecord;
using testing::ReportDefinition;
using E = engine::ErrorKind;

// A record whose fields do not compress, to make a stream span many sectors.
Record Noise(std::size_t size, std::uint32_t seed) {
  // The seed alone decides the bytes, so the same size and seed give the same record again. The
  // tests count on that: they build a definition a second time to compare it with what was read.
  std::mt19937 random(seed);
  Bytes body(size);
  for (auto& byte : body) byte = static_cast<std::uint8_t>(random());
  return MakeRecord(record::kReportRoot, body);
}

// The tag goes into a field of each stream and seeds the noise, so definitions with different tags
// give different streams and a mix-up of main report and subdocument shows. The session's noise is
// seeded with tag + 1000, so for tag 1 the seeds are 1 and 1001 and the two noise bodies are
// unrelated. With noise 0 Contents holds two short records only.
ReportDefinition Definition(std::uint16_t tag, std::size_t noise = 0) {
  ReportDefinition d;
  d.contents = {MakeRecord(record::kReportRoot, testing::FieldWriter().U16(tag).String("Report")), MakeRecord(0x0006)};
  if (noise) d.contents.push_back(Noise(noise, tag));
  // Over one mini sector: its chain can be made to loop.
  d.qeSession = {MakeRecord(session_record::kSession, testing::FieldWriter().U32(tag), {}, testing::kQESessionSchema),
                 MakeRecord(session_record::kConnection, Noise(300, tag + 1000u).body, {}, testing::kQESessionSchema)};
  return d;
}

// Both sides are decoded record bytes: what the reader returned against the definition's records
// encoded anew. Equality therefore covers the whole way through storing, locating and decoding a
// stream.
void ExpectStreams(const ReportStreams& streams, const ReportDefinition& d) {
  EXPECT_EQ(streams.contents, testing::EncodeRecords(d.contents));
  EXPECT_EQ(streams.qeSession, testing::EncodeRecords(d.qeSession));
}

TEST(CompoundFile, ReadsMainAndSubdocumentStreamsAndPassesOthersOver) {
  // The numbers 3 and 12 leave a gap, so the lookups below succeed only if subdocuments are keyed
  // by the number in their name and not by position.
  auto entries = testing::ReportEntries(Definition(1, 6000), {{3, Definition(3)}, {12, Definition(12)}});
  // The hex escape ends before the S, which is no hex digit, so the name starts with the single
  // byte 5.
  entries.push_back({"\x05SummaryInformation", false, Bytes(300, 0x11), {}});
  // A stream called Contents inside a storage of another name must not be taken for a report's
  // own.
  entries.push_back({"Embedding 1", true, {}, {{"Contents", false, Bytes(10, 0), {}}}});
  // Only a number after the prefix makes a subdocument. Taken for one, this empty storage would be
  // refused for lack of a Contents stream, as in the case EmptySubdocument, so a good read shows
  // it was passed over.
  entries.push_back({"Subdocument x", true, {}, {}});
  entries.push_back({"Subdocuments", false, Bytes(5, 0), {}});
  auto file = ReadReportBytes(testing::WriteCompoundFile(entries), "test.rpt");
  ExpectStreams(file.main, Definition(1, 6000));
  ASSERT_EQ(file.subdocuments.size(), 2u);
  ExpectStreams(file.subdocuments.at(3), Definition(3));
  ExpectStreams(file.subdocuments.at(12), Definition(12));
}

// The fuzz target's input: decoded streams joined, written back as the
// report file they came from.
TEST(CompoundFile, ReadsAFileWrittenFromJoinedStreams) {
  const Bytes joined = testing::JoinStreams(Definition(1, 600), {{1, Definition(3)}, {2, Definition(12)}});
  auto file = ReadReportBytes(testing::BuildReportFileFromStreams(joined, 8), "joined.rpt");
  ExpectStreams(file.main, Definition(1, 600));
  ASSERT_EQ(file.subdocuments.size(), 2u);
  ExpectStreams(file.subdocuments.at(1), Definition(3));
  ExpectStreams(file.subdocuments.at(2), Definition(12));
  // The same bytes with 1 in place of 8 come back with one subdocument instead of two: the second
  // argument acts as a cap on how many are written.
  EXPECT_EQ(ReadReportBytes(testing::BuildReportFileFromStreams(joined, 1), "one.rpt").subdocuments.size(), 1u);
}

TEST(CompoundFile, ReadsFromDisk) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir / "a.rpt", testing::BuildReportFile(Definition(5)));
  EXPECT_TRUE(IsCompoundFile(testing::RealSystem(), dir / "a.rpt"));
  ExpectStreams(ReadReportFile(testing::RealSystem(), dir / "a.rpt").main, Definition(5));
}

// A file past kWholeFileBytes is read where libgsf needs it, not whole: the
// same streams come back (the file is made large by a sparse tail).
TEST(CompoundFile, ReadsALargeFileFromDiskLikeASmallOne) {
  testing::TempDir dir;
  const std::string path = dir / "large.rpt";
  testing::WriteFileBytes(path, testing::BuildReportFile(Definition(7, 6000)));
  // One byte past the threshold is the smallest size that takes the other way of reading. The
  // added zeros lie behind the sectors that the file's tables refer to, so the streams stay as
  // they were.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kWholeFileBytes + 1)), 0);
  ExpectStreams(ReadReportFile(testing::RealSystem(), path).main, Definition(7, 6000));
}

TEST(CompoundFile, TellsCompoundFilesBySignature) {
  testing::TempDir dir;
  const Bytes signature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  testing::WriteFileBytes(dir / "signature", signature);
  // Seven of the eight signature bytes: a file too short to hold them all is simply not a compound
  // file.
  testing::WriteFileBytes(dir / "short", Bytes(signature.begin(), signature.end() - 1));
  testing::WriteFileBytes(dir / "empty", Bytes{});
  testing::WriteFileBytes(dir / "dump.rpt", Bytes{'<', 'R', 'e', 'p', 'o', 'r', 't', '/', '>'});
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so code
  // that opened it plainly would hang this test.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(IsCompoundFile(testing::RealSystem(), dir / "signature"));
  for (const char* name : {"short", "empty", "dump.rpt", "fifo", "missing", "."})
    EXPECT_FALSE(IsCompoundFile(testing::RealSystem(), dir / name)) << name;
  // Eight bytes of signature are a compound file cut after them.
  const struct {
    const char* name;
    E kind;
  } kRefused[] = {{"signature", E::kTruncated},    {"short", E::kNotAReportFile}, {"empty", E::kNotAReportFile},
                  {"dump.rpt", E::kNotAReportFile}, {"fifo", E::kIo},             {"missing", E::kIo},
                  {".", E::kIo}};
  // Files that can be read but lack the signature are kNotAReportFile; a FIFO, a directory and a
  // missing path are kIo. IsCompoundFile above answers false for both sorts without throwing. The
  // path is the expected text, so each error must name its file.
  for (const auto& c : kRefused)
    EXPECT_TRUE(testing::FailsWith([&] { ReadReportFile(testing::RealSystem(), dir / c.name); }, c.kind, dir / c.name)) << c.name;
}

TEST(CompoundFile, RefusesAFileOverItsBoundUnread) {
  testing::TempDir dir;
  std::string path = dir / "huge.rpt";
  // The front of the file is a good report, so its size is the one reason left to refuse it.
  testing::WriteFileBytes(path, testing::BuildReportFile(Definition(1)));
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kMaxFileBytes + 1)), 0);  // sparse
  EXPECT_TRUE(testing::FailsWith([&] { ReadReportFile(testing::RealSystem(), path); }, E::kBoundExceeded, path + ": larger than"));
}

struct ShapeCase {
  const char* name;
  // A function rather than the entries themselves, because the parameters of all cases are made
  // when the tests are registered. The large trees are then built only in the test that uses them.
  std::function<std::vector<CompoundEntry>()> entries;
  E kind;
  const char* message;
};

class BadShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(BadShapes, AreRefused) {
  const ShapeCase& c = GetParam();
  Bytes file = testing::WriteCompoundFile(c.entries());
  EXPECT_TRUE(testing::FailsWith([&] { ReadReportBytes(file, "bad.rpt"); }, c.kind, c.message));
  // Each check looks for one text, so a second call confirms that the message also names the file
  // in front of the reason.
  EXPECT_TRUE(testing::FailsWith([&] { ReadReportBytes(file, "bad.rpt"); }, c.kind, "bad.rpt: "));
}

// Removes top-level entries of exactly this name; children of storages keep theirs. The vector is
// taken by value, so the caller's own stays whole.
std::vector<CompoundEntry> Without(std::vector<CompoundEntry> entries, const char* name) {
  std::erase_if(entries, [&](const CompoundEntry& e) { return e.name == name; });
  return entries;
}

// A missing Contents gives two kinds of error: with QESession still there the file is a malformed
// report, with neither stream it is no report at all. The message is the same for both, so the
// kind is what tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadShapes,
    ::testing::Values(
        ShapeCase{"NoContents", [] { return Without(testing::ReportEntries(Definition(1)), "Contents"); },
                  E::kMalformed, "no Contents stream"},
        ShapeCase{"NoSession", [] { return Without(testing::ReportEntries(Definition(1)), "QESession"); },
                  E::kMalformed, "no QESession stream"},
        ShapeCase{"AnotherKindOfDocument",
                  [] { return std::vector<CompoundEntry>{{"WordDocument", false, Bytes(600, 1), {}}}; },
                  E::kNotAReportFile, "no Contents stream"},
        ShapeCase{"ContentsIsStorage",
                  [] {
                    // The stream goes first, so that the name exists once, with the wrong type.
                    auto e = Without(testing::ReportEntries(Definition(1)), "Contents");
                    e.push_back({"Contents", true, {}, {}});
                    return e;
                  },
                  E::kMalformed, "Contents is a storage"},
        ShapeCase{"EmptySubdocument",
                  [] {
                    auto e = testing::ReportEntries(Definition(1));
                    e.push_back({"Subdocument 4", true, {}, {}});
                    return e;
                  },
                  E::kMalformed, "Subdocument 4: no Contents stream"},
        ShapeCase{"SubdocumentIsStream",
                  [] {
                    auto e = testing::ReportEntries(Definition(1));
                    // Here the name carries a number, so the entry counts as a subdocument and its
                    // type matters; the stream named Subdocuments in the first test has none and
                    // is passed over.
                    e.push_back({"Subdocument 4", false, Bytes(8, 0), {}});
                    return e;
                  },
                  E::kMalformed, "Subdocument 4: not a storage"},
        ShapeCase{"SubdocumentTwice",
                  [] {
                    auto e = testing::ReportEntries(Definition(1), {{7, Definition(7)}});
                    // As names, Subdocument 7 and Subdocument 07 differ and can stand side by side
                    // in one storage. They clash once the number is read, as both give 7.
                    e.push_back({"Subdocument 07", true, {}, testing::ReportEntries(Definition(8))});
                    return e;
                  },
                  E::kMalformed, "appears twice"},
        ShapeCase{"BadSubdocumentStream",
                  [] {
                    auto e = testing::ReportEntries(Definition(1));
                    e.push_back({"Subdocument 2", true, {}, testing::ReportEntries(Definition(2))});
                    // Relies on ReportEntries listing QESession second. The expected message shows
                    // that an error inside a subdocument names the subdocument, then the stream.
                    e.back().children[1].data[0] = 'X';
                    return e;
                  },
                  E::kUnknownHeader, "Subdocument 2: QESession: unknown stream header"},
        ShapeCase{"TooManyEntries",
                  [] {
                    auto e = testing::ReportEntries(Definition(1));
                    // Runs while the size is at most the bound, so it stops at exactly one entry
                    // too many, the report's own entries included. Empty streams keep the file
                    // small.
                    for (std::size_t i = 0; e.size() <= kMaxDirectoryEntries; ++i)
                      e.push_back({"Cache " + std::to_string(i), false, {}, {}});
                    return e;
                  },
                  E::kBoundExceeded, "directory entries"},
        ShapeCase{"TooManySubdocuments",
                  [] {
                    auto e = testing::ReportEntries(Definition(1));
                    auto one = testing::ReportEntries(Definition(2));
                    // Makes 1025 subdocuments. With the main streams that is still far below the
                    // bound on entries in one storage, so the bound on subdocuments is the one
                    // that trips.
                    for (std::uint32_t n = 1; n <= kMaxSubdocuments + 1; ++n)
                      e.push_back({"Subdocument " + std::to_string(n), true, {}, one});
                    return e;
                  },
                  E::kBoundExceeded, "more than 1024 subdocuments"}),
    [](const auto& info) { return std::string(info.param.name); });

// Streams that decode to more than a file may hold in all, each within the
// bound of one stream.
TEST(CompoundFile, DecodedBytesPerFileAreBounded) {
  // Equal bytes deflate to a tiny fraction of their size, so the file stays small, and 1024 bytes
  // less than the stream bound keeps each stream acceptable by itself.
  Bytes bomb = testing::StoreContentsDeflated(testing::Deflate(Bytes(kMaxDecodedStreamBytes - 1024), 9));
  Bytes session = testing::StoreQESession({});
  std::vector<CompoundEntry> entries = {{"Contents", false, bomb, {}}, {"QESession", false, session, {}}};
  // The main report adds one more stream to the quotient: a quotient of 4 would make five nearly
  // full ones, more than the file bound allows. The entries are copied as they stand in each
  // round, so a later subdocument also carries the earlier ones as children.
  for (std::uint32_t n = 1; n <= kMaxDecodedFileBytes / kMaxDecodedStreamBytes; ++n)
    entries.push_back({"Subdocument " + std::to_string(n), true, {}, entries});
  Bytes file = testing::WriteCompoundFile(entries);
  EXPECT_TRUE(
      testing::FailsWith([&] { ReadReportBytes(file, "big.rpt"); }, E::kBoundExceeded, "inflates to more than"));
}

// Damage done to the compound file's own structures.
struct DamageCase {
  const char* name;
  // Works on the file's bytes in place and may also change their number, as CutToHeader does.
  std::function<void(Bytes&)> damage;
  E kind;
};

class Damaged : public ::testing::TestWithParam<DamageCase> {};

// The noise gives the file long streams in ordinary sectors, while the sessions are short enough
// for mini sectors, so there are chains of both sorts to damage.
Bytes DamageFixture() {
  return testing::BuildReportFile(Definition(1, 9000), {{2, Definition(2, 5000)}, {9, Definition(9)}});
}

TEST_P(Damaged, IsAnError) {
  Bytes file = DamageFixture();
  // The file must read before it is damaged; otherwise a broken fixture would pass for a detected
  // damage.
  ASSERT_NO_THROW(ReadReportBytes(file, "good.rpt"));
  GetParam().damage(file);
  EXPECT_TRUE(testing::FailsWith([&] { ReadReportBytes(file, "damaged.rpt"); }, GetParam().kind, "damaged.rpt: "));
}

// A Contents size of 200000 asks for more than its chain holds, which is malformed; 5000 fits the
// chain but ends the data early, which is truncated. The size 3000 stays under the usual 4096-byte
// cutoff, so QESession is still looked up in mini sectors. A sector shift of 30 means sectors of
// 2^30 bytes. Offset 0x4C + 3 is the high byte of the first FAT sector number, stored
// little-endian, so 0x7F there points far past the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, Damaged,
    ::testing::Values(
        DamageCase{"LoopingSectorChain", [](Bytes& f) { testing::LoopSectorChain(f, "Contents"); }, E::kMalformed},
        DamageCase{"LoopingMiniChain", [](Bytes& f) { testing::LoopSectorChain(f, "QESession"); }, E::kMalformed},
        DamageCase{"LoopingDirectoryChain", [](Bytes& f) { testing::LoopDirectoryChain(f); }, E::kMalformed},
        DamageCase{"SizeLiesLarger", [](Bytes& f) { testing::SetStreamSize(f, "Contents", 200000); }, E::kMalformed},
        DamageCase{"SizeLiesHuge", [](Bytes& f) { testing::SetStreamSize(f, "Contents", 0xFFFFFFF0); }, E::kMalformed},
        DamageCase{"SizeLiesSmaller", [](Bytes& f) { testing::SetStreamSize(f, "Contents", 5000); }, E::kTruncated},
        DamageCase{"MiniSizeLiesLarger", [](Bytes& f) { testing::SetStreamSize(f, "QESession", 3000); }, E::kMalformed},
        DamageCase{"SizeZero", [](Bytes& f) { testing::SetStreamSize(f, "QESession", 0); }, E::kTruncated},
        DamageCase{"RootContainsItself", [](Bytes& f) { testing::CycleDirectoryTree(f, "Root Entry"); }, E::kMalformed},
        DamageCase{"StorageContainsItself", [](Bytes& f) { testing::CycleDirectoryTree(f, "Subdocument 2"); },
                   E::kMalformed},
        DamageCase{"BadSectorSize", [](Bytes& f) { f.at(compound::kSectorShiftAt) = 30; }, E::kMalformed},
        DamageCase{"FatSectorPastEnd", [](Bytes& f) { f.at(0x4C + 3) = 0x7F; }, E::kMalformed},
        DamageCase{"CutToHeader", [](Bytes& f) { f.resize(512); }, E::kMalformed}),
    [](const auto& info) { return std::string(info.param.name); });

// Directories that libgsf would walk into a stack overflow (deep) or for
// minutes (wide): refused before it walks them. At the bounds, the report
// reads.
struct DirectoryCase {
  const char* name;
  testing::DirectoryShape shape;
  std::size_t count;
  // How often the entries are added. Five rounds at the bound of one storage exceed the bound for
  // the whole file, though no storage is over its own.
  int times;
  const char* refusal;  // nullptr: the file reads
};

class Directories : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(Directories, AreBoundedBeforeTheyAreWalked) {
  const DirectoryCase& c = GetParam();
  Bytes file = testing::BuildReportFile(Definition(1));
  for (int i = 0; i < c.times; ++i) testing::AddDirectoryEntries(file, c.shape, c.count);
  if (!c.refusal) {
    // At the bound it is not enough that nothing is thrown: the added entries must leave the
    // report's streams as they were.
    ExpectStreams(ReadReportBytes(file, "fits.rpt").main, Definition(1));
    return;
  }
  EXPECT_TRUE(testing::FailsWith([&] { ReadReportBytes(file, "shape.rpt"); }, E::kBoundExceeded,
                                 std::string("shape.rpt: ") + c.refusal));
  // The same from disk, and through the check alone.
  testing::TempDir dir;
  testing::WriteFileBytes(dir / "shape.rpt", file);
  EXPECT_TRUE(testing::FailsWith([&] { ReadReportFile(testing::RealSystem(), dir / "shape.rpt"); }, E::kBoundExceeded, c.refusal));
  // The check gets bytes and no file name, so here only the reason can be expected, without the
  // prefix that ReadReportBytes puts before it.
  EXPECT_TRUE(testing::FailsWith([&] { CheckDirectory(file); }, E::kBoundExceeded, c.refusal));
}

using Shape = testing::DirectoryShape;
// The cases keep plain pointers into these strings, so the strings must outlive them; a temporary
// built inside a case would leave its pointer dangling.
const std::string kWideRefusal =
    "more than " + std::to_string(kMaxDirectoryEntries) + " directory entries in one storage";
const std::string kDeepRefusal =
    "directory entries nested more than " + std::to_string(kMaxDirectoryDepth) + " links deep";
// The number differs from the one in the refusal of a single storage, so neither message can
// satisfy a case that expects the other.
const std::string kAllRefusal = "more than " + std::to_string(kMaxEntriesInAll) + " directory entries";

// The pair at the bound and one past it pins the limit: kMaxDirectoryEntries added to one storage
// read, one more is refused. Chained entries are refused as too many in one storage, not as nested
// too deep.
INSTANTIATE_TEST_SUITE_P(
    Cases, Directories,
    ::testing::Values(DirectoryCase{"Deep", Shape::kDeep, 34000, 1, kDeepRefusal.c_str()},
                      DirectoryCase{"DeepAtTheBound", Shape::kDeep, kMaxDirectoryDepth - 8, 1, nullptr},
                      DirectoryCase{"Wide", Shape::kWide, 100000, 1, kWideRefusal.c_str()},
                      DirectoryCase{"WideOnePastTheBound", Shape::kWide, kMaxDirectoryEntries + 1, 1,
                                    kWideRefusal.c_str()},
                      DirectoryCase{"WideAtTheBound", Shape::kWide, kMaxDirectoryEntries, 1, nullptr},
                      DirectoryCase{"Chained", Shape::kChained, 20000, 1, kWideRefusal.c_str()},
                      DirectoryCase{"ManyWide", Shape::kWide, kMaxDirectoryEntries, 5, kAllRefusal.c_str()}),
    [](const auto& info) { return std::string(info.param.name); });

// Damage the check meets is left to the reader to report, as before.
TEST(CompoundDirectory, LeavesDamageToTheReader) {
  Bytes file = DamageFixture();
  EXPECT_NO_THROW(CheckDirectory(file));
  // The sizes are nothing, the signature alone, one byte short of the 512-byte header, the header,
  // a cut inside a sector, and the header with two sectors. The minimum keeps the count within the
  // span, as first() is undefined beyond its size.
  for (std::size_t size : {0u, 8u, 511u, 512u, 1000u, 1536u})
    EXPECT_NO_THROW(CheckDirectory(std::span(file).first(std::min(size, file.size())))) << size;
  Bytes looped = file;
  testing::LoopDirectoryChain(looped);
  // The check must also come to an end here, where following the directory's chain leads round in
  // a circle.
  EXPECT_NO_THROW(CheckDirectory(looped));
  Bytes cycled = file;
  testing::CycleDirectoryTree(cycled, "Subdocument 2");
  EXPECT_NO_THROW(CheckDirectory(cycled));
  Bytes oddSectors = file;
  // A shift of 10 means sectors of 1024 bytes. Only 9 (512) and 12 (4096) are accepted, and this
  // is damage that the check reports itself.
  oddSectors.at(compound::kSectorShiftAt) = 10;
  EXPECT_TRUE(testing::FailsWith([&] { CheckDirectory(oddSectors); }, E::kMalformed, "neither 512 nor 4096"));
}

// Every cut of a file, at each 512-byte step and at odd lengths between,
// and a byte flipped all over it: an error or a good read, never a crash.
TEST(CompoundFile, CutsAreErrorsAndFlipsNeverCrash) {
  Bytes file = DamageFixture();
  EXPECT_TRUE(testing::FailsWith([&] { ReadReportBytes({}, "cut.rpt"); }, E::kNotAReportFile, "not a compound file"));
  // Alternates between sector edges and odd lengths: 37, then 37 + 475 = 512, then 549, then 1024.
  // The whole file is never among the cuts, as the size stays below its length.
  for (std::size_t size = 37; size < file.size(); size += (size % 512 == 0 ? 37 : 512 - size % 512)) {
    Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_TRUE(testing::FailsAsCut([&] { ReadReportBytes(cut, "cut.rpt"); }, size));
  }
  std::size_t errors = 0;
  // A step of 13 shares no factor with 512, so the flips fall on different offsets from one sector
  // to the next.
  for (std::size_t at = 0; at < file.size(); at += 13) {
    Bytes flipped = file;
    // The mask is not zero, so the byte always changes: 0x00 becomes 0x5A and 0xFF becomes 0xA5.
    flipped[at] ^= 0x5A;
    try {
      ReadReportBytes(flipped, "flipped.rpt");
    } catch (const engine::Error&) {
      // Only engine::Error counts as a proper refusal; an exception of another type leaves the
      // loop and fails the test.
      ++errors;
    }
  }
  // Single flips may hit bytes that do not matter and still read, so no exact count is asked for,
  // only proof that some were noticed.
  EXPECT_GT(errors, 0u);
}

}  // namespace
}  // namespace oskaran::rpt
