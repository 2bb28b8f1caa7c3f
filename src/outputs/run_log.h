// The run log, written from the run's events: every line and every fixed
// text of the run log, in one place. Each completed line is followed by a
// new-line and a flush. Fixed texts are Windows-1252 bytes; texts from the
// engine (UTF-8) are converted to the narrow character set as they are
// written (platform/narrow_text.h), and so are arguments, file names and
// paths, which the system hands over in its own character set (UTF-8 on
// POSIX). In every one of them a control
// character is written in caret notation (Visible), so that no name can
// end a line or forge one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "audit/listener.h"
#include "outputs/log_stream.h"

namespace oskaran::outputs {

// Caret notation: the bytes 0x00 to 0x1F as '^' followed by the byte plus
// 0x40 ("^J" for a line feed, "^@" for NUL), 0x7F as "^?"; '^' itself as
// "^^", so 0x1E (which would be "^^" too) as "^~". Every other byte as it
// is.
std::string Visible(std::string_view text);

// The label of a context, as the run log shows it once narrowed
// ("formule nommée :Total", "Section:Details[EnableSuppress]"): UTF-8, the
// names as the engine gave them.
std::string ContextLabel(const audit::Context& context);
// The same label appended to out, for writers that build many.
void AppendContextLabel(const audit::Context& context, std::string& out);

// What the report lines, unplaced-field lines and result lines of one
// report file may add to the run log. Real reports write a few kilobytes;
// a megabyte is thousands of unplaced fields with long names. Without a
// bound, a small dump that repeats long names on every line writes a log
// hundreds of times its size.
inline constexpr std::size_t kMaxLogBytesPerReportFile = std::size_t{1} << 20;

// Thrown by a line that would go past the bound; the report walk turns it
// into error 4 for the file, like any failure.
struct ReportFileLogTooLarge : std::length_error {
  ReportFileLogTooLarge() : std::length_error("the report file's lines exceed their limit in the run log") {}
};

// The run log's line for an error it shows ("[SERROR] {pStopRDC}"), a
// folder it names as the system gave it.
std::string ErrorLine(const audit::ProcessingError& error);

class RunLogWriter final : public audit::Listener {
 public:
  explicit RunLogWriter(LogStream& log) : log_(log) {}

  // The report line and the unplaced-field line are left open: what is
  // written next continues them. The errors that the run log shows are
  // those not of the command line and of the run log itself (which the
  // console shows); after a fatal one, the failure line.
  void On(const audit::Event& event) override;
  // What the log refuses of one report file: its lines past
  // kMaxLogBytesPerReportFile.
  audit::FileBound Bound() const override;
  // The run was asked to stop: a line left open is ended, and the failure
  // line follows, in place of anything else.
  void RunInterrupted();

 private:
  void Write(const audit::RunBegun& e);
  void Write(const audit::ReportsBegun& e);
  void Write(const audit::ReportFileBegun& e);
  void Write(const audit::ReportBegun& e);
  void Write(const audit::UnplacedField& e);
  void Write(const audit::ReportEnded& e);
  void Write(const audit::ReportFileEnded& e);
  void Write(const audit::ProcessingError& e);
  void Write(const audit::RunEnded& e);
  template <class Other>
  void Write(const Other&) {}

  LogStream& log_;
  // An unplaced field's texts, kept for the next one's.
  std::string key_, shownLabel_;
};

}  // namespace oskaran::outputs
