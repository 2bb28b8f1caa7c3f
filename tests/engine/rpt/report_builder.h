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

inline constexpr std::uint16_t kNoIndex = FieldRef::kNoIndex;

inline FieldRef FormulaRef(const std::string& name, std::uint16_t index) { return {"@" + name, 1, index}; }
inline FieldRef DatabaseRef(const std::string& name, std::uint16_t index) { return {name, 0, index}; }

inline Record Named(const std::string& name) {
  return MakeRecord(0x0071, FieldWriter().String(name).Narrow(0).U16(0).String("").bytes());
}

inline Record Root(const std::string& documentName) {
  return MakeRecord(0x0064, FieldWriter().U16(0).U16(0).U8(0).I16(0).String(documentName).bytes());
}

inline Record UsedField(const std::string& name, std::uint32_t fieldId) {
  return MakeRecord(0x0073, FieldWriter().U32(fieldId).bytes(), {MakeRecord(0x0072, {}, {Named(name)})});
}

inline Record Formula(const std::string& name, const std::string& text, std::uint16_t kind = 0) {
  const Bytes body = FieldWriter().U16(0).String(text).Narrow(kind).Narrow(0).bytes();
  return MakeRecord(0x0077, FieldWriter().U32(0).bytes(), {MakeRecord(0x0076, body, {Named(name)})});
}

// A condition wrapper: its value record, then one reference per slot.
inline Record Wrapper(std::uint16_t type, const std::vector<FieldRef>& slots) {
  FieldWriter body;
  for (const FieldRef& ref : slots) body.Reference(ref);
  return MakeRecord(type, body.bytes(), {MakeRecord(static_cast<std::uint16_t>(type - 1), FieldWriter().U16(1).bytes())});
}

// slots empty slots, then ref in slot `slot`.
inline std::vector<FieldRef> FilledSlot(std::size_t slot, const FieldRef& ref) {
  std::vector<FieldRef> slots(slot + 1);
  slots[slot] = ref;
  return slots;
}

inline Record ObjectBody(const std::string& name) {
  return MakeRecord(0x009E, FieldWriter().I32(1440).I32(240).Twips(0).Twips(0).Twips(0).Twips(0).String(name).bytes());
}

using Records = std::vector<Record>;

inline void Append(Records& out, Records more) {
  for (Record& r : more) out.push_back(std::move(r));
}

inline Records Area(const std::string& name, std::uint16_t sections, Records content,
                    const std::vector<FieldRef>& slots = {}) {
  Records out;
  out.push_back(MakeRecord(0x008A, FieldWriter().I32(0).U16(sections).String(name).I32(-1).bytes()));
  out.push_back(MakeRecord(0x009C, {}, {MakeRecord(0x009B, FieldWriter().Narrow(1).U16(0).bytes())}));
  out.push_back(Wrapper(0x00FF, slots));
  Append(out, std::move(content));
  out.push_back(MakeRecord(0x008B));
  return out;
}

// band: the opener of the section's kind (0x008D report header, ..., 0x0099
// group footer).
inline Records Section(std::uint16_t band, const std::string& name, std::uint16_t objects, Records content,
                       const std::vector<FieldRef>& slots = {}) {
  Records out;
  out.push_back(MakeRecord(band, {}, {MakeRecord(0x008C, FieldWriter().I32(240).I16(0).U16(objects).String(name).bytes())}));
  out.push_back(MakeRecord(0x009D, {}, {MakeRecord(0x009C, {}, {MakeRecord(0x009B, FieldWriter().Narrow(1).U16(0).bytes())})}));
  out.push_back(Wrapper(0x00FF, slots));
  Append(out, std::move(content));
  out.push_back(MakeRecord(static_cast<std::uint16_t>(band + 1)));
  return out;
}

inline Records FieldObject(const std::string& name, const FieldRef& source, Records wrappers = {}) {
  Records out;
  out.push_back(MakeRecord(0x009F, FieldWriter().Reference(source).bytes(), {ObjectBody(name)}));
  Append(out, std::move(wrappers));
  out.push_back(MakeRecord(0x00A0));
  return out;
}

// An object without a data source (text, line, box, ...), by its opener.
inline Records PlainObject(std::uint16_t opener, const std::string& name, Records wrappers = {}) {
  Records out;
  out.push_back(MakeRecord(opener, {}, {ObjectBody(name)}));
  Append(out, std::move(wrappers));
  out.push_back(MakeRecord(static_cast<std::uint16_t>(opener + 1)));
  return out;
}

// A subreport object naming Subdocument `subdocument`, with links whose
// main report fields are these.
inline Records SubreportObject(const std::string& name, std::uint32_t subdocument, const std::vector<FieldRef>& links = {},
                               const FieldRef& caption = {}, const FieldRef& tabText = {}) {
  Records out;
  out.push_back(MakeRecord(
      0x00A3, FieldWriter().U32(subdocument).I16(links.empty() ? 0 : 1).I16(0).Reference(caption).Reference(tabText).bytes(),
      {ObjectBody(name)}));
  for (std::size_t i = 0; i < links.size(); ++i)
    out.push_back(MakeRecord(0x0106, FieldWriter().U16(static_cast<std::uint16_t>(i)).Reference(links[i]).I16(1).bytes()));
  out.push_back(MakeRecord(0x00A4));
  return out;
}

// A report group's record: its condition field and its group name field.
inline Record GroupRecord(const FieldRef& condition, int number) {
  return MakeRecord(0x00E5, FieldWriter()
                                .Reference(condition)
                                .Narrow(0)
                                .Narrow(0)
                                .Narrow(0)
                                .String("")
                                .I16(0)
                                .I16(0)
                                .String("")
                                .Reference({"Group #" + std::to_string(number) + " Name", 4,
                                            static_cast<std::uint16_t>(number - 1)})
                                .Reference({})
                                .bytes());
}

// An area bracket (0x0082 report, 0x0084 page, 0x0086 detail, 0x0088
// group) around its content.
inline Records Bracket(std::uint16_t opener, Records content) {
  Records out;
  out.push_back(MakeRecord(opener));
  Append(out, std::move(content));
  out.push_back(MakeRecord(static_cast<std::uint16_t>(opener + 1)));
  return out;
}

struct Column {
  std::uint32_t id;
  std::string name;
};

// QESession records of one table.
inline Records Database(const std::string& alias, const std::vector<Column>& columns) {
  Records cols;
  for (const Column& c : columns)
    cols.push_back(MakeRecord(0x0004, FieldWriter().U32(c.id).String(c.name).String("").U32(11).U32(20).bytes(), {},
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
  return {MakeRecord(0x0001, FieldWriter().U32(1).U32(1).bytes(), {MakeRecord(0x0003, table, cols, kQESessionSchema)},
                     0x0902)};
}

}  // namespace oskaran::testing::rpt_build
