#include "outputs/used_csv.h"

#include <initializer_list>
#include <type_traits>
#include <vector>

#include "util/utf8.h"

namespace oskaran::outputs {
namespace {

// A file's name keeps its bytes, as in the JSON: two names never give one
// cell, and a reader decoding with surrogate escapes gets the JSON's text.
void AppendText(std::string_view text, CellText kind, std::string& out) {
  if (kind == CellText::kFileName)
    out.append(text);
  else
    util::AppendWellFormedUtf8(text, out);
}

}  // namespace

void AppendCsvCell(std::string_view text, std::string& out, CellText kind) {
  const bool neutralised = !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                                             text[0] == '\t' || text[0] == '\r');
  // Most cells are plain ASCII: one pass, no copy.
  bool plain = true;
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80 || c == '"' || c == ',' || c == '\r' || c == '\n') {
      plain = false;
      break;
    }
  if (plain) {
    if (neutralised) out.push_back('\'');
    out.append(text);
    return;
  }
  if (text.find_first_of("\",\r\n") == std::string_view::npos) {
    if (neutralised) out.push_back('\'');
    AppendText(text, kind, out);
    return;
  }
  std::string cell;
  if (neutralised) cell.push_back('\'');
  AppendText(text, kind, cell);
  out.push_back('"');
  for (const char c : cell) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

constexpr std::size_t kFileColumn = 6;

struct UsedCsv::State {
  explicit State(std::ostream& stream) : out(stream) {}

  std::ostream& out;
  bool headed = false;
  std::string file;
  std::string report;  // the report under way: empty for the main one
  std::shared_ptr<const engine::WhereUsed> main;  // the file's main report's
  std::string rows;

  // The seventh cell is the report file's name.
  void Row(std::initializer_list<std::string_view> cells) {
    std::size_t column = 0;
    for (const std::string_view cell : cells) {
      if (column != 0) rows.push_back(',');
      AppendCsvCell(cell, rows, column == kFileColumn ? CellText::kFileName : CellText::kText);
      ++column;
    }
    rows += "\r\n";
  }

  void Head() {
    if (headed) return;
    out << kUsedCsvHeader;
    headed = true;
  }
};

UsedCsv::UsedCsv(std::ostream& out) : state_(std::make_unique<State>(out)) {}
UsedCsv::~UsedCsv() = default;

void UsedCsv::On(const audit::Event& event) {
  State& s = *state_;
  audit::Dispatch(event, [&s](const auto& e) {
    using E = std::decay_t<decltype(e)>;
    if constexpr (std::is_same_v<E, audit::ReportFileBegun>) {
      s.Head();
      s.file.assign(e.fileName);
      s.main.reset();
      s.rows.clear();
    } else if constexpr (std::is_same_v<E, audit::ReportBegun>) {
      s.report.assign(e.subreport ? e.name : std::string_view());
    } else if constexpr (std::is_same_v<E, audit::ReportWhereUsed>) {
      if (!e.uses) {
        s.Row({"", "", "", "", "", "", s.file, s.report, "not available", "", ""});
        return;
      }
      if (s.report.empty()) s.main = e.uses->used;
      const engine::WhereUsed* main = s.report.empty() ? nullptr : s.main.get();
      for (const audit::ColumnUse& use : e.uses->uses) {
        const audit::ColumnUse u = audit::AsListed(use, main);
        const engine::WhereUsedTable* t = u.table;
        s.Row({t ? std::string_view(t->database) : "", t ? std::string_view(t->location) : "",
               t ? std::string_view(t->name) : "", u.alias, t ? std::string_view(t->kind) : "", u.column, s.file,
               s.report, u.use, u.context, u.chain});
      }
    } else if constexpr (std::is_same_v<E, audit::ProcessingError>) {
      if (e.number == audit::ErrorNumber::kReportNotProcessed && !s.file.empty())
        s.Row({"", "", "", "", "", "", s.file, "", "not read", engine::ErrorKindName(e.kind), ""});
    } else if constexpr (std::is_same_v<E, audit::ReportFileEnded>) {
      s.out << s.rows;
      s.rows.clear();
      s.file.clear();
      s.main.reset();
    }
  });
}

bool UsedCsv::Finish(const audit::RunResult&, const audit::Totals&) {
  State& s = *state_;
  s.Head();
  s.out.flush();
  return static_cast<bool>(s.out);
}

}  // namespace oskaran::outputs
