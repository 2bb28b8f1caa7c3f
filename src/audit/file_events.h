// The events of one report file's walk, kept so that the walk can run on
// another thread than the listeners: a worker walks the file into a
// FileEvents, and the run's thread later hands them to its listeners in
// the order they came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audit/listener.h"

namespace oskaran::audit {

class FileEvents final : public Listener {
 public:
  // What the events may weigh in all, for a listener that would refuse a
  // file past a weight of its own (the run log, past the bytes of its
  // lines): each report counts its name's bytes and perReport, each
  // unplaced field its key's bytes and perUnplaced. Past most the walk is
  // refused (std::length_error), as that listener would have refused it.
  struct Bound {
    std::size_t most = SIZE_MAX;
    std::size_t perReport = 0;
    std::size_t perUnplaced = 0;
  };

  // detail: what the listeners that the events go to answer to WantsDetail.
  explicit FileEvents(bool detail) : detail_(detail) {}
  FileEvents(bool detail, Bound bound) : detail_(detail), bound_(bound) {}

  void ReportFileBegun(std::string_view fileName, std::string_view path) override;
  void ReportBegun(std::string_view name, bool subreport) override;
  void UnplacedField(std::string_view key, const Context& context) override;
  void ReportEnded(std::int32_t unplaced) override;
  void ReportFileEnded(std::int32_t unplaced, bool whole) override;
  void Error(const ProcessingError& error) override;
  bool WantsDetail() const override { return detail_; }
  void ReportRead(std::string_view how) override;
  void ReportFieldsGathered(const std::shared_ptr<const ReportFields>& fields) override;

  // Hands the events to listener in order. A listener that refuses one
  // (throws a std::exception) between the file's beginning and its end has
  // the file abandoned there, as the walk does: error 4 with the reason,
  // then the file's end with the fields of the checks completed until
  // then. Any other throw goes to the caller, as from the walk.
  void Replay(Listener& listener) const;

 private:
  enum class Kind : std::uint8_t {
    kFileBegun,
    kReportBegun,
    kUnplaced,
    kReportEnded,
    kFileEnded,
    kError,
    kRead,
    kFieldsGathered,
  };
  // A text kept in texts_.
  struct Text {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };
  struct Event {
    Kind kind = Kind::kFileBegun;
    bool flag = false;        // subreport, whole
    std::uint8_t source = 0;  // an unplaced field's context
    std::int32_t number = 0;  // unplaced counts; an error's number; a gathered index
    Text first, second, third;
    std::uint32_t code = 0;   // an error's kind and system code
    std::uint32_t systemCode = 0;
  };

  Text Keep(std::string_view text);
  void Weigh(std::size_t weight);
  std::string_view View(Text text) const { return std::string_view(texts_).substr(text.offset, text.size); }
  void Hand(const Event& event, Listener& listener) const;

  bool detail_;
  Bound bound_;
  std::size_t weight_ = 0;
  std::vector<Event> events_;
  std::string texts_;
  std::vector<std::shared_ptr<const ReportFields>> gathered_;
};

}  // namespace oskaran::audit
