// Writes the seed inputs of the rpt_records and rpt_file fuzz targets with
// the test writer (run once; the seeds are committed):
//   make_rpt_seeds tests/fuzz/corpus
#include <cstdio>
#include <string>

#include "rpt_writer.h"

using namespace oskaran::testing;
using oskaran::rpt::FieldRef;
using oskaran::rpt::Record;
namespace record = oskaran::rpt::record;
namespace session_record = oskaran::rpt::session_record;
using oskaran::rpt::CloserOf;

namespace {

// Builds one small report as two record lists, the contents and the session. With grouped false
// the group record is left out, so the main report and the subreport made from it differ in shape
// as well as in name.
ReportDefinition Report(const char* name, bool grouped) {
  ReportDefinition d;
  // The session column below opens with the same 7 and the same "Name", so a change to one belongs
  // in the other.
  Record field = MakeRecord(
      record::kUsedField, FieldWriter().U32(7),
      {MakeRecord(record::kFieldName, {}, {MakeRecord(record::kName, FieldWriter().String("Name").Narrow(6).U16(8))})});
  Record object = MakeRecord(record::kObjectBody,
                             FieldWriter().I32(1680).I32(221).Twips(0).Twips(0).Twips(0).Twips(0).String("Field1"));
  Record late = MakeRecord(record::kLateChild, FieldWriter().U16(1));
  // The offset is the child's place within its parent's body. Four bytes is just past the first
  // I32, so this child lies in the middle of the object's fields, and it must be set before
  // push_back copies the record.
  late.bodyOffset = 4;
  object.children.push_back(late);
  // Two ways of nesting are mixed here: the field manager and the field object are closed by
  // sibling records that follow them, while the object body is a true child of its record.
  d.contents = {
      MakeRecord(record::kReportRoot, FieldWriter().U16(14).U16(0).U8(1).I16(0).String(name)),
      MakeRecord(record::kFieldManager),
      field,
      MakeRecord(CloserOf(record::kFieldManager)),
      MakeRecord(record::kFieldObject, FieldWriter().Reference(FieldRef{"{Customer.Name}", 0, 0}), {object}),
      MakeRecord(CloserOf(record::kFieldObject)),
  };
  if (grouped)
    d.contents.push_back(MakeRecord(record::kGroup, FieldWriter().Reference({"{Customer.City}", 0, 1}).Narrow(0)));
  Record column = MakeRecord(session_record::kColumn, FieldWriter().U32(7).String("Name").String("").U32(11).U32(40),
                             {}, kQESessionSchema);
  Record table = MakeRecord(session_record::kTable, FieldWriter().U32(1).String("Customer"), {}, kQESessionSchema);
  // Here the child comes after the whole of the table's own body, which must therefore be complete
  // before its size is taken.
  column.bodyOffset = table.body.size();
  table.children.push_back(column);
  Record plain = MakeRecord(session_record::kSchemaless, FieldWriter().U32(0), {}, kQESessionSchema);
  // MakeRecord was given a schema as for the other session records, so the flag and hasSchema are
  // both changed afterwards to make this one schemaless.
  plain.flags = oskaran::rpt::record_flag::kSchemaless;
  plain.hasSchema = false;
  d.qeSession = {
      MakeRecord(session_record::kSession, FieldWriter().U32(1), {table}, oskaran::rpt::schema::kQESessionSession),
      plain};
  return d;
}

void Write(const std::string& path, const Bytes& bytes) {
  WriteFileBytes(path, bytes);
  std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
}

}  // namespace

// Whole report files go under rpt_file and bare decoded streams under rpt_records, both made from
// the same definitions. Without exactly one argument it writes nothing and returns 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_rpt_seeds CORPUS_DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  ReportDefinition main = Report("Main", true), sub = Report("Sub", false);
  Write(dir + "/rpt_file/one_report.rpt", BuildReportFile(main));
  Write(dir + "/rpt_file/with_subreport.rpt", BuildReportFile(main, {{3, sub}}));
  Bytes contents = EncodeRecords(main.contents), session = EncodeRecords(main.qeSession);
  // The rpt_records target takes its first byte as the stream kind and parses only the rest: 0 for
  // Contents, 1 for QESession, and 2 for the plain contents further down. The byte is put in after
  // encoding because it is no part of the stream.
  contents.insert(contents.begin(), 0x00);
  session.insert(session.begin(), 0x01);
  Write(dir + "/rpt_records/contents", contents);
  Write(dir + "/rpt_records/qesession", session);
  // Version 8: Contents as stored, with lengths of every width, and the
  // tables in Database (TLV).
  std::vector<Record> plain = {
      MakeRecord(record::kReportRoot, FieldWriter().U16(8).U16(0).U8(0).I16(0).String("")),
      MakeRecord(record::kUsedField,
                 FieldWriter().U16(record::kClearFieldName).U16(14).Raw(Bytes{'C', 'u', 's', 't', 'o', 'm', 'e', 'r',
                                                                             '.', 'N', 'a', 'm', 'e', 0}),
                 {MakeRecord(record::kFieldName, {}, {MakeRecord(record::kName, FieldWriter().String("Name"))})}),
      MakeRecord(record::kFieldManagerEnd)};
  // The flags are replaced on the field record and on its child before either seed is built, so
  // the report file and the bare stream both carry them.
  plain[1].flags = 0x78;
  plain[1].children[0].flags = 0xB8;
  // The table data goes only into the report file. The bare stream seed below holds the Contents
  // records alone.
  const Bytes tlv = DatabaseTlvStream({{"Customer", {"Name", "City"}}});
  Write(dir + "/rpt_file/version_8.rpt", BuildPlainReportFile(plain, tlv));
  Bytes plainContents = EncodeRecords(plain);
  plainContents.insert(plainContents.begin(), 0x02);
  Write(dir + "/rpt_records/plain_contents", plainContents);
  return 0;
}
