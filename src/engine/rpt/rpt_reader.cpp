#include "engine/rpt/rpt_reader.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/dispids.h"
#include "engine/model/item_visits.h"
#include "engine/object.h"
#include "engine/operations.h"
#include "engine/rpt/code_page.h"
#include "engine/rpt/condition_slots.h"
#include "engine/rpt/database_tlv.h"
#include "engine/rpt/field_reader.h"
#include "engine/rpt/qe_session.h"
#include "engine/rpt/where_used_reader.h"
#include "engine/rpt/records.h"
#include "engine/rpt/rpt_format.h"
#include "util/bytes.h"

namespace oskaran::rpt {

namespace {

constexpr std::size_t kMaxIndexed = engine::kMaxI2Index;
// Room made ahead for the sections or objects an item states, at most: a
// count is only checked once the item closes.
constexpr std::size_t kReserveCap = 64;

// Object openers and the object kind each gives, kUnknown for a record
// that opens no object; the closer is CloserOf(opener).
engine::ObjectKind ObjectKind(std::uint16_t opener) {
  switch (opener) {
    case record::kFieldObject: return engine::ObjectKind::kField;
    case record::kTextObject: return engine::ObjectKind::kText;
    case record::kLineObject: return engine::ObjectKind::kLine;
    case record::kBoxObject: return engine::ObjectKind::kBox;
    case record::kSubreportObject: return engine::ObjectKind::kSubreport;
    case record::kPictureObject: return engine::ObjectKind::kPicture;
    case record::kChartObject: return engine::ObjectKind::kChart;
    case record::kCrossTabObject: return engine::ObjectKind::kCrossTab;
    case record::kBlobFieldObject: return engine::ObjectKind::kBlobField;
    case record::kMapObject: return engine::ObjectKind::kMap;
    default: return engine::ObjectKind::kUnknown;
  }
}

bool OpensAnObject(std::uint16_t t) { return ObjectKind(t) != engine::ObjectKind::kUnknown; }

bool IsSubFormat(std::uint16_t t) {
  return t == wrapper::kCommonFormat || t == wrapper::kNumberFormat || t == wrapper::kBooleanFormat ||
         t == wrapper::kDateFormat || t == wrapper::kTimeFormat || t == wrapper::kDateTimeFormat ||
         t == wrapper::kStringFormat;
}

using engine::ErrorKind;

[[noreturn]] void Fail(ErrorKind kind, const std::string& what) { throw engine::Error(kind, what); }

// A record type as the reasons name it.
std::string TypeText(std::uint16_t t) { return "0x" + util::Hex(t, 4); }

// The unmasked variant's records (mask bit clear) mostly have no schema
// word.
void CheckSchema(const RecordNode& r) {
  if (!r.hasSchema && !(r.flags & record_flag::kMasked)) return;
  if (!r.hasSchema || r.schema != schema::kContents)
    Fail(ErrorKind::kUnknownSchema, "the record " + TypeText(r.type) + " has an unknown schema word");
}

// The first child of r of the given type, its schema checked.
const RecordNode& Child(const RecordNode& r, std::uint16_t childType) {
  for (const RecordNode& c : r.children()) {
    if (c.type == childType) {
      CheckSchema(c);
      return c;
    }
  }
  Fail(ErrorKind::kMalformed, "the record " + TypeText(r.type) + " lacks its record " + TypeText(childType));
}

// The first record of the given type in r's subtree, r excluded.
const RecordNode* FindBelow(const RecordNode& r, std::uint16_t wanted, int depth = 0) {
  if (depth > kMaxRecordDepth) return nullptr;
  for (const RecordNode& c : r.children()) {
    if (c.type == wanted) return &c;
    if (const RecordNode* found = FindBelow(c, wanted, depth + 1)) return found;
  }
  return nullptr;
}

// The name a record::kName holds first.
std::string NameOf(const RecordNode& nameRecord) {
  FieldReader r(nameRecord.body);
  return r.String();
}

// --- What one report's Contents holds --------------------------------------

// Views into the Contents records' bodies, which outlive the pools.
struct Formula {
  std::string_view name;
  std::string_view text;
  std::uint16_t kind = 0;
  bool mayBeSelection = true;  // not one of the field manager's drafts
};

// A report group. Its group name reference is what pool-4 references to
// it hold (text and index); a group whose reference is empty has no group
// name field.
struct Group {
  FieldRefView condition;
  FieldRefView nameRef;
  std::size_t position = 0;  // from 1, among the report's groups
  bool HasNameField() const { return !nameRef.Empty(); }
};

struct RunningTotalRecord {
  std::string name;
  FieldRefView summarized;
  FieldRefView secondary;
};

// The pools that field references index, for one report.
struct Pools {
  std::vector<DatabaseColumn> usedFields;  // record::kUsedField, in order: pool::kDatabaseField
  std::vector<Formula> formulas;           // record::kFormulaBody, pre-order: pool::kFormula
  std::vector<Group> groups;
  // Each group name reference (index, text) and the first group that holds it.
  std::map<std::pair<std::uint16_t, std::string_view>, std::size_t> groupByNameRef;
  std::vector<RunningTotalRecord> runningTotals;
  std::string documentName;
  std::uint16_t formatVersion = 0;  // the root's: 7 or 8, or 10 to 14
};

// The formulas of a top-level record's subtree, which follows it in pre-order.
void CollectFormulas(const RecordNode& top, std::vector<Formula>& out, bool mayBeSelection) {
  for (const RecordNode* at = &top; at != &top + top.subtree; ++at) {
    const RecordNode& r = *at;
    if (r.type != record::kFormulaBody) continue;
    CheckSchema(r);
    Formula f;
    f.name = FieldReader(Child(r, record::kName).body).StringView();
    FieldReader fields(r.body);
    const std::uint16_t refs = fields.U16();
    for (std::uint16_t i = 0; i < refs; ++i) fields.ReferenceView();
    f.text = fields.StringView();
    f.kind = fields.Narrow();
    f.mayBeSelection = mayBeSelection;
    out.push_back(std::move(f));
  }
}

Group ReadGroup(const RecordNode& r, std::size_t position) {
  CheckSchema(r);
  FieldReader fields(r.body);
  Group g;
  g.position = position;
  g.condition = fields.ReferenceView();
  fields.Narrow();          // period
  fields.Narrow();          // direction
  fields.Narrow();          // a third option, its meaning not known
  fields.StringView();      // the top N's other group ("Others" in the samples)
  fields.I16();             // top N
  fields.I16();             // a word after top N, its meaning not known
  fields.StringView();      // a second text, its meaning not known
  g.nameRef = fields.ReferenceView();
  if (g.HasNameField() && g.nameRef.pool != pool::kGroupName)
    Fail(ErrorKind::kMalformed, "a group's name field is not a group name");
  return g;
}

// Whether a top-level record opens or closes an area bracket, and which.
bool IsBracketOpen(std::uint16_t t) {
  return t == record::kReportAreas || t == record::kPageAreas || t == record::kDetailAreas || t == record::kGroupAreas;
}
bool IsBracketClose(std::uint16_t t) {
  return t == CloserOf(record::kReportAreas) || t == CloserOf(record::kPageAreas) ||
         t == CloserOf(record::kDetailAreas) || t == CloserOf(record::kGroupAreas);
}

// The tables of a definition of versions 7 and 8, and the texts that its
// used fields' columns point into (stable while more are added).
struct PlainTables {
  std::vector<TlvTable> tables;
  std::deque<std::string> usedFieldNames;
};

// A used field of versions 7 and 8: its clear name "Alias.Field" after
// record::kClearFieldName and its length, split after the longest alias
// that the name begins with, followed by a dot (aliases may hold dots).
DatabaseColumn PlainUsedField(const RecordNode& r, const RecordNode& name, std::uint16_t codePage,
                              PlainTables& plain) {
  util::BigEndianCursor fields(r.body);
  std::uint16_t marker = 0, length = 0;
  std::span<const std::uint8_t> bytes;
  if (!fields.Read(marker) || marker != record::kClearFieldName || !fields.Read(length) || !fields.Take(length, bytes))
    Fail(ErrorKind::kMalformed, "the used field " + NameOf(name) + " does not hold its clear name");
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  raw = raw.substr(0, raw.find('\0'));
  const std::string& text = plain.usedFieldNames.emplace_back(EightBitToUtf8(raw, codePage));
  std::size_t best = 0;
  for (const TlvTable& t : plain.tables)
    if (t.alias.size() > best && text.size() > t.alias.size() && text[t.alias.size()] == '.' &&
        std::string_view(text).starts_with(t.alias))
      best = t.alias.size();
  if (best == 0) Fail(ErrorKind::kUnresolvedReference, "the used field " + text + " names no database table");
  const std::string_view view(text);
  return {view.substr(0, best), view.substr(best + 1)};
}

// plain: the tables of a definition of versions 7 and 8, whose used fields
// name them (null for later versions: columns by id).
Pools ReadPools(const StreamRecords& contents, const std::map<std::uint32_t, DatabaseColumn>& columns,
                PlainTables* plain, std::uint16_t codePage) {
  Pools p;
  const Siblings top = contents.TopLevel();
  if (top.empty() || top.front().type != record::kReportRoot)
    Fail(ErrorKind::kMalformed, "Contents does not begin with the report root");
  {
    const RecordNode& root = top.front();
    CheckSchema(root);
    FieldReader fields(root.body);
    p.formatVersion = fields.U16();  // the designer's version: 12 or 14 in the samples, 7 or 8 in older files
    fields.U16();  // unknown, 0 in every sample
    fields.U8();   // unknown, 0 in every sample
    fields.I16();  // unknown, 0 in every sample
    p.documentName = fields.String();
  }
  std::uint16_t bracket = 0;
  bool inArea = false;
  std::vector<std::uint16_t> openObjects;
  // Versions 7 and 8 keep drafts of the selections among the field
  // manager's definitions: the ones in force follow it, at top level.
  bool fieldManagerEnded = false;
  for (const RecordNode& r : top) {
    const std::uint16_t t = r.type;
    CollectFormulas(r, p.formulas, !plain || (fieldManagerEnded && t == record::kFormula));
    if (t == record::kFieldManagerEnd) fieldManagerEnded = true;
    if (t == record::kUsedField && plain) {
      CheckSchema(r);
      const RecordNode& name = Child(Child(r, record::kFieldName), record::kName);
      p.usedFields.push_back(PlainUsedField(r, name, codePage, *plain));
    } else if (t == record::kUsedField) {
      CheckSchema(r);
      const RecordNode& name = Child(Child(r, record::kFieldName), record::kName);
      FieldReader fields(r.body);
      const std::uint32_t id = fields.U32();
      auto it = columns.find(id);
      if (it == columns.end())
        Fail(ErrorKind::kUnresolvedReference, "the used field " + NameOf(name) + " names no database field");
      p.usedFields.push_back(it->second);
    } else if (t == record::kRunningTotal) {
      CheckSchema(r);
      const RecordNode& body = Child(r, record::kRunningTotalBody);
      RunningTotalRecord total;
      total.name = NameOf(Child(body, record::kName));
      FieldReader fields(body.body);
      fields.Narrow();  // operation
      fields.Narrow();  // a value of the operation's, its meaning not known
      fields.U16();     // a word of unknown meaning
      total.summarized = fields.ReferenceView();
      total.secondary = fields.ReferenceView();
      p.runningTotals.push_back(std::move(total));
    } else if (IsBracketOpen(t)) {
      bracket = t;
    } else if (IsBracketClose(t)) {
      bracket = 0;
    } else if (t == record::kArea) {
      inArea = true;
    } else if (t == record::kAreaEnd) {
      inArea = false;
    } else if (OpensAnObject(t)) {
      openObjects.push_back(t);
    } else if (!openObjects.empty() && t == CloserOf(openObjects.back())) {
      openObjects.pop_back();
    } else if (t == record::kGroup && bracket == record::kGroupAreas && !inArea && openObjects.empty()) {
      p.groups.push_back(ReadGroup(r, p.groups.size() + 1));
    }
  }
  for (std::size_t i = 0; i < p.groups.size(); ++i) {
    const Group& g = p.groups[i];
    if (g.HasNameField()) p.groupByNameRef.try_emplace({g.nameRef.index, g.nameRef.name}, i);
  }
  return p;
}

// --- Field references ------------------------------------------------------

class Resolver {
 public:
  explicit Resolver(const Pools& pools) : pools_(pools) {}

  std::uint16_t FormatVersion() const { return pools_.formatVersion; }

  model::FieldDefinition Field(const FieldRefView& ref) const {
    model::FieldDefinition f;
    switch (ref.pool) {
      case pool::kDatabaseField: {
        if (ref.index >= pools_.usedFields.size())
          Fail(ErrorKind::kUnresolvedReference, "the database field " + std::string(ref.name) + " does not resolve");
        const DatabaseColumn& c = pools_.usedFields[ref.index];
        f.kind = engine::FieldKind::kDatabase;
        f.tableName = c.alias;
        f.fieldName = c.name;
        f.name.reserve(c.alias.size() + c.name.size() + 3);
        f.name.append("{").append(c.alias).append(".").append(c.name).append("}");
        return f;
      }
      case pool::kFormula:
        f.kind = engine::FieldKind::kFormula;
        f.name.append("{@").append(FormulaOf(ref).name).append("}");
        return f;
      case pool::kSummary:
        f.kind = engine::FieldKind::kSummary;
        f.name = SummarySpelling(std::string(ref.name));
        return f;
      case pool::kSpecialField:
        f.kind = engine::FieldKind::kSpecialVar;
        for (char c : ref.name)
          if (c != ' ') f.name += c;
        return f;
      case pool::kGroupName: {
        f.kind = engine::FieldKind::kGroupName;
        // One that names no group (left behind when its group went) is
        // kept as its text: it names no column.
        const Group* g = GroupOf(ref);
        f.name = g ? GroupNameFormula(*g) : std::string(ref.name);
        return f;
      }
      case pool::kParameter: f.kind = engine::FieldKind::kParameter; break;
      case pool::kRunningTotal:
        if (ref.index >= pools_.runningTotals.size())
          Fail(ErrorKind::kUnresolvedReference, "the running total " + std::string(ref.name) + " does not resolve");
        f.kind = engine::FieldKind::kRunningTotal;
        break;
      case pool::kSQLExpression: f.kind = engine::FieldKind::kSQLExpression; break;
      default: Fail(ErrorKind::kUnresolvedReference, "the field " + std::string(ref.name) + " is of an unknown kind");
    }
    if (ref.name.empty()) Fail(ErrorKind::kMalformed, "a field reference has no name");
    f.name.reserve(ref.name.size() + 2);
    f.name.append("{").append(ref.name).append("}");
    return f;
  }

  // The formula form of a reference, or "" for an empty one.
  std::string Form(const FieldRefView& ref) const { return ref.Empty() ? std::string() : Field(ref).name; }

  const Formula& FormulaOf(const FieldRefView& ref) const {
    if (ref.pool != pool::kFormula || ref.index >= pools_.formulas.size())
      Fail(ErrorKind::kUnresolvedReference, "the formula " + std::string(ref.name) + " does not resolve");
    const Formula& f = pools_.formulas[ref.index];
    const std::string_view name = ref.name;
    if (!name.empty() && !(name.starts_with('@') && name.substr(1) == f.name))
      Fail(ErrorKind::kUnresolvedReference, "the formula " + std::string(ref.name) + " does not resolve");
    return f;
  }

  // The group whose own group name reference this is, by text and index:
  // the text is the designer's wording, in any language, and the index is
  // not the group's position.
  const Group* GroupOf(const FieldRefView& ref) const {
    const auto it = pools_.groupByNameRef.find({ref.index, ref.name});
    return it == pools_.groupByNameRef.end() ? nullptr : &pools_.groups[it->second];
  }

  // The stored text of a group's name reference, or Group #N Name (N its
  // position) when that is empty, as the runtime labels it.
  static std::string GroupLabel(const Group& g) {
    if (!g.nameRef.name.empty()) return std::string(g.nameRef.name);
    return "Group #" + std::to_string(g.position) + " Name";
  }

  std::string GroupNameFormula(const Group& g) const { return "GroupName (" + Field(g.condition).name + ")"; }

 private:
  // "Sum of @X" is spelled Sum ({@X}), as the runtime names summaries.
  static std::string SummarySpelling(const std::string& stored) {
    const std::size_t of = stored.find(" of ");
    if (of == std::string::npos) return stored;
    const std::string operation = stored.substr(0, of);
    const std::string argument = stored.substr(of + 4);
    if (argument.find(" of ") != std::string::npos) return operation + " (" + SummarySpelling(argument) + ")";
    return operation + " ({" + argument + "})";
  }

  const Pools& pools_;
};

// --- Layout ----------------------------------------------------------------

enum class AreaPlace { ReportHeader, PageHeader, GroupHeader, Details, GroupFooter, ReportFooter, PageFooter, DetailFooter };

// A subreport link (0x0106) of the main report, kept for its subreport.
struct LinkRecord {
  FieldRefView main;
  std::uint16_t parameter = 0;  // the id of the subreport's parameter
  bool filters = false;         // flag 0: a field of the subreport's follows
  std::uint16_t pool = 0;
  std::uint16_t index = 0;
};

struct AreaItem {
  AreaPlace place = AreaPlace::Details;
  std::size_t statedSections = 0;
  model::Area area;
};

class LayoutReader {
 public:
  // subreportNames: the name of each Subdocument N storage, by N.
  LayoutReader(const Resolver& resolver, const std::map<std::uint32_t, std::string>& subreportNames)
      : resolver_(resolver), subreportNames_(subreportNames) {}

  void Read(const StreamRecords& contents) {
    for (const RecordNode& r : contents.TopLevel()) Step(r);
    if (bracket_ || area_ || section_ || !openObjects_.empty())
      Fail(ErrorKind::kMalformed, "the layout ends inside an item");
  }

  std::vector<model::Area> PresentedAreas() {
    // A detail footer area that holds sections (none in any sample) stays
    // beside the details.
    static constexpr AreaPlace kOrder[] = {AreaPlace::ReportHeader, AreaPlace::PageHeader,   AreaPlace::GroupHeader,
                                           AreaPlace::Details,      AreaPlace::DetailFooter, AreaPlace::GroupFooter,
                                           AreaPlace::ReportFooter, AreaPlace::PageFooter};
    std::vector<model::Area> out;
    out.reserve(areas_.size());
    for (AreaPlace place : kOrder) {
      std::vector<AreaItem*> here;
      for (AreaItem& a : areas_)
        if (a.place == place && !(place == AreaPlace::DetailFooter && a.area.sections.empty())) here.push_back(&a);
      if (place == AreaPlace::GroupFooter) std::reverse(here.begin(), here.end());
      for (AreaItem* a : here) out.push_back(std::move(a->area));
    }
    return out;
  }

  // The links found after the subreport objects, by subdocument number.
  const std::map<std::uint32_t, std::vector<LinkRecord>>& Links() const { return links_; }

 private:
  enum class Target { None, Area, Section, Object };

  void Step(const RecordNode& r) {
    const std::uint16_t t = r.type;
    if (!openObjects_.empty()) {
      if (t == CloserOf(openObjects_.back())) {
        if (openObjects_.size() == 1 && embedded_)
          Fail(ErrorKind::kMalformed, "an embedded field ends outside its text");
        openObjects_.pop_back();
        if (openObjects_.empty()) target_ = Target::None;
        return;
      }
      if (OpensAnObject(t)) {
        openObjects_.push_back(t);  // part of the object (a chart's or cross-tab's own)
        return;
      }
      if (t == record::kSubreportLink) {
        Link(r);
        return;
      }
      if (openObjects_.size() == 1 && openObjects_.back() == record::kTextObject &&
          (t == record::kEmbeddedField || t == CloserOf(record::kEmbeddedField))) {
        Embedded(r);
        return;
      }
      if (t == record::kSubFormatsBegin) subFormats_ = true;
      if (t == record::kSubFormatsEnd) subFormats_ = false;
      if (openObjects_.size() == 1) Wrapper(r);
      return;
    }
    if (IsBracketOpen(t)) {
      if (bracket_) Fail(ErrorKind::kMalformed, "an area bracket opens inside another");
      CheckSchema(r);
      bracket_ = t;
      bracketAreas_ = 0;
    } else if (IsBracketClose(t)) {
      if (CloserOf(bracket_) != t || area_) Fail(ErrorKind::kMalformed, "an area bracket closes out of place");
      bracket_ = 0;
    } else if (t == record::kArea) {
      OpenArea(r);
    } else if (t == record::kAreaEnd) {
      if (!area_ || section_) Fail(ErrorKind::kMalformed, "an area closes out of place");
      if (areas_.back().area.sections.size() != areas_.back().statedSections)
        Fail(ErrorKind::kCountMismatch,
             "the area " + areas_.back().area.name + " does not hold the sections it states");
      area_ = false;
      target_ = Target::None;
    } else if (t >= record::kFirstBand && t <= record::kLastBand) {
      if ((t - record::kFirstBand) % 2 == 0)
        OpenSection(r);
      else
        CloseSection(r);
    } else if (OpensAnObject(t)) {
      OpenObject(r);
    } else if (t == record::kSubreportLink) {
      Link(r);
    } else {
      Wrapper(r);
    }
  }

  void OpenArea(const RecordNode& r) {
    if (!bracket_ || area_) Fail(ErrorKind::kMalformed, "an area stands outside an area bracket");
    CheckSchema(r);
    if (++bracketAreas_ > 2) Fail(ErrorKind::kMalformed, "an area bracket holds more than two areas");
    const bool header = bracketAreas_ == 1;
    AreaItem item;
    switch (bracket_) {
      case record::kReportAreas: item.place = header ? AreaPlace::ReportHeader : AreaPlace::ReportFooter; break;
      case record::kPageAreas: item.place = header ? AreaPlace::PageHeader : AreaPlace::PageFooter; break;
      case record::kDetailAreas: item.place = header ? AreaPlace::Details : AreaPlace::DetailFooter; break;
      default: item.place = header ? AreaPlace::GroupHeader : AreaPlace::GroupFooter; break;
    }
    FieldReader fields(r.body);
    fields.I32();  // a word of unknown meaning
    item.statedSections = fields.U16();
    item.area.name = fields.String();
    item.area.sections.reserve(std::min<std::size_t>(item.statedSections, kReserveCap));
    areas_.push_back(std::move(item));
    if (areas_.size() > kMaxIndexed) Fail(ErrorKind::kBoundExceeded, "the report holds more than 32767 areas");
    area_ = true;
    target_ = Target::Area;
  }

  void OpenSection(const RecordNode& r) {
    if (!area_ || section_) Fail(ErrorKind::kMalformed, "a section stands outside an area");
    CheckSchema(r);
    const RecordNode& body = Child(r, record::kSectionBody);
    FieldReader fields(body.body);
    fields.I32();  // height
    fields.I16();  // a word of unknown meaning
    statedObjects_ = fields.U16();
    model::Section s;
    s.name = fields.String();
    s.objects.reserve(std::min(statedObjects_, kReserveCap));
    areas_.back().area.sections.push_back(std::move(s));
    if (++sections_ > kMaxIndexed) Fail(ErrorKind::kBoundExceeded, "the report holds more than 32767 sections");
    section_ = true;
    band_ = r.type;
    target_ = Target::Section;
  }

  void CloseSection(const RecordNode& r) {
    if (!section_ || r.type != CloserOf(band_)) Fail(ErrorKind::kMalformed, "a section closes out of place");
    model::Section& s = areas_.back().area.sections.back();
    if (s.objects.size() != statedObjects_)
      Fail(ErrorKind::kCountMismatch, "the section " + s.name + " does not hold the objects it states");
    section_ = false;
    target_ = Target::None;
  }

  void OpenObject(const RecordNode& r) {
    if (!section_) Fail(ErrorKind::kMalformed, "a report object stands outside a section");
    CheckSchema(r);
    model::Section& section = areas_.back().area.sections.back();
    model::ReportObject o;
    o.kind = ObjectKind(r.type);
    const RecordNode* body = FindBelow(r, record::kObjectBody);
    if (!body)
      Fail(ErrorKind::kMalformed,
           "the report object " + TypeText(r.type) + " lacks its record " + TypeText(record::kObjectBody));
    CheckSchema(*body);
    {
      FieldReader fields(body->body);
      fields.I32();  // width
      fields.I32();  // height
      for (int i = 0; i < 4; ++i) fields.NarrowTwips();
      o.name = fields.String();
    }
    if (r.type == record::kFieldObject || r.type == record::kBlobFieldObject) {
      FieldReader fields(r.body);
      const FieldRefView source = fields.ReferenceView();
      if (source.Empty()) Fail(ErrorKind::kMalformed, "the field object " + o.name + " has no data source");
      o.field = resolver_.Field(source);
    } else if (r.type == record::kSubreportObject) {
      FieldReader fields(r.body);
      const std::uint32_t subdocument = fields.U32();
      fields.I16();  // links
      fields.I16();  // on demand
      AddSlot(fields.ReferenceView(), kSubreportCaptionCode, o.conditions);
      AddSlot(fields.ReferenceView(), kSubreportTabTextCode, o.conditions);
      auto name = subreportNames_.find(subdocument);
      o.subreportName = name != subreportNames_.end() ? name->second : "Subdocument " + std::to_string(subdocument);
      lastSubdocument_ = subdocument;
      links_[subdocument];
    }
    section.objects.push_back(std::move(o));
    if (section.objects.size() > kMaxIndexed)
      Fail(ErrorKind::kBoundExceeded, "a section holds more than 32767 report objects");
    openObjects_.push_back(r.type);
    target_ = Target::Object;
    subFormats_ = false;
    embedded_ = false;
  }

  // A field embedded in a text object: what follows up to its closer (its
  // font, its sub-formats) is its own, not the text object's.
  void Embedded(const RecordNode& r) {
    const bool opens = r.type == record::kEmbeddedField;
    if (opens == embedded_) Fail(ErrorKind::kMalformed, "an embedded field opens or closes out of place");
    embedded_ = opens;
    subFormats_ = false;
    if (!opens) return;
    CheckSchema(r);
    const FieldRefView ref = FieldReader(r.body).ReferenceView();
    model::EmbeddedField& e = areas_.back().area.sections.back().objects.back().embeddedFields.emplace_back();
    // It places nothing, so one that does not resolve keeps its text, no
    // kind, rather than refuse a report the runtime shows.
    try {
      e.field = resolver_.Field(ref);
    } catch (const engine::Error&) {
      e.field.name = std::string(ref.name);
    }
  }

  void Link(const RecordNode& r) {
    if (!lastSubdocument_) Fail(ErrorKind::kMalformed, "a subreport link stands before any subreport object");
    CheckSchema(r);
    FieldReader fields(r.body);
    LinkRecord link;
    link.parameter = fields.U16();
    link.main = fields.ReferenceView();
    if (fields.I16() == 0) {
      link.filters = true;
      link.pool = fields.Narrow();
      link.index = fields.U16();
    }
    resolver_.Field(link.main);  // must resolve
    links_[*lastSubdocument_].push_back(link);
  }

  void Wrapper(const RecordNode& r) {
    const std::span<const std::int16_t> slots = ConditionSlots(r.type);
    if (slots.empty()) return;
    model::Conditions* out = nullptr;
    if (r.type == wrapper::kAreaOrSection) {
      if (target_ == Target::Area) out = &areas_.back().area.conditions;
      if (target_ == Target::Section) out = &areas_.back().area.sections.back().conditions;
    } else if (target_ == Target::Object) {
      const bool subFormat = IsSubFormat(r.type);
      model::ReportObject& o = areas_.back().area.sections.back().objects.back();
      if (subFormat == subFormats_) out = embedded_ ? &o.embeddedFields.back().conditions : &o.conditions;
    }
    if (!out) return;
    CheckSchema(r);
    if (r.children().empty() || r.children().front().type != ValueRecordOf(r.type))
      Fail(ErrorKind::kMalformed, "the condition record " + TypeText(r.type) + " lacks its value record");
    FieldReader fields(r.body);
    std::size_t slot = 0;
    for (; !fields.AtEnd(); ++slot) {
      if (fields.SkipEmptyReference()) continue;  // most slots
      const FieldRefView ref = fields.ReferenceView();
      if (ref.Empty()) continue;
      if (slot >= slots.size())
        Fail(ErrorKind::kMalformed, "the condition record " + TypeText(r.type) + " fills a slot it does not have");
      AddSlot(ref, slots[slot], *out);
    }
    const std::optional<std::size_t> stored = StoredSlots(r.type, resolver_.FormatVersion());
    if (stored && slot > *stored)
      Fail(ErrorKind::kMalformed, "the condition record " + TypeText(r.type) + " holds " + std::to_string(slot) +
                                      " slots, more than version " + std::to_string(resolver_.FormatVersion()) +
                                      " stores");
  }

  void AddSlot(const FieldRefView& ref, std::int16_t code, model::Conditions& out) const {
    if (ref.Empty()) return;
    const Formula& f = resolver_.FormulaOf(ref);
    if (code == kNoCode || f.text.empty()) return;
    out.emplace(code, std::string(f.text));
  }

  const Resolver& resolver_;
  const std::map<std::uint32_t, std::string>& subreportNames_;
  std::vector<AreaItem> areas_;
  std::uint16_t bracket_ = 0;
  int bracketAreas_ = 0;
  bool area_ = false;
  bool section_ = false;
  std::uint16_t band_ = 0;
  std::size_t statedObjects_ = 0;
  std::size_t sections_ = 0;
  std::vector<std::uint16_t> openObjects_;
  bool subFormats_ = false;
  bool embedded_ = false;  // inside a text object's embedded field
  Target target_ = Target::None;
  std::optional<std::uint32_t> lastSubdocument_;
  std::map<std::uint32_t, std::vector<LinkRecord>> links_;
};

// --- Reports ---------------------------------------------------------------

struct DecodedReport {
  StreamRecords contents;
  std::optional<StreamRecords> session;  // what the columns' names point into; whole for where-used
  std::map<std::uint32_t, DatabaseColumn> columns;
  std::unique_ptr<PlainTables> plain;  // versions 7 and 8: the same
  Pools pools;
};

// The records of a decoded stream, their failures named by the stream. Of
// QESession only the tables are read (qe_session.h): the rest is checked,
// not kept, unless the where-used list reads it (whole).
StreamRecords ParseStream(std::span<const std::uint8_t> stream, StreamKind kind, bool whole = false) {
  try {
    if (!whole && (kind == StreamKind::QESession || kind == StreamKind::UnmaskedQESession))
      return StreamRecords::ParseKeeping(stream, kind, session_record::kTable);
    return StreamRecords::Parse(stream, kind);
  } catch (const engine::Error& e) {
    throw e.WithContext(kind == StreamKind::QESession || kind == StreamKind::UnmaskedQESession ? compound::kQESession
                                                                                          : compound::kContents);
  }
}

DecodedReport Decode(const ReportStreams& streams, std::uint16_t codePage, bool whereUsed) {
  if (streams.plain) {
    DecodedReport d{ParseStream(streams.contents, StreamKind::PlainContents), {}, {}, {}, {}};
    d.plain = std::make_unique<PlainTables>();
    d.plain->tables = ReadDatabaseTlv(streams.databaseTlv, codePage);
    d.pools = ReadPools(d.contents, d.columns, d.plain.get(), codePage);
    return d;
  }
  DecodedReport d{ParseStream(streams.contents, streams.unmasked ? StreamKind::UnmaskedContents : StreamKind::Contents),
                  ParseStream(streams.qeSession,
                              streams.unmasked ? StreamKind::UnmaskedQESession : StreamKind::QESession, whereUsed),
                  {},
                  {},
                  {}};
  d.columns = ReadDatabaseColumns(*d.session);
  d.pools = ReadPools(d.contents, d.columns, nullptr, codePage);
  return d;
}

// One report's items; links fills the links found after its subreport
// objects (main report only).
model::Report MakeReport(const DecodedReport& d, const std::map<std::uint32_t, std::string>& subreportNames,
                         std::map<std::uint32_t, std::vector<LinkRecord>>* links) {
  const Resolver resolver(d.pools);
  model::Report report;
  bool haveRecordSelection = false, haveGroupSelection = false;
  for (const Formula& f : d.pools.formulas) {
    if (f.kind == formula_kind::kNamed) {
      report.formulaFields.push_back({std::string(f.name), std::string(f.text)});
    } else if (!f.mayBeSelection) {
      continue;
    } else if (f.kind == formula_kind::kRecordSelection && !haveRecordSelection) {
      report.recordSelectionFormula = f.text;
      haveRecordSelection = true;
    } else if (f.kind == formula_kind::kGroupSelection && !haveGroupSelection) {
      report.groupSelectionFormula = f.text;
      haveGroupSelection = true;
    }
  }
  for (const Group& g : d.pools.groups) {
    if (!g.HasNameField()) continue;
    model::GroupNameField field;
    field.kind = engine::FieldKind::kGroupName;
    field.name = resolver.GroupNameFormula(g);
    field.groupFormula = field.name;
    field.groupLabel = Resolver::GroupLabel(g);
    report.groupNameFields.push_back(std::move(field));
  }
  for (const RunningTotalRecord& t : d.pools.runningTotals)
    report.runningTotals.push_back({t.name, resolver.Form(t.summarized), resolver.Form(t.secondary)});
  LayoutReader layout(resolver, subreportNames);
  layout.Read(d.contents);
  report.areas = layout.PresentedAreas();
  if (links) *links = layout.Links();
  return report;
}

// What the where-used list reads of a decoded report: its records, no
// stream parsed again.
WhereUsedSource WhereUsedSourceOf(const DecodedReport& d, std::uint16_t codePage,
                                  std::vector<SubreportLinkRead> links) {
  WhereUsedSource source;
  source.contents = &d.contents;
  source.session = d.session ? &*d.session : nullptr;
  if (d.plain) source.tlvTables = d.plain->tables;
  source.codePage = codePage;
  source.usedFields.reserve(d.pools.usedFields.size());
  for (const DatabaseColumn& c : d.pools.usedFields)
    source.usedFields.push_back("{" + std::string(c.alias) + "." + std::string(c.name) + "}");
  source.links = std::move(links);
  return source;
}

std::uint64_t DecodedBytes(const ReportFileStreams& streams) {
  std::uint64_t bytes = streams.fileBytesHeld + streams.main.contents.size() + streams.main.qeSession.size() +
                       streams.main.databaseTlv.size();
  for (const auto& [number, sub] : streams.subdocuments)
    bytes += sub.contents.size() + sub.qeSession.size() + sub.databaseTlv.size();
  return bytes;
}

// read's failures name the file already; BuildReport's are named here.
// Null when read gives nothing.
std::shared_ptr<const model::Report> Load(const std::string& name,
                                          const std::function<std::optional<ReportFileStreams>()>& read,
                                          bool whereUsed) {
  try {
    const std::optional<ReportFileStreams> given = read();
    if (!given) return nullptr;
    const ReportFileStreams& streams = *given;
    try {
      auto report = std::make_shared<model::Report>(BuildReport(streams, whereUsed));
      report->source = model::ReadFrom::kReportFile;
      report->decodedBytes = DecodedBytes(streams);
      return report;
    } catch (const engine::Error& e) {
      throw e.WithContext(name);
    }
  } catch (const engine::Error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw engine::Error(ErrorKind::kBoundExceeded, "cannot read the report file " + name + ": out of memory");
  } catch (const std::exception& e) {
    throw engine::Error(ErrorKind::kOperationFailed, "cannot read the report file " + name + ": " + e.what());
  }
}

}  // namespace

model::Report BuildReport(const ReportFileStreams& streams, bool whereUsed) {
  if (streams.subdocuments.size() > kMaxSubreports)
    Fail(ErrorKind::kBoundExceeded, "the file holds more than " + std::to_string(kMaxSubreports) + " subreports");
  const DecodedReport main = Decode(streams.main, streams.codePage, whereUsed);
  std::map<std::uint32_t, DecodedReport> subs;
  std::map<std::uint32_t, std::string> names;
  for (const auto& [number, s] : streams.subdocuments) {
    try {
      DecodedReport d = Decode(s, streams.codePage, whereUsed);
      names.emplace(number, d.pools.documentName);
      subs.emplace(number, std::move(d));
    } catch (const engine::Error& e) {
      throw e.WithContext("Subdocument " + std::to_string(number));
    }
  }
  std::map<std::uint32_t, std::vector<LinkRecord>> links;
  model::Report report = MakeReport(main, names, &links);
  const Resolver mainResolver(main.pools);
  for (const auto& [number, d] : subs) {
    try {
      model::Report sub = MakeReport(d, {}, nullptr);
      sub.name = names.at(number);
      std::vector<SubreportLinkRead> feeding;
      if (auto it = links.find(number); it != links.end()) {
        for (const LinkRecord& link : it->second) {
          sub.links.push_back({mainResolver.Field(link.main)});
          if (whereUsed)
            feeding.push_back({sub.links.back().mainReportField.name, link.parameter, link.filters, link.pool,
                               link.index});
        }
      }
      if (whereUsed) sub.whereUsed = ReadWhereUsed(WhereUsedSourceOf(d, streams.codePage, std::move(feeding)), sub);
      report.subreports.push_back(std::move(sub));
    } catch (const engine::Error& e) {
      throw e.WithContext("Subdocument " + std::to_string(number));
    }
  }
  model::CheckAuditWork(report);
  if (whereUsed) report.whereUsed = ReadWhereUsed(WhereUsedSourceOf(main, streams.codePage, {}), report);
  return report;
}

std::shared_ptr<const model::Report> LoadReportFile(platform::System& system, const std::string& path,
                                                    bool whereUsed) {
  return Load(path, [&] { return std::optional<ReportFileStreams>(ReadReportFile(system, path)); }, whereUsed);
}

std::shared_ptr<const model::Report> LoadReportSourceIfCompound(platform::ByteSource& file, const std::string& path,
                                                                bool whereUsed) {
  return Load(path, [&] { return ReadReportSourceIfCompound(file, path); }, whereUsed);
}

std::shared_ptr<const model::Report> LoadReportBytes(std::span<const std::uint8_t> bytes, const std::string& name,
                                                     bool whereUsed) {
  return Load(name, [&] { return std::optional<ReportFileStreams>(ReadReportBytes(bytes, name)); }, whereUsed);
}

}  // namespace oskaran::rpt
