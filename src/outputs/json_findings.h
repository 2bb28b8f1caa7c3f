// The findings of a run as one JSON document, for scripts: what each report
// file gave (how it was read, checked or failed and why), each report's
// unplaced fields and the database fields it references (with every
// context) and places, where each report uses its database (its tables and
// the uses of their columns, audit/where_used_uses.h, when the run reads
// them: with /USED:), the run's errors,
// totals and exit status. Its schema is schemas/findings-2.schema.json:
// version 1 with whereUsed added (findings-1.schema.json, kept for the
// readers of the documents without it); texts are UTF-8, a byte that is
// not is written U+FFFD. Each report file's entry is written once the file
// is done (piece_writer.h), the rest when the run ends.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "audit/listener.h"
#include "outputs/output.h"

namespace oskaran::outputs {

inline constexpr int kFindingsVersion = 1;

// "2026-12-18T09:32:55Z".
std::string UtcTimestamp(const platform::SystemTime& time);

class JsonText;
class BaselineTracker;
// The run's totals as one object, as both outputs give them.
void WriteTotals(JsonText& json, const audit::Totals& totals);

class JsonFindings final : public Output {
 public:
  // directory: the /DIR: value as given; recurse: /RECURSE; baseline: the
  // run's findings against /BASELINE:, or none; whereUsed: each report's
  // whereUsed is written (the run reads it, for /USED:); ownThread: the
  // document is built and written on a thread of its own (piece_writer.h).
  JsonFindings(std::ostream& out, std::string directory, bool recurse, const BaselineTracker* baseline = nullptr,
               bool whereUsed = false, bool ownThread = true);
  ~JsonFindings() override;

  void On(const audit::Event& event) override;
  bool WantsDetail() const override { return true; }
  bool WantsWhereUsed() const override { return whereUsed_; }

  // Ends the document with the run's exit status; once, whatever ended the
  // run. Whether the stream took it all.
  bool Finish(const audit::RunResult& result, const audit::Totals& totals) override;

 private:
  void Write(const audit::RunBegun& e);
  void Write(const audit::ReportFileBegun& e);
  void Write(const audit::ReportBegun& e);
  void Write(const audit::UnplacedField& e);
  void Write(const audit::ReportEnded& e);
  void Write(const audit::ReportFileEnded& e);
  void Write(const audit::ProcessingError& e);
  void Write(const audit::ReportRead& e);
  void Write(const audit::ReportFieldsGathered& e);
  void Write(const audit::ReportWhereUsed& e);
  template <class Other>
  void Write(const Other&) {}

  struct State;
  void Open();
  std::unique_ptr<State> state_;
  const BaselineTracker* baseline_;
  bool whereUsed_;
};

}  // namespace oskaran::outputs
