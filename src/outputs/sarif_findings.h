// The findings of a run as a SARIF 2.1.0 log, for code scanning and SARIF
// viewers: one result per unplaced field and one per processing error,
// each with its rule, level and message, the report file as its artifact
// (its path as the run used it, as a relative URI when that path is
// relative; for an error outside any file, the folder searched) and the
// report and formula context as logical locations. The
// tool's name, version and rules are in the driver. Results are written
// as each report file ends (piece_writer.h); the invocation, with the exit
// status, when the run ends.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>

#include "audit/listener.h"

namespace oskaran::outputs {

// A path as a URI reference: '\' as '/', every byte outside the unreserved
// set, '/' and ':' (after the first segment) percent-encoded; an absolute
// path as a file URI.
std::string PathUri(std::string_view path);

class SarifFindings final : public audit::Listener {
 public:
  // folder: the folder searched, as the run names it.
  SarifFindings(std::ostream& out, std::string folder);
  ~SarifFindings() override;

  void RunBegun(const audit::RunHeader& header) override;
  void ReportFileBegun(std::string_view fileName, std::string_view path) override;
  void ReportBegun(std::string_view name, bool subreport) override;
  void UnplacedField(std::string_view key, const audit::Context& context) override;
  void ReportFileEnded(std::int32_t unplaced, bool whole) override;
  void Error(const audit::ProcessingError& error) override;

  // Writes the log, with the run's exit status; once, whatever ended the
  // run. Whether the stream took it all.
  bool Finish(const audit::RunResult& result, const audit::Totals& totals);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace oskaran::outputs
