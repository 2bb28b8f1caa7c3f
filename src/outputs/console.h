// The console of a run, written from its events and by the driver: every
// console text in one place. The console lines go to standard output, or
// to standard error when standard output carries a machine-readable
// document; why each processing error happened, and the totals, go to
// standard error. Each line is followed by a new-line and a flush.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "audit/listener.h"

namespace oskaran::outputs {

// Whether the console, not the run log, shows an error.
constexpr bool ShownOnConsole(audit::ErrorNumber number) {
  return number == audit::ErrorNumber::kBadArguments || number == audit::ErrorNumber::kRunLogNotOpened;
}

class ConsoleWriter final : public audit::Listener {
 public:
  // logName: the /OUT: value, which some lines name.
  ConsoleWriter(std::ostream& out, std::ostream& err, std::string logName)
      : lines_(&out), err_(err), logName_(std::move(logName)) {}

  // The console lines go to standard error from now on.
  void LinesToStandardError() { lines_ = &err_; }

  // The report files' paths; the errors of the command line and of the
  // run log; the usage text after a bad command line and a refused COM
  // start; on standard error, what failed and why.
  void On(const audit::Event& event) override;

  void PrintBeginLines();
  // On standard error: the runtime could not be created, and the run reads
  // the report files itself.
  void PrintReadingNatively();
  void PrintUsage();
  // The usage, every option and every exit status.
  void PrintHelp();
  void PrintVersion();
  // file: the /OUT: value when empty.
  void PrintWriteFailure(std::string_view file = {});
  // errors: whether the run met processing errors or audited no file.
  void PrintEndLines(bool errors);
  void PrintTotals(const audit::Totals& totals);
  // On standard error: the findings against /BASELINE:, and a baseline
  // the run cannot use.
  void PrintAgainstBaseline(std::int32_t found, std::int32_t unchanged, std::int32_t fixed);
  void PrintBaselineRefused(std::string_view path, std::string_view why);
  // On standard error: the run fails for what /FAIL: asked, and why.
  void PrintFailing(std::string_view why);
  // On standard error: the run was asked to stop by signal.
  void PrintInterrupted(int signal);

 private:
  void Write(const audit::ReportFileBegun& e);
  void Write(const audit::ProcessingError& e);
  template <class Other>
  void Write(const Other&) {}

  void Line(std::string_view text);
  void Why(std::string_view text);

  std::ostream* lines_;
  std::ostream& err_;
  const std::string logName_;
  std::string path_;  // of the report file under way
};

}  // namespace oskaran::outputs
