#include "engine/dump/dump_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <pugixml.hpp>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/condition_formula_types.h"
#include "engine/dump/dump_where_used.h"
#include "engine/dump/xml_characters.h"
#include "engine/dispids.h"
#include "engine/model/item_visits.h"
#include "engine/object.h"
#include "engine/operations.h"

namespace oskaran::dump {

namespace {

using Node = pugi::xml_node;

// Whitespace, comments and processing instructions are not kept; CDATA
// sections are text; the DOCTYPE is kept as its text, to be checked.
constexpr unsigned kParseOptions = pugi::parse_fragment | pugi::parse_cdata | pugi::parse_escapes |
                                   pugi::parse_wconv_attribute | pugi::parse_eol | pugi::parse_doctype;

// --- Bounded parsing -------------------------------------------------------

// What pugixml may still allocate while the current thread reads a dump,
// and whether the system refused an allocation within it; null when no
// dump is being read (allocations are then not counted).
struct Allowance {
  std::size_t remaining;
  bool refused = false;
};
thread_local Allowance* parseAllowance = nullptr;

void* CountedAllocate(std::size_t size) {
  if (parseAllowance) {
    if (size > parseAllowance->remaining) return nullptr;  // pugixml answers status_out_of_memory
    parseAllowance->remaining -= size;
  }
  void* p = std::malloc(size);
  if (!p && parseAllowance) parseAllowance->refused = true;
  return p;
}

void Deallocate(void* p) { std::free(p); }

// pugixml's own functions are malloc and free, so memory taken before the
// switch is given back correctly after it.
void UseCountedAllocation() {
  static const bool installed = [] {
    pugi::set_memory_management_functions(CountedAllocate, Deallocate);
    return true;
  }();
  (void)installed;
}

class ParseAllowance {
 public:
  explicit ParseAllowance(std::size_t bytes) : allowance_{bytes} {
    UseCountedAllocation();
    parseAllowance = &allowance_;
  }
  ~ParseAllowance() { parseAllowance = nullptr; }
  ParseAllowance(const ParseAllowance&) = delete;
  ParseAllowance& operator=(const ParseAllowance&) = delete;

  // Whether the system, not the allowance, refused an allocation.
  bool refused() const { return allowance_.refused; }

 private:
  Allowance allowance_;
};

// --- Files -----------------------------------------------------------------
//
// The file at the report's path is tried first, and only when it is a
// regular file that begins (after a UTF-8 byte order mark and white space)
// with '<'; anything else there, a real report file included, is passed
// over unread. When it is not a well-formed Report document, or cannot be
// read within the limits, the dump beside it is tried: the path with its
// last extension (from the file name's last dot; a directory's dots do not
// count) replaced by ".xml", or ".xml" appended to a name without a dot.
// When that is the path itself, it is not read twice. A file is opened
// without blocking, then examined (what was opened, not what the path named
// a moment before), and read only when it is a regular file: no FIFO or
// device, even one swapped in for a report while the run goes on, can stall
// the run.

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether a file that begins with head (the whole file when complete) may
// be an XML document: '<' first, after a UTF-8 byte order mark and white
// space. A head made only of white space leaves it open unless complete.
bool MayBeXml(std::string_view head, bool complete) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  std::size_t i = 0;
  while (i < head.size() && IsXmlSpace(head[i])) ++i;
  if (i == head.size()) return !complete;
  return head[i] == '<';
}

// Appends up to limit bytes of the file to out, read straight into it;
// false on a read error.
bool ReadUpTo(platform::ByteSource& in, std::size_t limit, DumpText& out) {
  while (out.size() < limit) {
    const std::size_t have = out.size();
    // What the string holds room for (the size the file had), and a little
    // more when that is full, to see whether the file ends there.
    const std::size_t room = out.capacity() > have ? out.capacity() - have : std::size_t{1} << 12;
    const std::size_t ask = std::min(room, limit - have);
    out.resize(have + ask);
    std::size_t got = 0;
    const bool read = in.ReadAt(have, {reinterpret_cast<std::uint8_t*>(out.data() + have), ask}, got);
    out.resize(have + got);
    if (!read) return false;
    if (got < ask) return true;
  }
  return true;
}

using engine::ErrorKind;

// Why a file is not read as a dump, or nothing when it is read: its kind
// and a reason that the caller prefixes with the file's name.
using Refusal = std::optional<engine::Error>;

Refusal Refuse(ErrorKind kind, std::string why) { return engine::Error(kind, std::move(why)); }

// Reads the file whole into out. With sniff, a file that cannot be an XML
// document is left after its first bytes. Gives the reason when the file
// is not read, or nothing. The system opened it without blocking and
// examined it, so that no FIFO or device, even one put in place of a
// report while the run goes on, can stall the run.
Refusal ReadDumpFile(platform::OpenedFile& file, bool sniff, DumpText& out) {
  out.clear();
  if (!file.source) {
    if (file.error.kind == platform::PathFailure::kNotAFile) return Refuse(ErrorKind::kIo, "is not a regular file");
    return Refuse(ErrorKind::kIo, "cannot be opened (" + file.error.reason + ")");
  }
  platform::ByteSource& in = *file.source;
  const std::uint64_t size = in.Size();
  const auto tooLarge = [] {
    return Refuse(ErrorKind::kBoundExceeded, "is larger than " + std::to_string(kMaxDumpBytes) + " bytes");
  };
  if (size > kMaxDumpBytes) return tooLarge();
  // Reading one byte beyond the limit tells a file that grew since it was
  // measured; the parser needs one more byte after the text.
  out.reserve(static_cast<std::size_t>(size) + 2);
  constexpr std::size_t kHead = 512;
  if (!ReadUpTo(in, sniff ? kHead : kMaxDumpBytes + 1, out)) return Refuse(ErrorKind::kIo, "cannot be read");
  if (sniff) {
    if (!MayBeXml(View(out), out.size() < kHead)) return Refuse(ErrorKind::kNotAReportFile, "is not an XML document");
    if (!ReadUpTo(in, kMaxDumpBytes + 1, out)) return Refuse(ErrorKind::kIo, "cannot be read");
  }
  if (out.size() > kMaxDumpBytes) return tooLarge();
  return std::nullopt;
}

// --- Checking the document -------------------------------------------------
//
// A dump is a document without NUL bytes, well-formed as pugixml
// checks it, with exactly one root element named Report (no prefix, case
// counts) and nothing but the XML declaration, a DOCTYPE, comments,
// processing instructions and white space outside it; no element holds an
// attribute twice, and no character data or attribute value holds a
// character that XML does not allow, written (a control character other
// than tab, line feed and carriage return, U+FFFE, U+FFFF, an encoded
// surrogate) or referred to (&#0;, &#xD800;, a value past U+10FFFF). It is
// read in the encoding its XML declaration names, UTF-8 (well-formed),
// ISO-8859-1 or windows-1252, and refused in any other (UTF-16 holds NUL
// bytes). A DOCTYPE that declares an entity (<!ENTITY, internal or
// external, general or parameter) is refused; any other is skipped unread:
// no DTD is processed, nothing fetched. A reference to an undefined entity
// stays in the text as written ("&name;"); the five predefined entities and
// character references are decoded.

// Whether the DOCTYPE's text (as pugixml keeps it: the name, the external
// identifier, the internal subset) declares an entity, outside comments,
// processing instructions and quoted literals.
bool DeclaresEntity(std::string_view doctype) {
  constexpr std::string_view kEntity = "<!ENTITY";
  for (std::size_t i = 0; i < doctype.size(); ++i) {
    const char c = doctype[i];
    std::size_t end = i;
    if (c == '"' || c == '\'') {
      end = doctype.find(c, i + 1);
    } else if (doctype.compare(i, 4, "<!--") == 0) {
      end = doctype.find("-->", i + 4);
      if (end != std::string_view::npos) end += 2;
    } else if (doctype.compare(i, 2, "<?") == 0) {
      end = doctype.find("?>", i + 2);
      if (end != std::string_view::npos) end += 1;
    } else if (doctype.compare(i, kEntity.size(), kEntity) == 0) {
      return true;
    }
    if (end == std::string_view::npos) return false;
    i = end;
  }
  return false;
}

// A fault of the tree met while it is read: why the dump is refused.
struct TreeFault {
  engine::ErrorKind kind;
  std::string why;
};

// Moves c on to the first element among itself and its next siblings;
// false when there is none. A node past the last has the type node_null,
// so the walk asks each node one question.
bool SkipToElement(Node& c) {
  for (;; c = c.next_sibling()) {
    const pugi::xml_node_type type = c.type();
    if (type == pugi::node_element) return true;
    if (type == pugi::node_null) return false;
  }
}

// Checks every element of the tree once, as the reader meets it, in
// document order: its nesting depth (the root's is 1), the number of
// elements so far, and that no two of its attributes share a name. Throws
// TreeFault at the first fault.
class TreeCheck {
 public:
  // letGo: the report objects' nodes are taken out of the tree once read
  // (ChildrenLetGo).
  explicit TreeCheck(bool letGo) : letGo_(letGo) {}

  // Checks e, met at depth, and hands each of its attributes, in order, to
  // f(name, attribute).
  template <class F>
  void Enter(Node e, int depth, F&& f) {
    if (depth > kMaxDepth)
      throw TreeFault{ErrorKind::kBoundExceeded, "elements nest deeper than " + std::to_string(kMaxDepth) + " levels"};
    if (++elements_ > kMaxElements)
      throw TreeFault{ErrorKind::kBoundExceeded, "holds more than " + std::to_string(kMaxElements) + " elements"};
    // Every attribute of every element passes here, so a name is measured
    // once (strlen, many bytes at a time) and keyed by its length and a
    // few of its bytes; only names whose keys meet are compared. Past a few
    // dozen, a set takes over.
    constexpr std::size_t kShort = 32;
    struct Seen {  // left uninitialised: this runs for every element
      std::uint64_t hash;
      const char* name;
      std::size_t size;
    };
    Seen seen[kShort];
    std::size_t count = 0;
    std::uint64_t buckets = 0;  // one bit per key value modulo 64
    std::optional<std::unordered_set<std::string_view>> many;
    // A parsed attribute's name is never empty; past the last, it is.
    for (pugi::xml_attribute a = e.first_attribute();; a = a.next_attribute()) {
      const char* const start = a.name();
      if (!*start) return;
      const std::string_view name(start, std::strlen(start));
      bool twice = false;
      if (count < kShort) {
        const auto byte = [&](std::size_t k) { return std::uint64_t{static_cast<unsigned char>(start[k])}; };
        const std::size_t last = name.size() - 1;
        const std::uint64_t hash =
            (name.size() ^ (byte(0) << 16) ^ (byte(last / 2) << 24) ^ (byte(last) << 32)) * 0x9E3779B97F4A7C15u;
        const std::uint64_t bit = std::uint64_t{1} << (hash >> 58);
        if (buckets & bit)
          for (std::size_t i = 0; i < count && !twice; ++i)
            twice = seen[i].hash == hash && std::string_view(seen[i].name, seen[i].size) == name;
        buckets |= bit;
        seen[count++] = {hash, start, name.size()};
      } else {
        if (!many) {
          many.emplace();
          for (const Seen& s : seen) many->insert(std::string_view(s.name, s.size));
        }
        twice = !many->insert(name).second;
      }
      if (twice)
        throw TreeFault{ErrorKind::kMalformed, "element <" + std::string(e.name()) + "> holds an attribute twice"};
      f(name, a);
    }
  }
  void Enter(Node e, int depth) {
    Enter(e, depth, [](std::string_view, pugi::xml_attribute) {});
  }

  // Checks every element below top, which was met at depth. Without
  // recursion, since the depth is not known before it is checked.
  void CheckBelow(Node top, int depth) {
    const int topDepth = depth;
    Node n = top;
    for (;;) {
      if (Node child = n.first_child(); SkipToElement(child)) {
        Enter(child, ++depth);
        n = child;
        continue;
      }
      for (;;) {
        if (depth == topDepth) return;
        if (Node next = n.next_sibling(); SkipToElement(next)) {
          Enter(next, depth);
          n = next;
          break;
        }
        n = n.parent();
        --depth;
      }
    }
  }

  // Checks e, met at depth, and every element below it.
  void EnterAll(Node e, int depth) {
    Enter(e, depth);
    CheckBelow(e, depth);
  }

  // Hands each element child of e (met at depth), in order, to
  // read(child, its name, its depth); a child that read gives false for is
  // checked with all below it, unread.
  template <class F>
  void Children(Node e, int depth, F&& read) {
    for (Node c = e.first_child(); SkipToElement(c); c = c.next_sibling())
      if (!read(c, std::string_view(c.name()), depth + 1)) EnterAll(c, depth + 1);
  }

  // As Children, and in a large dump each child is then taken out of the
  // tree: the pages that a long run of report objects fills go back as
  // their model is built, rather than the whole document staying beside
  // the whole model. A small dump is not worth the work of freeing.
  template <class F>
  void ChildrenLetGo(Node e, int depth, F&& read) {
    if (!letGo_) return Children(e, depth, read);
    for (Node c = e.first_child(); SkipToElement(c);) {
      const Node next = c.next_sibling();
      if (!read(c, std::string_view(c.name()), depth + 1)) EnterAll(c, depth + 1);
      e.remove_child(c);
      c = next;
    }
  }

  // Enters e, met at depth, and hands each element child named item to
  // read(child, its depth); the others are checked unread.
  template <class F>
  void Items(Node e, int depth, std::string_view item, F&& read) {
    Enter(e, depth);
    Children(e, depth, [&](Node c, std::string_view name, int below) {
      if (name != item) return false;
      read(c, below);
      return true;
    });
  }

 private:
  std::size_t elements_ = 0;
  const bool letGo_;
};

// --- Reading the model -----------------------------------------------------
//
// A dump path that stands for one text (DataDefinition/
// RecordSelectionFormula) takes its first match in document order; one that
// gives a collection takes every match, across repeated parents too. An
// element's text is its own character data and CDATA sections, in order
// (not those of its children), line ends normalised to LF as XML requires
// (a character reference such as &#13; stays); text made only of white
// space holds no formula and is not kept.
//
// Every text is handed on as the dump holds it, in UTF-8: names are
// compared in that form (OpenSubreport, a formula form against the database
// fields), and converted only where the run log is written.

std::string Text(std::string_view utf8) { return std::string(utf8); }

// The element's own character data and CDATA sections, in order.
std::string RawElementText(Node e) {
  std::string s;
  for (Node c = e.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
  return s;
}

// A report holds at most that many areas, sections, and report objects in
// one section: the tool reaches them with a 16-bit index.
void CheckIndexed(std::size_t count, const char* what) {
  if (count > static_cast<std::size_t>(engine::kMaxI2Index))
    throw engine::Error(ErrorKind::kBoundExceeded,
                        "holds more than " + std::to_string(engine::kMaxI2Index) + " " + what);
}

// Condition formulas.

enum class ConditionGroup { Section, Object };

// The codes of one group by the names a dump gives them, renamed ones
// included: every attribute of a holder is looked up, so once, in constant
// time. A name that stands twice in the group keeps its first code.
using ConditionCodes = std::unordered_map<std::string_view, std::int16_t>;

ConditionCodes MakeConditionCodes(engine::ConditionCodeRange codes) {
  static constexpr std::pair<std::string_view, std::string_view> kRenamed[] = {
      {"EnableNewPageAfter", "NewPageAfter"}, {"Size", "FontSize"},
      {"Strikeout", "FontStrikeOut"},         {"StrikeOut", "FontStrikeOut"},
      {"Underline", "FontUnderLine"},         {"EnableSuppressIfDuplicated", "SuppressIfDuplicated"},
  };
  ConditionCodes byName;
  for (const engine::ConditionFormulaType& row : engine::ConditionFormulaTypes)
    if (codes.Holds(row.code)) byName.emplace(row.name, row.code);
  ConditionCodes renamed;
  for (const auto& [from, to] : kRenamed)
    if (const auto it = byName.find(to); it != byName.end()) renamed.emplace(from, it->second);
  for (const auto& [from, to] : kRenamed) byName.erase(from);  // a renamed name stands for its new one only
  byName.merge(renamed);
  return byName;
}

std::optional<std::int16_t> ConditionCode(std::string_view name, ConditionGroup group) {
  static const ConditionCodes kSection = MakeConditionCodes(engine::kSectionConditionCodes);
  static const ConditionCodes kObject = MakeConditionCodes(engine::kObjectConditionCodes);
  const ConditionCodes& codes = group == ConditionGroup::Section ? kSection : kObject;
  const auto it = codes.find(name);
  if (it == codes.end()) return std::nullopt;
  return it->second;
}

// Kinds. A report object's kind is its element's name when that names a
// kind, otherwise its @Kind when that does, otherwise 0. A group name
// field's @Kind, absent or empty, gives 5; one that names no field kind
// gives 0, and the tool then passes the item over.

engine::ObjectKind ObjectKindOf(std::string_view name) {
  static constexpr std::pair<std::string_view, engine::ObjectKind> kKinds[] = {
      {"FieldObject", engine::ObjectKind::kField},
      {"TextObject", engine::ObjectKind::kText},
      {"FieldHeadingObject", engine::ObjectKind::kText},
      {"LineObject", engine::ObjectKind::kLine},
      {"BoxObject", engine::ObjectKind::kBox},
      {"SubreportObject", engine::ObjectKind::kSubreport},
      {"PictureObject", engine::ObjectKind::kPicture},
      {"OleObject", engine::ObjectKind::kPicture},
      {"ChartObject", engine::ObjectKind::kChart},
      {"GraphObject", engine::ObjectKind::kChart},
      {"CrossTabObject", engine::ObjectKind::kCrossTab},
      {"BlobFieldObject", engine::ObjectKind::kBlobField},
      {"MapObject", engine::ObjectKind::kMap},
      {"OlapGridObject", engine::ObjectKind::kOlapGrid},
  };
  for (const auto& [text, kind] : kKinds)
    if (name == text) return kind;
  return engine::ObjectKind::kUnknown;
}

engine::FieldKind FieldKindOf(std::string_view name) {
  static constexpr std::pair<std::string_view, engine::FieldKind> kKinds[] = {
      {"DatabaseField", engine::FieldKind::kDatabase},
      {"crFieldKindDBField", engine::FieldKind::kDatabase},
      {"FormulaField", engine::FieldKind::kFormula},
      {"SummaryField", engine::FieldKind::kSummary},
      {"SpecialVarField", engine::FieldKind::kSpecialVar},
      {"GroupNameField", engine::FieldKind::kGroupName},
      {"ParameterField", engine::FieldKind::kParameter},
      {"RunningTotalField", engine::FieldKind::kRunningTotal},
      {"SQLExpressionField", engine::FieldKind::kSQLExpression},
  };
  for (const auto& [text, kind] : kKinds)
    if (name == text) return kind;
  return engine::FieldKind::kUnknown;
}

// Field definitions. A formula form is looked up among Database/Tables/
// Table/Fields/Field by @FormulaForm, or by @FormulaName when @FormulaForm
// is empty; the first field in document order wins and an empty form
// matches none. A link's main report field is looked up in the main
// report's database, a report object's field in its own report's. Other
// forms are told by their shape: "{@...}", "{?...}", "{#...}", "{%...}"
// and "{T.F}" begin with "{" and end with "}"; an empty form is a special
// field (4). The database may follow the fields that refer to it, so a
// field holds its form alone until its report has been read through.

struct DatabaseField {
  const char* table;  // the table's @Alias
  const char* field;  // the field's @Name
};
using DatabaseIndex = std::unordered_map<std::string_view, DatabaseField>;

bool Braced(std::string_view form, char sigil) {
  return form.size() >= 3 && form.front() == '{' && form[1] == sigil && form.back() == '}';
}

// Gives f, which holds its form as its name, the rest of its definition.
void Resolve(model::FieldDefinition& f, const DatabaseIndex& database) {
  const std::string_view form = f.name;
  if (!form.empty()) {
    if (auto it = database.find(form); it != database.end()) {
      f.kind = engine::FieldKind::kDatabase;
      f.tableName = it->second.table;
      f.fieldName = it->second.field;
      return;
    }
  }
  if (Braced(form, '@')) {
    f.kind = engine::FieldKind::kFormula;
  } else if (Braced(form, '?')) {
    f.kind = engine::FieldKind::kParameter;
  } else if (Braced(form, '#')) {
    f.kind = engine::FieldKind::kRunningTotal;
  } else if (Braced(form, '%')) {
    f.kind = engine::FieldKind::kSQLExpression;
  } else if (form.starts_with("GroupName (")) {
    f.kind = engine::FieldKind::kGroupName;
  } else if (form.find('(') != std::string_view::npos) {
    f.kind = engine::FieldKind::kSummary;
  } else if (form.size() >= 2 && form.front() == '{' && form.back() == '}' &&
             form.substr(1, form.size() - 2).find('.') != std::string_view::npos) {
    const std::string_view inner = form.substr(1, form.size() - 2);
    const std::size_t dot = inner.find('.');
    f.kind = engine::FieldKind::kDatabase;
    f.tableName = Text(inner.substr(0, dot));
    f.fieldName = Text(inner.substr(dot + 1));
  } else {
    f.kind = engine::FieldKind::kSpecialVar;
  }
}

// --- Reading the tree ------------------------------------------------------
//
// The tree is walked once, in document order: each element is checked as
// it is met, and read when it stands where the model takes something from.
// Every child list is gone through once, its elements told apart by name.
// The counts that the model bounds are checked once the tree is read (in
// CheckCounts), so that a fault of the tree is told before them.

// The attributes of holder that map to a code, from a holder met at depth;
// a code already given keeps its earlier formula.
void ReadConditions(TreeCheck& check, Node holder, int depth, ConditionGroup group, model::Conditions& out) {
  check.Enter(holder, depth, [&](std::string_view name, pugi::xml_attribute a) {
    if (std::optional<std::int16_t> code = ConditionCode(name, group)) out.emplace(*code, a.value());
  });
  check.CheckBelow(holder, depth);
}

// An element whose own text is read; what it holds is only checked.
std::string ReadText(TreeCheck& check, Node e, int depth) {
  check.EnterAll(e, depth);
  return RawElementText(e);
}

void ReadTable(TreeCheck& check, Node table, int depth, DatabaseIndex& index) {
  const char* alias = "";
  check.Enter(table, depth, [&](std::string_view name, pugi::xml_attribute a) {
    if (name == "Alias") alias = a.value();
  });
  check.Children(table, depth, [&](Node fields, std::string_view name, int fieldsDepth) {
    if (name != "Fields") return false;
    check.Items(fields, fieldsDepth, "Field", [&](Node field, int fieldDepth) {
      const char* form = "";
      const char* formulaName = "";
      const char* fieldName = "";
      check.Enter(field, fieldDepth, [&](std::string_view attribute, pugi::xml_attribute a) {
        if (attribute == "FormulaForm")
          form = a.value();
        else if (attribute == "FormulaName")
          formulaName = a.value();
        else if (attribute == "Name")
          fieldName = a.value();
      });
      check.CheckBelow(field, fieldDepth);
      const std::string_view key = *form ? form : formulaName;
      if (!key.empty()) index.emplace(key, DatabaseField{alias, fieldName});
    });
    return true;
  });
}

void ReadDatabase(TreeCheck& check, Node e, int depth, DatabaseIndex& index) {
  check.Items(e, depth, "Tables", [&](Node tables, int tablesDepth) {
    check.Items(tables, tablesDepth, "Table",
                [&](Node table, int tableDepth) { ReadTable(check, table, tableDepth, index); });
  });
}

// The first RecordSelectionFormula and GroupSelectionFormula in document
// order, across repeated DataDefinition elements too.
struct FirstTexts {
  bool record = false;
  bool group = false;
};

void ReadDataDefinition(TreeCheck& check, Node e, int depth, model::Report& r, FirstTexts& first) {
  check.Enter(e, depth);
  check.Children(e, depth, [&](Node c, std::string_view name, int at) {
    if (name == "RecordSelectionFormula" && !first.record) {
      first.record = true;
      r.recordSelectionFormula = ReadText(check, c, at);
    } else if (name == "GroupSelectionFormula" && !first.group) {
      first.group = true;
      r.groupSelectionFormula = ReadText(check, c, at);
    } else if (name == "FormulaFieldDefinitions") {
      check.Items(c, at, "FormulaFieldDefinition", [&](Node f, int below) {
        model::FormulaField& field = r.formulaFields.emplace_back();
        check.Enter(f, below, [&](std::string_view attribute, pugi::xml_attribute a) {
          if (attribute == "Name") field.name = a.value();
        });
        check.CheckBelow(f, below);
        field.text = RawElementText(f);
      });
    } else if (name == "GroupNameFieldDefinitions") {
      check.Items(c, at, "GroupNameFieldDefinition", [&](Node g, int below) {
        model::GroupNameField& field = r.groupNameFields.emplace_back();
        check.Enter(g, below, [&](std::string_view attribute, pugi::xml_attribute a) {
          if (attribute == "Kind") {
            const std::string_view kind = a.value();
            field.kind = kind.empty() ? engine::FieldKind::kGroupName : FieldKindOf(kind);
          } else if (attribute == "Name") {
            field.name = a.value();
          } else if (attribute == "GroupNameFieldName") {
            field.groupLabel = a.value();
          } else if (attribute == "FormulaName") {
            field.groupFormula = a.value();
          }
        });
        check.CheckBelow(g, below);
      });
    } else if (name == "RunningTotalFieldDefinitions") {
      check.Items(c, at, "RunningTotalFieldDefinition", [&](Node t, int below) {
        model::RunningTotal& total = r.runningTotals.emplace_back();
        check.Enter(t, below, [&](std::string_view attribute, pugi::xml_attribute a) {
          if (attribute == "Name")
            total.name = a.value();
          else if (attribute == "SummarizedField")
            total.firstFormula = a.value();
          else if (attribute == "SecondarySummarizedField")
            total.secondFormula = a.value();
        });
        check.CheckBelow(t, below);
      });
    } else {
      return false;
    }
    return true;
  });
}

// Reports. Subreports are the main report's SubReports/Report elements;
// Report elements further down are not read.

model::ReportObject ReadObject(TreeCheck& check, Node e, std::string_view element, int depth) {
  model::ReportObject o;
  const char* kind = "";
  const char* dataSource = "";
  const char* subreportName = "";
  check.Enter(e, depth, [&](std::string_view name, pugi::xml_attribute a) {
    if (name == "Name")
      o.name = a.value();
    else if (name == "Kind")
      kind = a.value();
    else if (name == "DataSource")
      dataSource = a.value();
    else if (name == "SubreportName")
      subreportName = a.value();
  });
  o.kind = ObjectKindOf(element);
  if (o.kind == engine::ObjectKind::kUnknown) o.kind = ObjectKindOf(kind);
  check.Children(e, depth, [&](Node c, std::string_view name, int at) {
    if (name == "ObjectFormatConditionFormulas" || name == "FontColorConditionFormulas") {
      ReadConditions(check, c, at, ConditionGroup::Object, o.conditions);
    } else if (name == "Border") {
      check.Items(c, at, "BorderConditionFormulas",
                  [&](Node b, int below) { ReadConditions(check, b, below, ConditionGroup::Object, o.conditions); });
    } else {
      return false;
    }
    return true;
  });
  if (o.kind == engine::ObjectKind::kField || o.kind == engine::ObjectKind::kBlobField) o.field.name = dataSource;
  if (o.kind == engine::ObjectKind::kSubreport) o.subreportName = subreportName;
  return o;
}

model::Section ReadSection(TreeCheck& check, Node e, int depth) {
  model::Section s;
  check.Enter(e, depth, [&](std::string_view name, pugi::xml_attribute a) {
    if (name == "Name") s.name = a.value();
  });
  check.Children(e, depth, [&](Node c, std::string_view name, int at) {
    if (name == "SectionFormat") {
      check.Items(c, at, "SectionAreaConditionFormulas",
                  [&](Node h, int below) { ReadConditions(check, h, below, ConditionGroup::Section, s.conditions); });
    } else if (name == "ReportObjects") {
      check.Enter(c, at);
      check.ChildrenLetGo(c, at, [&](Node o, std::string_view element, int below) {
        s.objects.push_back(ReadObject(check, o, element, below));
        return true;
      });
    } else {
      return false;
    }
    return true;
  });
  return s;
}

model::Area ReadArea(TreeCheck& check, Node e, int depth) {
  model::Area a;
  check.Enter(e, depth, [&](std::string_view name, pugi::xml_attribute attribute) {
    if (name == "Name") a.name = attribute.value();
  });
  check.Children(e, depth, [&](Node c, std::string_view name, int at) {
    if (name == "AreaFormat") {
      check.Enter(c, at);
      check.Children(c, at, [&](Node holder, std::string_view holderName, int below) {
        if (!holderName.ends_with("ConditionFormulas")) return false;
        ReadConditions(check, holder, below, ConditionGroup::Section, a.conditions);
        return true;
      });
    } else if (name == "Sections") {
      check.Items(c, at, "Section",
                  [&](Node section, int below) { a.sections.push_back(ReadSection(check, section, below)); });
    } else {
      return false;
    }
    return true;
  });
  return a;
}

// One report of the dump, met at depth: the main report or a subreport,
// whose links name fields of the main report (resolved by the main
// report, once its database is read).
model::Report ReadReport(TreeCheck& check, Node e, int depth, bool subreport) {
  model::Report r;
  DatabaseIndex database;
  FirstTexts first;
  check.Enter(e, depth, [&](std::string_view name, pugi::xml_attribute a) {
    if (subreport && name == "Name") r.name = a.value();
  });
  check.Children(e, depth, [&](Node c, std::string_view name, int at) {
    if (name == "Database") {
      ReadDatabase(check, c, at, database);
    } else if (name == "DataDefinition") {
      ReadDataDefinition(check, c, at, r, first);
    } else if (name == "ReportDefinition") {
      check.Items(c, at, "Areas", [&](Node areas, int below) {
        check.Items(areas, below, "Area",
                    [&](Node area, int areaDepth) { r.areas.push_back(ReadArea(check, area, areaDepth)); });
      });
    } else if (subreport && name == "SubReportLinks") {
      check.Items(c, at, "SubReportLink", [&](Node link, int below) {
        model::SubreportLink& l = r.links.emplace_back();
        check.Enter(link, below, [&](std::string_view attribute, pugi::xml_attribute a) {
          if (attribute == "MainReportFieldName") l.mainReportField.name = a.value();
        });
        check.CheckBelow(link, below);
      });
    } else if (!subreport && name == "SubReports") {
      check.Items(c, at, "Report",
                  [&](Node sub, int below) { r.subreports.push_back(ReadReport(check, sub, below, true)); });
    } else {
      return false;
    }
    return true;
  });
  for (model::Area& a : r.areas)
    for (model::Section& s : a.sections)
      for (model::ReportObject& o : s.objects)
        if (o.kind == engine::ObjectKind::kField || o.kind == engine::ObjectKind::kBlobField) Resolve(o.field, database);
  for (model::Report& sub : r.subreports)
    for (model::SubreportLink& link : sub.links) Resolve(link.mainReportField, database);
  return r;
}

// Throws engine::Error when r goes past a count that the model bounds, the
// first in the order in which the reports, areas and sections are read.
void CheckCounts(const model::Report& r) {
  std::size_t sections = 0;
  for (std::size_t area = 0; area < r.areas.size(); ++area) {
    for (const model::Section& s : r.areas[area].sections) {
      CheckIndexed(++sections, "sections in one report");
      CheckIndexed(s.objects.size(), "report objects in one section");
    }
    CheckIndexed(area + 1, "areas in one report");
  }
  for (std::size_t sub = 0; sub < r.subreports.size(); ++sub) {
    CheckCounts(r.subreports[sub]);
    if (sub + 1 > kMaxSubreports)
      throw engine::Error(ErrorKind::kBoundExceeded,
                          "holds more than " + std::to_string(kMaxSubreports) + " subreports");
  }
}

// Parses text, which must outlive doc, as a report dump, and reads its
// model into report. Gives the reason it is not one, or nothing.
Refusal ParseDump(DumpText& text, pugi::xml_document& doc, model::Report& report, bool whereUsed) {
  if (Refusal why = DecodeDump(text)) return why;
  // Parsing in place, pugixml drops the buffer's last byte unless it closes
  // a tag; a line end there loses nothing (such as one stray character
  // after the root element).
  text.push_back('\n');
  pugi::xml_parse_result result;
  bool refused = false;
  {
    ParseAllowance allowance(kMaxParseBytes);
    result = doc.load_buffer_inplace(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
    refused = allowance.refused();
  }
  if (result.status == pugi::status_out_of_memory && refused)
    return Refuse(ErrorKind::kBoundExceeded, "cannot be parsed: out of memory");
  if (result.status == pugi::status_out_of_memory)
    return Refuse(ErrorKind::kBoundExceeded, "needs more than " + std::to_string(kMaxParseBytes) + " bytes to parse");
  if (!result) {
    // Elements still open where the text ends: a dump cut short.
    const bool cut = result.status == pugi::status_end_element_mismatch &&
                     static_cast<std::size_t>(result.offset) + 1 >= text.size();
    return Refuse(cut ? ErrorKind::kTruncated : ErrorKind::kMalformed, std::string("is not well-formed XML (") +
                                                                           result.description() + " at byte " +
                                                                           std::to_string(result.offset) + ")");
  }
  Node root;
  int roots = 0;
  for (Node c = doc.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) {
      root = c;
      ++roots;
    } else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      return Refuse(ErrorKind::kMalformed, "is not well-formed XML (text outside the root element)");
    } else if (c.type() == pugi::node_doctype && DeclaresEntity(c.value())) {
      return Refuse(ErrorKind::kUnknownHeader,
                    "declares an entity in its DOCTYPE, which is not read (no DTD is: only the five predefined "
                    "entities and character references are)");
    }
  }
  if (roots == 0) return Refuse(ErrorKind::kMalformed, "holds no XML element");
  if (roots > 1) return Refuse(ErrorKind::kMalformed, "is not well-formed XML (more than one root element)");
  if (std::strcmp(root.name(), "Report") != 0)
    return Refuse(ErrorKind::kNotAReportFile, "has the root element <" + std::string(root.name()) + ">, not <Report>");
  try {
    // From a few MiB a dump's nodes outweigh its model and its text alike.
    constexpr std::size_t kLetGoFrom = std::size_t{4} << 20;
    TreeCheck check(text.size() >= kLetGoFrom);
    report = ReadReport(check, root, 1, /*subreport=*/false);
    if (whereUsed) AddDumpWhereUsed(root, report);
  } catch (TreeFault& fault) {
    return Refuse(fault.kind, std::move(fault.why));
  }
  return std::nullopt;
}

// Reads and parses the file as a dump and reads its model into
// report; gives the reason it is none.
Refusal LoadDocument(platform::OpenedFile file, bool sniff, model::Report& report, bool whereUsed) {
  DumpText text;
  if (Refusal why = ReadDumpFile(file, sniff, text)) return why;
  file.source.reset();
  pugi::xml_document doc;
  const std::size_t bytes = text.size();
  Refusal why = ParseDump(text, doc, report, whereUsed);
  report.decodedBytes = bytes;
  return why;
}

// The model read from a dump, named name in failures, once its counts and
// the work of its audit are within bounds.
std::shared_ptr<const model::Report> BuildReport(model::Report report, const std::string& name) {
  try {
    CheckCounts(report);
    model::CheckAuditWork(report);
    report.source = model::ReadFrom::kDump;
    return std::make_shared<const model::Report>(std::move(report));
  } catch (const engine::Error& e) {
    throw e.WithContext(name);
  }
}

}  // namespace

std::shared_ptr<const model::Report> ParseReportDump(std::string text, const std::string& name, bool whereUsed) {
  if (text.size() > kMaxDumpBytes)
    throw engine::Error(ErrorKind::kBoundExceeded, "larger than " + std::to_string(kMaxDumpBytes) + " bytes")
        .WithContext(name);
  try {
    model::Report report;
    {
      DumpText bytes(text.begin(), text.end());
      pugi::xml_document doc;
      if (Refusal why = ParseDump(bytes, doc, report, whereUsed)) throw why->WithContext(name);
      report.decodedBytes = bytes.size();
    }
    return BuildReport(std::move(report), name);
  } catch (const engine::Error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw engine::Error(ErrorKind::kBoundExceeded, "cannot read the report dump " + name + ": out of memory");
  } catch (const std::exception& e) {
    throw engine::Error(ErrorKind::kOperationFailed, "cannot read the report dump " + name + ": " + e.what());
  }
}

std::string DumpPathBeside(const std::string& reportPath) {
  const std::size_t slash = reportPath.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = reportPath.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return reportPath + ".xml";
  return reportPath.substr(0, dot) + ".xml";
}

namespace {

// The file at reportPath, opened as here, is tried as a dump unless
// whyNotHere tells already why it is none; then the dump beside it,
// opened as beside, or through system when beside was not opened (system
// may then be null).
std::shared_ptr<const model::Report> LoadDumpFor(platform::System* system, const std::string& reportPath,
                                                 platform::OpenedFile here, Refusal whyNotHere,
                                                 std::optional<platform::OpenedFile> beside, bool whereUsed) {
  std::string dumpPath = reportPath;
  try {
    model::Report report;
    if (!whyNotHere) whyNotHere = LoadDocument(std::move(here), /*sniff=*/true, report, whereUsed);
    if (whyNotHere) {
      dumpPath = DumpPathBeside(reportPath);
      if (dumpPath == reportPath) throw whyNotHere->WithContext(reportPath);
      if (!beside) beside = platform::OpenFile(*system, dumpPath);
      if (Refusal whyNotBeside = LoadDocument(std::move(*beside), /*sniff=*/false, report, whereUsed)) {
        // When the dump beside cannot be read at all, what is wrong is the
        // file itself.
        throw engine::Error(whyNotBeside->kind() == ErrorKind::kIo ? whyNotHere->kind() : whyNotBeside->kind(),
                            "no report dump for " + reportPath + ": the file " + whyNotHere->reason() + ", and " +
                                dumpPath + " " + whyNotBeside->reason());
      }
    }
    return BuildReport(std::move(report), dumpPath);
  } catch (const engine::Error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw engine::Error(ErrorKind::kBoundExceeded, "cannot read the report dump " + dumpPath + ": out of memory");
  } catch (const std::exception& e) {
    throw engine::Error(ErrorKind::kOperationFailed, "cannot read the report dump " + dumpPath + ": " + e.what());
  }
}

}  // namespace

std::shared_ptr<const model::Report> LoadReportDump(platform::System& system, const std::string& reportPath,
                                                    bool whereUsed) {
  return LoadDumpFor(&system, reportPath, platform::OpenFile(system, reportPath), std::nullopt, std::nullopt,
                     whereUsed);
}

std::shared_ptr<const model::Report> LoadReportDump(platform::System& system, const std::string& reportPath,
                                                    platform::OpenedFile file, bool whereUsed) {
  return LoadDumpFor(&system, reportPath, std::move(file), std::nullopt, std::nullopt, whereUsed);
}

std::shared_ptr<const model::Report> LoadReportDumpBeside(const std::string& reportPath, platform::OpenedFile beside,
                                                          bool whereUsed) {
  // What sniffing the file would tell: a compound file does not begin
  // with '<'. Nothing more is opened.
  return LoadDumpFor(nullptr, reportPath, {}, Refuse(ErrorKind::kNotAReportFile, "is not an XML document"),
                     std::move(beside), whereUsed);
}

}  // namespace oskaran::dump
