// The findings of an accepted earlier run (its /JSON: document), against
// which this run's findings are new or unchanged, and the earlier ones it
// no longer has absent (fixed). An unplaced field is the same when its
// report file (its path relative to /DIR:, '/' between folders), its
// report (the main one, or a subreport by name) and its key are; its
// context may differ. A processing error of a file is the same when its
// file and its error kind are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audit/listener.h"
#include "platform/system.h"

namespace oskaran::outputs {

enum class BaselineState : std::uint8_t { kNew, kUnchanged, kAbsent };
std::string_view BaselineStateName(BaselineState state);

// A finding as the baseline keeps it: an unplaced field (key not empty)
// or a file's processing error (errorKind not empty).
struct BaselineFinding {
  std::string file;    // relative to /DIR:, '/' between folders
  std::string report;  // empty for the main report
  std::string key;
  std::string errorKind;
};

// A file's name with '/' between folders on every system, as a baseline
// and a SARIF fingerprint compare it: a job moved between Windows and
// POSIX keeps its findings' identity.
std::string PortablePath(std::string_view fileName);

class Baseline {
 public:
  // The document at path, or nothing with why (it cannot be read, is not
  // a findings document, or has a version this tool does not read).
  static std::optional<Baseline> Load(platform::System& system, const std::string& path, std::string& why);
  // The same from a document's text, for the tests.
  static std::optional<Baseline> Parse(std::string_view text, std::string& why);

  // The index of the finding in findings(), or kNone; fileName as the
  // events give it, report empty for the main one.
  static constexpr std::size_t kNone = SIZE_MAX;
  std::size_t FindUnplaced(std::string_view fileName, std::string_view report, std::string_view key) const;
  std::size_t FindError(std::string_view fileName, std::string_view errorKind) const;
  static BaselineState StateOf(std::size_t found) {
    return found == kNone ? BaselineState::kNew : BaselineState::kUnchanged;
  }

  const std::vector<BaselineFinding>& findings() const { return findings_; }

 private:
  void Add(BaselineFinding finding);
  std::size_t Find(const std::string& identity) const;
  static std::string Identity(const BaselineFinding& finding);

  std::vector<BaselineFinding> findings_;
  std::unordered_map<std::string, std::size_t> index_;  // identity -> finding
};

// Follows a run's findings against a baseline: how many are new and
// unchanged, and which of the baseline's it did not meet. Listens on the
// run's thread, before the outputs, which ask it about each finding.
class BaselineTracker final : public audit::Listener {
 public:
  explicit BaselineTracker(const Baseline& baseline) : baseline_(baseline), met_(baseline.findings().size()) {}

  void On(const audit::Event& event) override;

  const Baseline& baseline() const { return baseline_; }
  std::int32_t newUnplaced() const { return newUnplaced_; }
  std::int32_t newErrors() const { return newErrors_; }
  std::int32_t unchanged() const { return unchanged_; }
  // The baseline's findings that the run has not met (so far).
  std::vector<const BaselineFinding*> Absent() const;

 private:
  void Met(std::size_t found, std::int32_t& counted);

  const Baseline& baseline_;
  std::vector<bool> met_;
  std::string file_;    // the report file under way, as the events name it
  std::string report_;  // the report under way: empty for the main one
  std::int32_t newUnplaced_ = 0;
  std::int32_t newErrors_ = 0;
  std::int32_t unchanged_ = 0;
};

}  // namespace oskaran::outputs
