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
#include "outputs/output.h"
#include "platform/platform.h"

namespace oskaran::outputs {

class BaselineTracker;

// A path as a URI reference (RFC 3986): its separators as '/', every byte
// outside the unreserved set, '/' and ':' (after the first segment)
// percent-encoded, UTF-8 and any other byte alike; an absolute path as a
// file URI. The separators are '/' and the system's own (a '\\' in a POSIX
// name is %5C).
std::string PathUri(std::string_view path, char separator = platform::kPathSeparator);

class SarifFindings final : public Output {
 public:
  // folder: the folder searched, as the run names it; baseline: the run's
  // findings against /BASELINE:, or none (results then have no
  // baselineState, and none is absent); ownThread: the log is built and
  // written on a thread of its own (piece_writer.h).
  SarifFindings(std::ostream& out, std::string folder, const BaselineTracker* baseline = nullptr,
                bool ownThread = true);
  ~SarifFindings() override;

  void On(const audit::Event& event) override;

  // Writes the log, with the run's exit status; once, whatever ended the
  // run. Whether the stream took it all.
  bool Finish(const audit::RunResult& result, const audit::Totals& totals) override;

 private:
  void Write(const audit::RunBegun& e);
  void Write(const audit::ReportFileBegun& e);
  void Write(const audit::ReportBegun& e);
  void Write(const audit::UnplacedField& e);
  void Write(const audit::ReportFileEnded& e);
  void Write(const audit::ProcessingError& e);
  template <class Other>
  void Write(const Other&) {}

  struct State;
  std::unique_ptr<State> state_;
  const BaselineTracker* baseline_;
};

}  // namespace oskaran::outputs
