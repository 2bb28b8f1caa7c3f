// Small report files built record by record for the native reader's tests:
// the records of a report's Contents and QESession in the layouts the
// reader knows, and a report definition made of them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rpt_writer.h"

namespace oskaran::testing::rpt_build {

using rpt::FieldRef;
using rpt::Record;
namespace record = rpt::record;
namespace wrapper = rpt::wrapper;
using rpt::CloserOf;

inline constexpr std::uint16_t kNoIndex = FieldRef::kNoIndex;

// The text gets the "@" that the formula's own record leaves out: FormulaRef("Cond", 0) holds
// "@Cond" and points at Formula("Cond", ...). The index counts every formula record before it in
// the file, selection formulas included.
inline FieldRef FormulaRef(const std::string& name, std::uint16_t index) {
  return {"@" + name, rpt::pool::kFormula, index};
}
// The name is table and field joined by a dot, without braces. The index is the position among the
// UsedField records, not the field's id.
inline FieldRef DatabaseRef(const std::string& name, std::uint16_t index) {
  return {name, rpt::pool::kDatabaseField, index};
}

// The name record that UsedField and Formula carry as their innermost child.
inline Record Named(const std::string& name) {
  return MakeRecord(record::kName, FieldWriter().String(name).Narrow(0).U16(0).String("").bytes());
}

// Has to be the first record of Contents, or the reader refuses the file. In a subreport's
// definition, documentName becomes the subreport's name.
inline Record Root(const std::string& documentName) {
  return MakeRecord(record::kReportRoot, FieldWriter().U16(0).U16(0).U8(0).I16(0).String(documentName).bytes());
}

// fieldId is the id of the Column that Database writes for the same field, and the name carries
// the table's alias in front.
inline Record UsedField(const std::string& name, std::uint32_t fieldId) {
  return MakeRecord(record::kUsedField, FieldWriter().U32(fieldId).bytes(),
                    {MakeRecord(record::kFieldName, {}, {Named(name)})});
}

// The reader sorts formulas by kind, not by name: 0 is an ordinary named formula, 1 the record
// selection, 2 the group selection, and the tests give 6 to formulas used as conditions.
inline Record Formula(const std::string& name, const std::string& text, std::uint16_t kind = 0) {
  const Bytes body = FieldWriter().U16(0).String(text).Narrow(kind).Narrow(0).bytes();
  return MakeRecord(record::kFormula, FieldWriter().U32(0).bytes(),
                    {MakeRecord(record::kFormulaBody, body, {Named(name)})});
}

// A condition wrapper: its value record, then one reference per slot.
inline Record Wrapper(std::uint16_t type, const std::vector<FieldRef>& slots) {
  // The number of slots is written nowhere in the body; the references simply follow one another,
  // so the vector's length decides how many the record has. A default FieldRef stands for an empty
  // slot.
  FieldWriter body;
  for (const FieldRef& ref : slots) body.Reference(ref);
  return MakeRecord(type, body.bytes(), {MakeRecord(rpt::ValueRecordOf(type), FieldWriter().U16(1).bytes())});
}

// slots empty slots, then ref in slot `slot`.
inline std::vector<FieldRef> FilledSlot(std::size_t slot, const FieldRef& ref) {
  // FilledSlot(4, ref) gives five references: slots 0 to 3 stay default, hence empty, and slot 4
  // holds ref.
  std::vector<FieldRef> slots(slot + 1);
  slots[slot] = ref;
  return slots;
}

// Child of each object's opener. The name is what the tests look at; the numbers are the same for
// every object.
inline Record ObjectBody(const std::string& name) {
  return MakeRecord(record::kObjectBody,
                    FieldWriter().I32(1440).I32(240).Twips(0).Twips(0).Twips(0).Twips(0).String(name).bytes());
}

using Records = std::vector<Record>;

// Takes the records by value and moves them out, so a caller can hand over a temporary or a moved
// list without copying records.
inline void Append(Records& out, Records more) {
  for (Record& r : more) out.push_back(std::move(r));
}

// The section count is written as given, not counted from content, so the caller keeps the two in
// step. Content goes after the condition wrapper and before the area's end, and the wrapper is
// written even when no slot is given.
inline Records Area(const std::string& name, std::uint16_t sections, Records content,
                    const std::vector<FieldRef>& slots = {}) {
  Records out;
  out.push_back(MakeRecord(record::kArea, FieldWriter().I32(0).U16(sections).String(name).I32(-1).bytes()));
  out.push_back(MakeRecord(record::kAreaKindWrapper, {},
                           {MakeRecord(record::kAreaKind, FieldWriter().Narrow(1).U16(0).bytes())}));
  out.push_back(Wrapper(rpt::wrapper::kAreaOrSection, slots));
  Append(out, std::move(content));
  out.push_back(MakeRecord(record::kAreaEnd));
  return out;
}

// band: the opener of the section's kind (record::kReportHeaderBand, ...,
// kGroupFooterBand).
inline Records Section(std::uint16_t band, const std::string& name, std::uint16_t objects, Records content,
                       const std::vector<FieldRef>& slots = {}) {
  // As with Area, the object count is the caller's statement and is not checked against content; a
  // test can therefore state one object and hold none.
  Records out;
  out.push_back(MakeRecord(
      band, {}, {MakeRecord(record::kSectionBody, FieldWriter().I32(240).I16(0).U16(objects).String(name).bytes())}));
  // A section nests the kind record one level deeper than an area does: the area's own kind
  // wrapper sits inside the section's.
  out.push_back(MakeRecord(record::kSectionKindWrapper, {},
                           {MakeRecord(record::kAreaKindWrapper, {},
                                       {MakeRecord(record::kAreaKind, FieldWriter().Narrow(1).U16(0).bytes())})}));
  out.push_back(Wrapper(rpt::wrapper::kAreaOrSection, slots));
  Append(out, std::move(content));
  out.push_back(MakeRecord(rpt::CloserOf(band)));
  return out;
}

// The data source goes into the opener's body and the name into its child. Condition wrappers and
// sub-format brackets stand between opener and closer, which is what ties them to this object.
inline Records FieldObject(const std::string& name, const FieldRef& source, Records wrappers = {}) {
  Records out;
  out.push_back(MakeRecord(record::kFieldObject, FieldWriter().Reference(source).bytes(), {ObjectBody(name)}));
  Append(out, std::move(wrappers));
  out.push_back(MakeRecord(rpt::CloserOf(record::kFieldObject)));
  return out;
}

// An object without a data source (text, line, box, ...), by its opener.
inline Records PlainObject(std::uint16_t opener, const std::string& name, Records wrappers = {}) {
  // For a text object, the wrappers may also hold embedded field records, since whatever is passed
  // is placed as it stands before the closer.
  Records out;
  out.push_back(MakeRecord(opener, {}, {ObjectBody(name)}));
  Append(out, std::move(wrappers));
  out.push_back(MakeRecord(rpt::CloserOf(opener)));
  return out;
}

// A subreport object naming Subdocument `subdocument`, with links whose
// main report fields are these.
inline Records SubreportObject(const std::string& name, std::uint32_t subdocument, const std::vector<FieldRef>& links = {},
                               const FieldRef& caption = {}, const FieldRef& tabText = {}) {
  // Caption and tab text are references too, written even when empty. The first I16 tells whether
  // there are links, not how many: two links still give 1.
  Records out;
  out.push_back(MakeRecord(
      record::kSubreportObject,
      FieldWriter().U32(subdocument).I16(links.empty() ? 0 : 1).I16(0).Reference(caption).Reference(tabText).bytes(),
      {ObjectBody(name)}));
  // Links are records of their own between the object's opener and closer, numbered from 0 in the
  // order given.
  for (std::size_t i = 0; i < links.size(); ++i)
    out.push_back(MakeRecord(record::kSubreportLink,
                             FieldWriter().U16(static_cast<std::uint16_t>(i)).Reference(links[i]).I16(1).bytes()));
  out.push_back(MakeRecord(rpt::CloserOf(record::kSubreportObject)));
  return out;
}

// A report group's record: its condition field and its group name
// reference (what pool-4 references to the group hold).
inline Record GroupRecord(const FieldRef& condition, const FieldRef& nameRef) {
  // Only the two references vary. The fields between them are fixed filler, but their order and
  // widths are the layout, so none can be dropped.
  return MakeRecord(record::kGroup, FieldWriter()
                                        .Reference(condition)
                                        .Narrow(0)
                                        .Narrow(0)
                                        .Narrow(0)
                                        .String("")
                                        .I16(0)
                                        .I16(0)
                                        .String("")
                                        .Reference(nameRef)
                                        .Reference({})
                                        .bytes());
}

// The same, named as the designer names the group at that position.
inline Record GroupRecord(const FieldRef& condition, int number) {
  // number counts from 1 and the index from 0: number 2 gives "Group #2 Name" with index 1.
  return GroupRecord(condition, {"Group #" + std::to_string(number) + " Name", rpt::pool::kGroupName,
                                 static_cast<std::uint16_t>(number - 1)});
}

// An area bracket (record::kReportAreas, kPageAreas, kDetailAreas,
// kGroupAreas) around its content.
inline Records Bracket(std::uint16_t opener, Records content) {
  // Opener and closer have no body; the closer is derived from the opener, so the two cannot
  // disagree.
  Records out;
  out.push_back(MakeRecord(opener));
  Append(out, std::move(content));
  out.push_back(MakeRecord(rpt::CloserOf(opener)));
  return out;
}

// id ties the column to a UsedField; name is the bare field name, without the table.
struct Column {
  std::uint32_t id;
  std::string name;
};

// QESession records of one table.
inline Records Database(const std::string& alias, const std::vector<Column>& columns) {
  // Columns become children of the table, and the table a child of the single session record that
  // is returned.
  Records cols;
  for (const Column& c : columns)
    cols.push_back(MakeRecord(rpt::session_record::kColumn,
                              FieldWriter().U32(c.id).String(c.name).String("").U32(11).U32(20).bytes(), {},
                              kQESessionSchema));
  const Bytes table = FieldWriter()
                          .U32(1)
                          .String(alias)
                          .String("")
                          .String(alias)
                          .U32(0)
                          .U32(1)
                          .String(alias)
                          .bytes();
  // The session record carries a schema word of its own, different from that of the table and its
  // columns.
  return {MakeRecord(rpt::session_record::kSession, FieldWriter().U32(1).U32(1).bytes(),
                     {MakeRecord(rpt::session_record::kTable, table, cols, kQESessionSchema)},
                     rpt::schema::kQESessionSession)};
}

}  // namespace oskaran::testing::rpt_build
