// The findings of a run as one JSON document, for scripts: what each report
// file gave (how it was read, checked or failed and why), each report's
// unplaced fields and the database fields it references (with every
// context) and places, the run's errors, totals and exit status. Its
// schema is schemas/findings-1.schema.json; texts are UTF-8, a byte that is
// not is written U+FFFD. Each report file's entry is written once the file
// is done (piece_writer.h), the rest when the run ends.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "audit/listener.h"

namespace oskaran::outputs {

inline constexpr int kFindingsVersion = 1;

// "2026-12-18T09:32:55Z".
std::string UtcTimestamp(const platform::SystemTime& time);

class JsonText;
// The run's totals as one object, as both outputs give them.
void WriteTotals(JsonText& json, const audit::Totals& totals);

class JsonFindings final : public audit::Listener {
 public:
  // directory: the /DIR: value as given; recurse: /RECURSE.
  JsonFindings(std::ostream& out, std::string directory, bool recurse);
  ~JsonFindings() override;

  void RunBegun(const audit::RunHeader& header) override;
  void ReportFileBegun(std::string_view fileName, std::string_view path) override;
  void ReportBegun(std::string_view name, bool subreport) override;
  void UnplacedField(std::string_view key, const audit::Context& context) override;
  void ReportEnded(std::int32_t unplaced) override;
  void ReportFileEnded(std::int32_t unplaced, bool whole) override;
  void Error(const audit::ProcessingError& error) override;
  bool WantsDetail() const override { return true; }
  void ReportRead(std::string_view how) override;
  void ReportFieldsGathered(const std::shared_ptr<const audit::ReportFields>& fields) override;

  // Ends the document with the run's exit status; once, whatever ended the
  // run. Whether the stream took it all.
  bool Finish(const audit::RunResult& result, const audit::Totals& totals);

 private:
  struct State;
  void Open();
  std::unique_ptr<State> state_;
};

}  // namespace oskaran::outputs
