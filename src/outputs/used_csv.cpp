#include "outputs/used_csv.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "outputs/piece_writer.h"
#include "util/utf8.h"

namespace oskaran::outputs {
namespace {

// A file's name keeps its bytes, as in the JSON: two names never give one
// cell, and a reader decoding with surrogate escapes gets the JSON's text.
void AppendText(std::string_view text, CellText kind, std::string& out) {
  // Well-formed text, most of it, goes in one piece.
  if (kind == CellText::kFileName || util::IsWellFormedUtf8(text))
    out.append(text);
  else
    util::AppendWellFormedUtf8(text, out);
}

// Whether text holds a quote, a comma, a CR or a LF, or with high a byte
// past ASCII too: eight bytes at a time, as most cells hold none.
bool Holds(std::string_view text, bool high) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  const auto holds = [](std::uint64_t word, unsigned char c) {
    const std::uint64_t x = word ^ (kOnes * c);
    return (x - kOnes) & ~x & kHighs;
  };
  const std::uint64_t highs = high ? kHighs : 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & highs) | holds(word, '"') | holds(word, ',') | holds(word, '\r') | holds(word, '\n')) return true;
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if ((high && static_cast<unsigned char>(c) >= 0x80) || c == '"' || c == ',' || c == '\r' || c == '\n')
      return true;
  }
  return false;
}

}  // namespace

void AppendCsvCell(std::string_view text, std::string& out, CellText kind) {
  const bool neutralised = !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                                             text[0] == '\t' || text[0] == '\r');
  // Most cells are plain ASCII: one pass, no copy.
  if (!Holds(text, /*high=*/true)) {
    if (neutralised) out.push_back('\'');
    out.append(text);
    return;
  }
  if (!Holds(text, /*high=*/false)) {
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

namespace {

// What one report of a file gives: its uses (null: not told), or, for a
// file not read, the error kind's name.
struct ReportRows {
  std::string report;  // empty for the main one
  std::shared_ptr<const audit::ReportUses> uses;
  bool told = true;       // false: "not available"
  std::string notRead;    // not empty: the row "not read"
};

struct FileRows {
  std::string file;
  std::vector<ReportRows> reports;
};

// Turns a file's uses into rows, on the piece writer's thread: the rows
// are most of the output's cost, and the run's thread is the one that
// hands every worker's events on. Its buffers are kept from file to file.
class RowMaker {
 public:
  void Write(const FileRows& f, std::string& rows) {
    main_.reset();
    for (const ReportRows& r : f.reports) {
      if (!r.notRead.empty()) {
        Row(rows, {"", "", "", "", "", "", f.file, "", "not read", r.notRead, ""});
        continue;
      }
      if (!r.told || !r.uses) {
        Row(rows, {"", "", "", "", "", "", f.file, r.report, "not available", "", ""});
        continue;
      }
      if (r.report.empty()) main_ = r.uses->used;
      const engine::WhereUsed* m = r.report.empty() ? nullptr : main_.get();
      fileAndReport_.clear();
      AppendCsvCell(f.file, fileAndReport_, CellText::kFileName);
      fileAndReport_.push_back(',');
      AppendCsvCell(r.report, fileAndReport_);
      for (const audit::ColumnUse& use : r.uses->uses) {
        const audit::ListedNames u = audit::ListedNamesOf(use, m);
        const engine::WhereUsedTable* t = u.table;
        UseRow(rows,
               {t ? std::string_view(t->database) : "", t ? std::string_view(t->location) : "",
                t ? std::string_view(t->name) : "", u.alias, t ? std::string_view(t->kind) : "", u.column},
               {use.use, use.context, use.chain});
      }
    }
    main_.reset();
  }

 private:
  // The seventh cell is the report file's name.
  static void Row(std::string& rows, std::initializer_list<std::string_view> cells) {
    std::size_t column = 0;
    for (const std::string_view cell : cells) {
      if (column != 0) rows.push_back(',');
      AppendCsvCell(cell, rows, column == kFileColumn ? CellText::kFileName : CellText::kText);
      ++column;
    }
    rows += "\r\n";
  }

  // A row of a report's use: its file's and report's cells, the same on
  // each of its rows, made once as "file,report".
  void UseRow(std::string& rows, std::initializer_list<std::string_view> before,
              std::initializer_list<std::string_view> after) const {
    for (const std::string_view cell : before) {
      AppendCsvCell(cell, rows);
      rows.push_back(',');
    }
    rows.append(fileAndReport_);
    for (const std::string_view cell : after) {
      rows.push_back(',');
      AppendCsvCell(cell, rows);
    }
    rows.append("\r\n", 2);
  }

  std::string fileAndReport_;
  std::shared_ptr<const engine::WhereUsed> main_;  // the file's main report's
};

}  // namespace

// The run's thread gathers each file's uses and hands them over as one
// piece once the file ends.
struct UsedCsv::State {
  State(std::ostream& out, bool ownThread) : pieces(out, ownThread) { pieces.PostText(std::string(kUsedCsvHeader)); }

  RowMaker maker;  // the pieces' own: used by one piece at a time
  bool inFile = false;
  FileRows file;       // the file under way
  std::string report;  // the report under way: empty for the main one
  PieceWriter pieces;  // last: its thread ends before what it uses
};

UsedCsv::UsedCsv(std::ostream& out, bool ownThread) : state_(std::make_unique<State>(out, ownThread)) {}
UsedCsv::~UsedCsv() = default;

void UsedCsv::On(const audit::Event& event) {
  State& s = *state_;
  audit::Dispatch(event, [&s](const auto& e) {
    using E = std::decay_t<decltype(e)>;
    if constexpr (std::is_same_v<E, audit::ReportFileBegun>) {
      s.file = FileRows();
      s.file.file.assign(e.fileName);
      s.inFile = true;
    } else if constexpr (std::is_same_v<E, audit::ReportBegun>) {
      s.report.assign(e.subreport ? e.name : std::string_view());
    } else if constexpr (std::is_same_v<E, audit::ReportWhereUsed>) {
      ReportRows& r = s.file.reports.emplace_back();
      r.report = s.report;
      r.told = e.uses != nullptr;
      r.uses = e.uses;
    } else if constexpr (std::is_same_v<E, audit::ProcessingError>) {
      if (e.number == audit::ErrorNumber::kReportNotProcessed && s.inFile && !s.file.file.empty())
        s.file.reports.push_back({"", nullptr, true, std::string(engine::ErrorKindName(e.kind))});
    } else if constexpr (std::is_same_v<E, audit::ReportFileEnded>) {
      s.pieces.Post([&maker = s.maker, f = std::move(s.file)](JsonText&, std::string& out) { maker.Write(f, out); });
      s.file = FileRows();
      s.inFile = false;
    }
  });
}

bool UsedCsv::Finish(const audit::RunResult&, const audit::Totals&) { return state_->pieces.Drain(); }

}  // namespace oskaran::outputs
