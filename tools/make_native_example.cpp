// Writes the report file examples/Livraisons.rpt, which the POSIX build
// reads natively, built record by record with the tests' report writer:
// a main report with an unplaced field and a subreport fed by a link.
//   make_native_example FILE            the example
//   make_native_example --seeds DIR     the example and smaller files, as
//                                       seeds for the reader's fuzz target
//   make_native_example --model-seeds DIR   their main reports' Contents
//                                       records, decoded, for the model's
//                                       fuzz target
//   make_native_example --run-seeds DIR     all their streams, decoded and
//                                       joined, for the fuzz target of a
//                                       whole run on a report file
#include <cstdio>
#include <filesystem>
#include <string>

#include "report_builder.h"

namespace {

using namespace oskaran::testing;
using namespace oskaran::testing::rpt_build;

// References further down give a position in a pool, counted from zero in the order of the pushes
// here, and not the session's field id. MONTANT is the fourth UsedField, so it is referenced as 3
// although its id is 14; Titre is the fourth Formula, hence FormulaRef("Titre", 3). A record
// inserted in the middle shifts the later positions, and the references must follow.
ReportDefinition MainReport(bool withSubreport) {
  ReportDefinition d;
  d.contents.push_back(Root(""));
  // Pool 0: the fields the report uses, by QESession field id.
  d.contents.push_back(UsedField("LIVRAISONS.NUM\xC3\x89RO", 11));
  d.contents.push_back(UsedField("LIVRAISONS.CLIENT", 12));
  // DATE and TRANSPORTEUR get no field object below: they appear only inside formula texts, Délai
  // for the first and Object_Visibility for the second.
  d.contents.push_back(UsedField("LIVRAISONS.DATE", 13));
  d.contents.push_back(UsedField("LIVRAISONS.MONTANT", 14));
  d.contents.push_back(UsedField("LIVRAISONS.TRANSPORTEUR", 15));
  // Pool 1: formulas in pre-order.
  d.contents.push_back(Formula("D\xC3\xA9lai", "DateDiff (\"d\", {LIVRAISONS.DATE}, CurrentDate)"));
  d.contents.push_back(Formula("Record_Selection", "{LIVRAISONS.MONTANT} > 0", 1));
  d.contents.push_back(Formula("Object_Visibility", "{LIVRAISONS.TRANSPORTEUR} = \"\"", 6));
  // Accented letters and the dash are UTF-8 bytes. A hex escape takes in every hex digit after it,
  // so text continuing with a digit or a letter from a to f would need the literal split there.
  d.contents.push_back(Formula("Titre", "\"Livraisons \xE2\x80\x93 \xC3\xA9tat natif\""));

  Records page, report, details;
  // The number given to Area matches the sections that follow it, and the one given to Section
  // matches its objects: 1 for the single text object here, 0 with an empty list in the footer.
  Append(page,
         Area("PageHeaderArea1", 1,
              Section(record::kPageHeaderBand, "PageHeaderSection1", 1, PlainObject(record::kTextObject, "Texte1"))));
  Append(page, Area("PageFooterArea1", 1, Section(record::kPageFooterBand, "PageFooterSection1", 0, {})));
  Append(report, Area("ReportHeaderArea1", 1,
                      Section(record::kReportHeaderBand, "ReportHeaderSection1", 1,
                              FieldObject("Titre1", FormulaRef("Titre", 3)))));
  Append(report, Area("ReportFooterArea1", 1, Section(record::kReportFooterBand, "ReportFooterSection1", 0, {})));
  Records objects;
  Append(objects, FieldObject("Num\xC3\xA9ro1", DatabaseRef("LIVRAISONS.NUM\xC3\x89RO", 0)));
  Append(objects, FieldObject("Client1", DatabaseRef("LIVRAISONS.CLIENT", 1)));
  // The visibility formula hangs on this one object through a format wrapper; 2 is its position
  // among the formulas, after Délai and Record_Selection.
  Append(objects, FieldObject("Montant1", DatabaseRef("LIVRAISONS.MONTANT", 3),
                              {Wrapper(wrapper::kObjectFormat, {FormulaRef("Object_Visibility", 2)})}));
  // The 1 is the subdocument number, the same key under which main passes Subreport() to the
  // writer. The database reference is the link's field, CLIENT at position 1.
  if (withSubreport)
    Append(objects, SubreportObject("Sous\xC3\xA9tat1", 1, {DatabaseRef("LIVRAISONS.CLIENT", 1)}));
  // Three field objects, plus the subreport when there is one: the count has to change together
  // with the list.
  Append(details, Area("DetailArea1", 1,
                       Section(record::kDetailBand, "DetailSection1", static_cast<std::uint16_t>(withSubreport ? 4 : 3),
                               std::move(objects))));
  // An area without sections: count 0 and no records.
  Append(details, Area("DetailFooter1", 0, {}));
  Append(d.contents, Bracket(record::kPageAreas, std::move(page)));
  Append(d.contents, Bracket(record::kReportAreas, std::move(report)));
  Append(d.contents, Bracket(record::kDetailAreas, std::move(details)));
  // The ids repeat those given to UsedField above, which is how a used field finds its column; the
  // names here leave out the table prefix.
  d.qeSession = Database("LIVRAISONS", {{11, "NUM\xC3\x89RO"}, {12, "CLIENT"}, {13, "DATE"}, {14, "MONTANT"},
                                        {15, "TRANSPORTEUR"}});
  return d;
}

// An empty report header and footer, in their bracket.
Records EmptyReportAreas() {
  Records report;
  Append(report, Area("ReportHeaderArea1", 1, Section(record::kReportHeaderBand, "ReportHeaderSection1", 0, {})));
  Append(report, Area("ReportFooterArea1", 1, Section(record::kReportFooterBand, "ReportFooterSection1", 0, {})));
  return Bracket(record::kReportAreas, std::move(report));
}

// Has pools and a session of its own, so positions start again at zero: CLIENTS.CODE is 0 with id
// 21, CLIENTS.NOM is 1 with id 22.
ReportDefinition Subreport() {
  ReportDefinition d;
  d.contents.push_back(Root("Clients livr\xC3\xA9s"));
  d.contents.push_back(UsedField("CLIENTS.CODE", 21));
  d.contents.push_back(UsedField("CLIENTS.NOM", 22));
  // Selects on {?Client}, the parameter side of the link whose field the main report gives in its
  // subreport object.
  d.contents.push_back(Formula("Record_Selection", "{CLIENTS.CODE} = {?Client}", 1));
  Records details;
  Records objects;
  Append(objects, FieldObject("Code1", DatabaseRef("CLIENTS.CODE", 0)));
  Append(objects, FieldObject("Nom1", DatabaseRef("CLIENTS.NOM", 1)));
  Append(details, Area("DetailArea1", 1, Section(record::kDetailBand, "DetailSection1", 2, std::move(objects))));
  Append(details, Area("DetailFooter1", 0, {}));
  Append(d.contents, EmptyReportAreas());
  Append(d.contents, Bracket(record::kDetailAreas, std::move(details)));
  d.qeSession = Database("CLIENTS", {{21, "CODE"}, {22, "NOM"}});
  return d;
}

// A seed that reaches groups and text objects: group names in a designer's
// language, indexes that are not positions, a group without a name field,
// and a text object that embeds a field with a format of its own.
ReportDefinition GroupedReport() {
  ReportDefinition d;
  d.contents.push_back(Root(""));
  d.contents.push_back(UsedField("VENTES.REGION", 31));
  d.contents.push_back(UsedField("VENTES.MONTANT", 32));
  d.contents.push_back(Formula("Decimales", "{VENTES.MONTANT} > 100", 6));
  Records details, text;
  // The embedded field is a flat run of records, not a tree: the opener with its reference, the
  // sub-formats between their begin and end records, then the closer derived from the opener's
  // type. The order carries the nesting, so a record moved outside its pair would belong to
  // something else.
  text.push_back(
      MakeRecord(record::kEmbeddedField, FieldWriter().Reference(DatabaseRef("VENTES.MONTANT", 1)).U16(0).bytes()));
  text.push_back(MakeRecord(record::kSubFormatsBegin));
  // Position 0 is Decimales, the only formula of this report.
  text.push_back(Wrapper(wrapper::kNumberFormat, FilledSlot(4, FormulaRef("Decimales", 0))));
  text.push_back(MakeRecord(record::kSubFormatsEnd));
  text.push_back(MakeRecord(CloserOf(record::kEmbeddedField)));
  Append(details, Area("DetailArea1", 1,
                       Section(record::kDetailBand, "DetailSection1", 1,
                               PlainObject(record::kTextObject, "Texte1", std::move(text)))));
  Append(details, Area("DetailFooter1", 0, {}));
  Append(d.contents, EmptyReportAreas());
  Append(d.contents, Bracket(record::kDetailAreas, std::move(details)));
  // One entry per group, and the loop bound below must match the length. The second entry is left
  // at its defaults.
  const FieldRef names[] = {{"Nombre de grupo #1", 4, 1}, {}, {"", 4, 0}};
  for (int g = 0; g < 3; ++g) {
    // Names count from one: g = 0 gives GroupHeaderArea1 and Groupe1.
    const std::string n = std::to_string(g + 1);
    // Decides three things together: the header section's object count, whether it holds a field
    // object, and whether the group record refers to VENTES.REGION or to an empty reference.
    const bool named = !names[g].Empty();
    Records group;
    Append(group, Area("GroupHeaderArea" + n, 1,
                       Section(record::kGroupHeaderBand, "GroupHeaderSection" + n, named ? 1 : 0,
                               named ? FieldObject("Groupe" + n, names[g]) : Records{})));
    Append(group, Area("GroupFooterArea" + n, 1, Section(record::kGroupFooterBand, "GroupFooterSection" + n, 0, {})));
    // Comes after both areas of its group, within the same bracket. The name reference is passed
    // on even when it is empty.
    group.push_back(GroupRecord(named ? DatabaseRef("VENTES.REGION", 0) : FieldRef{}, names[g]));
    // Each group gets its own bracket, unlike the page and report areas, where header and footer
    // share one.
    Append(d.contents, Bracket(record::kGroupAreas, std::move(group)));
  }
  d.qeSession = Database("VENTES", {{31, "REGION"}, {32, "MONTANT"}});
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // The seed modes need exactly the option and a folder; the folder is created with its parents,
    // and one that exists already is no error.
    if (argc == 3 && std::string(argv[1]) == "--seeds") {
      const std::filesystem::path dir = argv[2];
      std::filesystem::create_directories(dir);
      WriteFileBytes((dir / "example.rpt").string(), BuildReportFile(MainReport(true), {{1, Subreport()}}));
      WriteFileBytes((dir / "no_subreport.rpt").string(), BuildReportFile(MainReport(false)));
      // The report still holds a subreport object numbered 1, but no subdocument is passed for it,
      // so the reader meets a reference without a target.
      WriteFileBytes((dir / "missing_subdocument.rpt").string(), BuildReportFile(MainReport(true)));
      WriteFileBytes((dir / "grouped.rpt").string(), BuildReportFile(GroupedReport()));
      return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--model-seeds") {
      const std::filesystem::path dir = argv[2];
      std::filesystem::create_directories(dir);
      WriteFileBytes((dir / "example").string(), EncodeRecords(MainReport(true).contents));
      WriteFileBytes((dir / "no_subreport").string(), EncodeRecords(MainReport(false).contents));
      // Only the contents of one report go into each file here, so the subreport becomes a seed of
      // its own instead of part of the example.
      WriteFileBytes((dir / "subreport").string(), EncodeRecords(Subreport().contents));
      WriteFileBytes((dir / "grouped").string(), EncodeRecords(GroupedReport().contents));
      return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--run-seeds") {
      const std::filesystem::path dir = argv[2];
      std::filesystem::create_directories(dir);
      // The same four reports and subdocument maps as --seeds; a report added there has to be
      // added here too.
      WriteFileBytes((dir / "example").string(), JoinStreams(MainReport(true), {{1, Subreport()}}));
      WriteFileBytes((dir / "no_subreport").string(), JoinStreams(MainReport(false)));
      WriteFileBytes((dir / "missing_subdocument").string(), JoinStreams(MainReport(true)));
      WriteFileBytes((dir / "grouped").string(), JoinStreams(GroupedReport()));
      return 0;
    }
    // Reached also by an unknown option followed by a folder. Wrong usage exits with 64, a failed
    // run with 1.
    if (argc != 2) {
      std::fprintf(stderr, "usage: make_native_example FILE | --seeds DIR | --model-seeds DIR | --run-seeds DIR\n");
      return 64;
    }
    // Built from the same arguments as example.rpt under --seeds, so a change to either report
    // reaches both.
    WriteFileBytes(argv[1], BuildReportFile(MainReport(true), {{1, Subreport()}}));
    return 0;
  } catch (const std::exception& e) {
    // Files written before the exception stay in the folder.
    std::fprintf(stderr, "make_native_example: %s\n", e.what());
    return 1;
  }
}
