// /USED:FILE: every use of every column by every report, one CSV row each
// (RFC 4180, UTF-8, rows ended by CR LF, a header row first): database,
// table location, table name, alias, table kind, column, report file
// (relative to /DIR:), report (empty for the main one, else the
// subreport's name), use, context, chain (audit/where_used_uses.h). A column that a
// report's tables list and that report does not use has one row "unused";
// a report file that could not be read has one row "not read" with its
// error kind as context; a report whose engine does not tell its uses (the
// runtime) has one row "not available". A cell that a spreadsheet would
// take for a formula (its first character =, +, -, @, a tab or a CR) is
// written after a "'". A file's rows are made and written once it ends, in
// the order the files end, by the piece writer (piece_writer.h).
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "audit/listener.h"
#include "outputs/output.h"

namespace oskaran::outputs {

inline constexpr std::string_view kUsedCsvHeader =
    "database,table location,table name,alias,table kind,column,report file,report,use,context,chain\r\n";

// One CSV cell: neutralised as above, quoted when it holds a quote, a
// comma, a CR or a LF; bytes that are not UTF-8 become U+FFFD but in a
// file's name, which keeps its bytes (on POSIX a name need not be UTF-8).
enum class CellText : std::uint8_t {
  kText,      // UTF-8, U+FFFD for a byte that is not
  kFileName,  // the name's bytes as they are
};
void AppendCsvCell(std::string_view text, std::string& out, CellText kind = CellText::kText);

class UsedCsv final : public Output {
 public:
  // ownThread: the rows made and written on a thread of the output's own.
  explicit UsedCsv(std::ostream& out, bool ownThread = true);
  ~UsedCsv() override;

  void On(const audit::Event& event) override;
  bool WantsWhereUsed() const override { return true; }
  bool Finish(const audit::RunResult& result, const audit::Totals& totals) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace oskaran::outputs
