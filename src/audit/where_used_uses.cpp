/*
 * Turns the where-used data of one report into a flat list of column uses. Builder indexes
 * formulas, SQL expressions, running totals and summaries by upper-cased form, then goes through
 * the report's items: a column named directly is emitted at once, and other names are followed
 * through the indexes into reached_ with the chain that led to them. The texts of named formulas
 * and SQL expressions are listed only then, because reached_ decides their use and chain, and
 * unused columns come last, from what the emits left in used_. The results point into the data
 * handed in, which must outlive them.
 */
#include "audit/where_used_uses.h"

#include <deque>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "util/ascii.h"

namespace oskaran::audit {

namespace {

constexpr std::string_view kArrow = " \xE2\x86\x92 ";  // " → "
// The first item of a chain has 0 links before it, so the items at links 0 to 31 are spelled out
// and the one at 32 becomes "...".
constexpr std::size_t kMostLinks = 32;

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = util::UpperAscii(c);
  return out;
}

// The tests on the dot ask for at least one character on each side: {T.F} has its dot at 2 and
// size 5, so 2 + 2 < 5 holds, while {T.} fails with 4 < 4 and {.F} with its dot at 1. The sigil is
// tested apart because a formula's name may hold a dot too, as in {@Net.Total}.
bool IsColumn(std::string_view f) {
  if (f.size() < 4 || f.front() != '{' || f.back() != '}') return false;
  const char sigil = f[1];
  if (sigil == '@' || sigil == '?' || sigil == '#' || sigil == '%') return false;
  const std::size_t dot = f.find('.');
  return dot != std::string_view::npos && dot > 1 && dot + 2 < f.size();
}

class Builder {
 public:
  Builder(const engine::WhereUsed& report, const engine::WhereUsed* main, std::vector<ColumnUse>& out)
      : report_(report), main_(main), out_(out) {
    // The three maps point into report instead of copying its texts, and emplace keeps the first
    // entry when two names differ only in case.
    for (const engine::WhereUsedFormula& f : report.formulas) {
      if (f.kind == "formula") items_.emplace(Upper("{@" + f.name + "}"), Item{&f.text, "{@" + f.name + "}"});
      if (f.kind == "SQL expression") items_.emplace(Upper("{%" + f.name + "}"), Item{&f.text, "{%" + f.name + "}"});
    }
    for (const engine::WhereUsedRunningTotal& t : report.runningTotals) totals_.emplace(Upper("{#" + t.name + "}"), &t);
    for (const engine::WhereUsedSummary& s : report.summaries) summaries_.emplace(Upper(s.form), &s);
  }

  void Build(bool unused) {
    for (const engine::WhereUsedField& f : report_.placed) Root(f.field, "placed", f.detail);
    for (const engine::WhereUsedField& f : report_.shown) Root(f.field, "shown", f.detail);
    for (const engine::WhereUsedFormula& f : report_.formulas) {
      if (f.kind == "record selection") Text(f.text, "record selection", "");
      if (f.kind == "group selection") Text(f.text, "group selection", "");
      if (f.kind == "condition") Text(f.text, "formula", "condition of " + f.name);
    }
    for (std::size_t i = 0; i < report_.groups.size(); ++i)
      Root(report_.groups[i].field, "group",
           "group " + std::to_string(i + 1) +
               (report_.groups[i].detail.empty() ? "" : " (" + report_.groups[i].detail + ")"));
    for (const engine::WhereUsedField& f : report_.sorts) Root(f.field, "sort", f.detail);
    for (const engine::WhereUsedSummary& s : report_.summaries)
      Root(s.field, "summary", s.form + (s.owner.empty() ? "" : " (" + s.owner + ")"));
    for (const engine::WhereUsedRunningTotal& t : report_.runningTotals) {
      const std::string name = "{#" + t.name + "}";
      Root(t.summarized, "running total", name);
      Root(t.second, "running total", name);
      Root(t.reset, "running total", name + " reset");
      Root(t.evaluate, "running total", name + " evaluate");
    }
    for (const engine::WhereUsedField& f : report_.crossTabs) Root(f.field, "cross-tab", f.detail);
    for (const engine::WhereUsedField& f : report_.charts) Root(f.field, "chart", f.detail);
    for (const engine::WhereUsedLink& l : report_.links) {
      std::string context;
      // Pairs the two sides up to the shorter one, so {A.X}, {A.Y} against {B.X}, {B.Y} with the
      // operator = gives "{A.X} = {B.X}, {A.Y} = {B.Y}" before the join. A column without a
      // partner is missing from this text but still gets its use from the loops below.
      for (std::size_t i = 0; i < l.from.size() && i < l.to.size(); ++i)
        context += (i ? ", " : "") + l.from[i] + " " + l.op + " " + l.to[i];
      context += " (" + l.join + ")";
      for (const std::string& f : l.from) Root(f, "table link", context);
      for (const std::string& f : l.to) Root(f, "table link", context);
    }
    // The main field is named in the main report's terms, so it is emitted against main's tables
    // and is not looked up among this report's formulas.
    for (const engine::WhereUsedSubreportLink& l : report_.subreportLinks)
      if (IsColumn(l.mainField)) Emit(l.mainField, "subreport link", l.parameter, "", /*inMain=*/true);
    for (const engine::WhereUsedField& f : report_.linkFilters)
      if (IsColumn(f.field)) Emit(f.field, "parameter", f.detail, "", false);
    // The columns that each named formula and SQL expression names, used
    // or not.
    for (const engine::WhereUsedFormula& f : report_.formulas) {
      const bool sql = f.kind == "SQL expression";
      if (f.kind != "formula" && !sql) continue;
      const std::string form = (sql ? "{%" : "{@") + f.name + "}";
      // Reached is complete at this point: the roots above have all been followed. A formula
      // without an entry starts its chain at its own form, so {@A} that nothing uses and that
      // names {T.C} gives "{@A} → {T.C}".
      const auto reached = reached_.find(Upper(form));
      const bool used = reached != reached_.end();
      const std::string use = sql ? "SQL expression" : used ? "formula" : "formula not used";
      for (const std::string& token : BracedFields(f.text))
        if (IsColumn(token))
          Emit(token, use, f.name, (used ? reached->second : form) + std::string(kArrow) + token, false);
    }
    // A column named only by a formula that is not used was emitted above, so it does not count as
    // unused.
    if (unused) AddUnused();
  }

 private:
  struct Item {
    const std::string* text;
    std::string form;
  };

  // A field a use names: a column is that use; anything else is reached.
  void Root(const std::string& field, const std::string& use, const std::string& context) {
    // Lets callers pass names that may be empty, as the running totals do, without a test of their
    // own.
    if (field.empty()) return;
    if (IsColumn(field)) {
      Emit(field, use, context, "", false);
      return;
    }
    // A summary's form names its fields: Sum ({T.F}).
    if (field.front() != '{' && field.find('(') != std::string::npos && !summaries_.count(Upper(field))) {
      for (const std::string& token : BracedFields(field)) Root(token, use, context);
      return;
    }
    // No use is emitted here: the columns behind this name are listed where its own formula,
    // summary or running total is gone through in Build.
    Reach(field, "");
  }

  // A selection's or a condition's text: its columns are that use; the
  // rest it names is reached.
  void Text(const std::string& text, const std::string& use, const std::string& context) {
    for (const std::string& token : BracedFields(text)) {
      if (IsColumn(token))
        Emit(token, use, context, "", false);
      else
        Reach(token, "");
    }
  }

  // Marks what field names as used, with the chain that reached it, and
  // what it names in turn, nearest first. Without recursion, and with
  // chains of at most kMostLinks links (the first ones, then "..."):
  // a report may nest formulas thousands deep.
  void Reach(const std::string& field, const std::string& prefix) {
    struct Next {
      std::string field;
      std::string prefix;
      std::size_t links;
    };
    // First in, first out, so an item is met at its smallest distance from this root. With {@A}
    // naming {@B} and {@C}, and {@B} naming {@C}, the chain of {@C} is "{@A} → {@C}".
    std::deque<Next> next;
    next.push_back({field, prefix, prefix.empty() ? std::size_t{0} : std::size_t{1}});
    while (!next.empty()) {
      const Next at = std::move(next.front());
      next.pop_front();
      const std::string key = Upper(at.field);
      // The first chain stays, also across calls, so an earlier root wins over a later one. This
      // test also ends cycles: a formula that names itself is queued once more and dropped here.
      if (reached_.count(key)) continue;
      std::string chain = at.prefix;
      // Past kMostLinks neither branch applies and the chain is passed on unchanged, which bounds
      // its length however deep the nesting goes.
      if (at.links < kMostLinks)
        chain += (chain.empty() ? "" : std::string(kArrow)) + at.field;
      else if (at.links == kMostLinks)
        chain += std::string(kArrow) + "...";
      const std::size_t links = at.links + 1;
      // Holds pointers into tokens or into the report, so tokens must be filled before they are
      // taken and left alone until the loop below has copied the names.
      std::vector<const std::string*> named;
      std::vector<std::string> tokens;
      if (const auto it = items_.find(key); it != items_.end()) {
        tokens = BracedFields(*it->second.text);
        for (const std::string& token : tokens) named.push_back(&token);
      } else if (const auto total = totals_.find(key); total != totals_.end()) {
        named = {&total->second->summarized, &total->second->second, &total->second->reset, &total->second->evaluate};
      } else if (const auto summary = summaries_.find(key); summary != summaries_.end()) {
        named = {&summary->second->field};
      } else {
        // A name in none of the maps, such as a parameter {?P}, leads nowhere and gets no entry in
        // reached_.
        continue;
      }
      // Columns are left out because Build emits them with their chain later. The loop must come
      // before chain is moved into reached_.
      for (const std::string* f : named)
        if (!f->empty() && !IsColumn(*f)) next.push_back({*f, chain, links});
      reached_.emplace(key, std::move(chain));
    }
  }

  // The first of tables whose alias is alias, in any case.
  static const engine::WhereUsedTable* TableOf(const std::vector<engine::WhereUsedTable>& tables,
                                               std::string_view alias) {
    for (const engine::WhereUsedTable& t : tables)
      if (util::EqualsIgnoringAsciiCase(t.alias, alias)) return &t;
    return nullptr;
  }

  // ALIAS.COLUMN, in key_.
  void UsedKey(std::string_view alias, std::string_view column) {
    key_.clear();
    for (const char c : alias) key_.push_back(util::UpperAscii(c));
    key_.push_back('.');
    for (const char c : column) key_.push_back(util::UpperAscii(c));
  }

  void Emit(const std::string& field, const std::string& use, const std::string& context, std::string chain,
            bool inMain) {
    // Relies on callers having tested IsColumn, which guarantees both braces and a dot. The first
    // dot splits, so {A.B.C} is column B.C of alias A.
    const std::string_view inside = std::string_view(field).substr(1, field.size() - 2);
    const std::size_t dot = inside.find('.');
    std::string_view alias = inside.substr(0, dot), column = inside.substr(dot + 1);
    const engine::WhereUsedTable* table = nullptr;
    if (inMain) {
      if (main_) table = TableOf(main_->tables, alias);
    } else {
      table = TableOf(report_.tables, alias);
    }
    if (table) {
      // From here the names have the table's spelling, so {t.c} and {T.C} give the same key below
      // when the table lists them. An alias that is not listed keeps the report's spelling and a
      // null table.
      alias = table->alias;
      for (const engine::WhereUsedColumn& c : table->columns)
        if (util::EqualsIgnoringAsciiCase(c.name, column)) {
          column = c.name;
          break;
        }
    }
    // A subreport link's column belongs to the main report; marking it would hide an unused column
    // of the same name in this report.
    if (!inMain) {
      UsedKey(alias, column);
      if (!used_.count(key_)) used_.insert(key_);
    }
    // A column named twice in one place is one use.
    key_.clear();
    for (const std::string_view part : {alias, column, std::string_view(use), std::string_view(context)}) {
      key_.append(part);
      key_.push_back('\n');
    }
    // The chain is part of the key and must be appended before it is moved into the use below.
    key_.append(chain);
    if (emitted_.count(key_)) return;
    emitted_.insert(key_);
    ColumnUse& u = out_.emplace_back();
    u.alias = std::string(alias);
    u.column = std::string(column);
    u.use = use;
    u.context = context;
    u.chain = std::move(chain);
    u.table = table;
  }

  // Both sides of the lookup go through UsedKey, so a column spelled in another case in a formula
  // still counts as used.
  void AddUnused() {
    for (const engine::WhereUsedTable& t : report_.tables)
      for (const engine::WhereUsedColumn& c : t.columns) {
        UsedKey(t.alias, c.name);
        if (used_.count(key_)) continue;
        ColumnUse u;
        u.alias = t.alias;
        u.column = c.name;
        u.use = "unused";
        u.table = &t;
        out_.push_back(std::move(u));
      }
  }

  const engine::WhereUsed& report_;
  const engine::WhereUsed* main_;  // for the subreport links' tables
  std::vector<ColumnUse>& out_;
  std::unordered_map<std::string, Item> items_;  // formulas and SQL expressions by upper-cased form
  std::unordered_map<std::string, const engine::WhereUsedRunningTotal*> totals_;
  std::unordered_map<std::string, const engine::WhereUsedSummary*> summaries_;
  std::unordered_map<std::string, std::string> reached_;  // upper-cased form -> its chain
  std::unordered_set<std::string> used_;                  // ALIAS.COLUMN
  std::unordered_set<std::string> emitted_;               // each use once
  std::string key_;                                       // the key looked up, reused
};

}  // namespace

std::vector<std::string> BracedFields(const std::string& text) {
  std::vector<std::string> out;
  // Each branch moves i to the last character it consumed and the loop steps past it. From {@A} +
  // "{T.X}" // {T.Y} only {@A} is returned.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      // A doubled quote inside a literal needs no case of its own: 'a''b' is passed over as two
      // literals side by side. A literal that is never closed ends the scan, and the tokens found
      // so far are returned.
      const std::size_t end = text.find(c, i + 1);
      if (end == std::string::npos) break;
      i = end;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      const std::size_t end = text.find('\n', i);
      if (end == std::string::npos) break;
      i = end;
    } else if (c == '{') {
      // The token runs to the first closing brace, and quotes or slashes inside it are not looked
      // at, so {T.A//B} stays whole.
      const std::size_t end = text.find('}', i);
      if (end == std::string::npos) break;
      out.push_back(text.substr(i, end - i + 1));
      i = end;
    }
  }
  return out;
}

std::vector<ColumnUse> UsesOf(const engine::WhereUsed& report, const engine::WhereUsed* main) {
  std::vector<ColumnUse> out;
  Builder(report, main, out).Build(/*unused=*/true);
  return out;
}

ListedNames ListedNamesOf(const ColumnUse& use, const engine::WhereUsed* main) {
  ListedNames listed{use.table, use.alias, use.column};
  if (!main || use.use != "subreport link") return listed;
  // When main does not list the alias, the names and table of the use are returned as they came.
  for (const engine::WhereUsedTable& t : main->tables) {
    if (!util::EqualsIgnoringAsciiCase(t.alias, use.alias)) continue;
    listed.table = &t;
    listed.alias = t.alias;
    for (const engine::WhereUsedColumn& c : t.columns)
      if (util::EqualsIgnoringAsciiCase(c.name, use.column)) listed.column = c.name;
    break;
  }
  return listed;
}

ColumnUse AsListed(ColumnUse use, const engine::WhereUsed* main) {
  const ListedNames listed = ListedNamesOf(use, main);
  // Both copies are made before use is changed, since assigning to its strings would invalidate
  // the views.
  std::string alias(listed.alias), column(listed.column);  // views into use
  use.table = listed.table;
  use.alias = std::move(alias);
  use.column = std::move(column);
  return use;
}

}  // namespace oskaran::audit
