// Writes into a folder the report files of the native reader's refusal
// table, built by the tests' writer, for the wine suite to audit with the
// Windows tool as with the POSIX one: good files, and files cut, damaged
// in their compound file structures (looping chains, lying sizes, cycling
// directories), of the wrong shape, holding a zlib bomb, or with a byte
// flipped.
//   oskaran_wine_bad_files DIR [--flips]
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "engine/rpt/stream_decoder.h"
#include "report_builder.h"
#include "rpt_writer.h"

namespace {

using namespace oskaran;
using namespace oskaran::testing;
using namespace oskaran::testing::rpt_build;

// Orders (Id, Amount): Id placed, Amount only in a named formula; a long
// formula text makes Contents span sectors of the FAT.
ReportDefinition Good(Records extraObjects = {}, std::uint16_t extraCount = 0, std::size_t filler = 0) {
  ReportDefinition d;
  d.contents.push_back(Root(""));
  d.contents.push_back(UsedField("Orders.Id", 1));
  d.contents.push_back(UsedField("Orders.Amount", 2));
  d.contents.push_back(Formula("Total", "Sum ({Orders.Amount})"));
  if (filler) {
    std::mt19937 random(7);
    std::string text = "\"";
    for (std::size_t i = 0; i < filler; ++i) text += static_cast<char>('a' + random() % 26);
    d.contents.push_back(Formula("Filler", text + "\""));
  }
  Records objects = FieldObject("Id1", DatabaseRef("Orders.Id", 0));
  Append(objects, std::move(extraObjects));
  Records details;
  Append(details, Area("DetailArea1", 1,
                       Section(record::kDetailBand, "DetailSection1", static_cast<std::uint16_t>(1 + extraCount),
                               std::move(objects))));
  Append(d.contents, Bracket(record::kDetailAreas, std::move(details)));
  d.qeSession = Database("Orders", {{1, "Id"}, {2, "Amount"}, {3, "Customer name"}, {4, "Delivery address"}});
  return d;
}

ReportDefinition Sub() {
  ReportDefinition d;
  d.contents.push_back(Root("Lines"));
  d.contents.push_back(UsedField("Lines.Code", 21));
  Records details;
  Append(details, Area("DetailArea1", 1,
                       Section(record::kDetailBand, "DetailSection1", 1, FieldObject("Code1", DatabaseRef("Lines.Code", 0)))));
  Append(d.contents, Bracket(record::kDetailAreas, std::move(details)));
  d.qeSession = Database("Lines", {{21, "Code"}, {22, "Quantity ordered"}, {23, "Unit price"}});
  return d;
}

// A main report with subreports in "Subdocument 2" and "Subdocument 9",
// large enough for every damage of the table: Contents spans sectors of
// the FAT, QESession mini sectors, the directory three sectors.
Bytes Fixture() {
  Records subreports = SubreportObject("Subreport1", 2);
  Append(subreports, SubreportObject("Subreport2", 9));
  return BuildReportFile(Good(std::move(subreports), 2, 9000), {{2, Sub()}, {9, Sub()}});
}

std::vector<CompoundEntry> Without(std::vector<CompoundEntry> entries, const char* name) {
  std::erase_if(entries, [&](const CompoundEntry& e) { return e.name == name; });
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: oskaran_wine_bad_files DIR [--flips]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const bool flips = argc > 2 && std::string(argv[2]) == "--flips";
  try {
    std::filesystem::create_directories(dir);
    auto write = [&](const std::string& name, const Bytes& bytes) { WriteFileBytes((dir / (name + ".rpt")).string(), bytes); };
    const Bytes fixture = Fixture();
    if (flips) {
      // A byte flipped every 61 bytes: an error or a good read.
      for (std::size_t at = 0; at < fixture.size(); at += 61) {
        Bytes flipped = fixture;
        flipped[at] ^= 0x5A;
        char name[32];
        std::snprintf(name, sizeof name, "Flip_%06zu", at);
        write(name, flipped);
      }
      return 0;
    }

    write("A_Good", BuildReportFile(Good()));
    write("A_GoodWithSubreport", fixture);
    const Bytes good = BuildReportFile(Good());
    write("B_Cut", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)));
    write("C_MissingSubdocument", BuildReportFile(Good(SubreportObject("Subreport1", 3), 1)));
    write("D_Unresolved", BuildReportFile(Good(FieldObject("X1", DatabaseRef("Orders.X", 5)), 1)));
    {
      ReportDefinition d = Good();
      for (Record& r : d.contents)
        if (r.type == record::kArea) r.schema = 0x0800;
      write("E_UnknownSchema", BuildReportFile(d));
    }
    {
      ReportDefinition d = Good();
      for (Record& r : d.contents)
        if (r.type == record::kFormula) r.children.at(0).body.resize(3);
      write("F_RecordCut", BuildReportFile(d));
    }

    // The compound file's own structures.
    const struct {
      const char* name;
      std::function<void(Bytes&)> damage;
    } kDamages[] = {
        {"LoopingSectorChain", [](Bytes& f) { LoopSectorChain(f, "Contents"); }},
        {"LoopingMiniChain", [](Bytes& f) { LoopSectorChain(f, "QESession"); }},
        {"LoopingDirectoryChain", [](Bytes& f) { LoopDirectoryChain(f); }},
        {"SizeLiesLarger", [](Bytes& f) { SetStreamSize(f, "Contents", 200000); }},
        {"SizeLiesHuge", [](Bytes& f) { SetStreamSize(f, "Contents", 0xFFFFFFF0); }},
        {"SizeLiesSmaller", [](Bytes& f) { SetStreamSize(f, "Contents", 5000); }},
        {"MiniSizeLiesLarger", [](Bytes& f) { SetStreamSize(f, "QESession", 3000); }},
        {"SizeZero", [](Bytes& f) { SetStreamSize(f, "QESession", 0); }},
        {"RootContainsItself", [](Bytes& f) { CycleDirectoryTree(f, "Root Entry"); }},
        {"StorageContainsItself", [](Bytes& f) { CycleDirectoryTree(f, "Subdocument 2"); }},
        {"BadSectorSize", [](Bytes& f) { f.at(rpt::compound::kSectorShiftAt) = 30; }},
        {"FatSectorPastEnd", [](Bytes& f) { f.at(0x4C + 3) = 0x7F; }},
        {"CutToHeader", [](Bytes& f) { f.resize(512); }},
    };
    for (const auto& c : kDamages) {
      Bytes file = fixture;
      c.damage(file);
      write(std::string("G_Damaged_") + c.name, file);
    }

    // Files of the wrong shape.
    const std::vector<CompoundEntry> entries = ReportEntries(Good());
    write("H_NoContents", WriteCompoundFile(Without(entries, "Contents")));
    write("H_NoSession", WriteCompoundFile(Without(entries, "QESession")));
    write("H_AnotherKindOfDocument", WriteCompoundFile({{"WordDocument", false, Bytes(600, 1), {}}}));
    {
      auto e = Without(entries, "Contents");
      e.push_back({"Contents", true, {}, {}});
      write("H_ContentsIsStorage", WriteCompoundFile(e));
    }
    {
      auto e = entries;
      e.push_back({"Subdocument 4", true, {}, {}});
      write("H_EmptySubdocument", WriteCompoundFile(e));
    }
    {
      auto e = entries;
      e.push_back({"Subdocument 4", false, Bytes(8, 0), {}});
      write("H_SubdocumentIsStream", WriteCompoundFile(e));
    }
    {
      auto e = ReportEntries(Good(), {{7, Sub()}});
      e.push_back({"Subdocument 07", true, {}, ReportEntries(Sub())});
      write("H_SubdocumentTwice", WriteCompoundFile(e));
    }

    // A zlib bomb in Contents.
    {
      auto e = entries;
      for (CompoundEntry& entry : e)
        if (entry.name == "Contents") entry.data = StoreContentsDeflated(Deflate(Bytes(rpt::kMaxDecodedStreamBytes + 1), 9));
      write("I_Bomb", WriteCompoundFile(e));
    }

    // Every cut of the fixture at each sector's end and inside it.
    for (std::size_t size = 37; size < fixture.size(); size += (size % 512 == 0 ? 37 : 512 - size % 512)) {
      char name[32];
      std::snprintf(name, sizeof name, "J_Cut_%06zu", size);
      write(name, Bytes(fixture.begin(), fixture.begin() + static_cast<std::ptrdiff_t>(size)));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "oskaran_wine_bad_files: %s\n", e.what());
    return 1;
  }
  return 0;
}
