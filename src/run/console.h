// The console lines of a run, written from its events and by the driver:
// every console text in one place. Each line is followed by a new-line and
// a flush.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "audit/listener.h"

namespace oskaran::run {

// Whether the console, not the run log, shows an error.
constexpr bool ShownOnConsole(audit::ErrorNumber number) {
  return number == audit::ErrorNumber::kBadArguments || number == audit::ErrorNumber::kRunLogNotOpened;
}

class ConsoleWriter final : public audit::Listener {
 public:
  // logName: the /OUT: value, which some lines name.
  ConsoleWriter(std::ostream& out, const std::string& logName) : out_(out), logName_(logName) {}

  void ReportFileBegun(std::string_view fileName, std::string_view path) override;
  // The errors of the command line and of the run log; the usage text
  // after a bad command line and a refused COM start.
  void Error(const audit::ProcessingError& error) override;

  void PrintBeginLines();
  void PrintUsage();
  void PrintLogWriteFailure();
  // errors: whether the run met processing errors or audited no file.
  void PrintEndLines(bool errors);

 private:
  void Line(std::string_view text);

  std::ostream& out_;
  const std::string& logName_;
};

}  // namespace oskaran::run
