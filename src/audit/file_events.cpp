#include "audit/file_events.h"

#include <exception>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "audit/report_walk.h"

namespace oskaran::audit {

FileEvents::FileEvents(bool detail, std::vector<FileBound> bounds, bool whereUsed)
    : detail_(detail), whereUsed_(whereUsed) {
  for (const FileBound& bound : bounds) bounds_.push_back({bound, 0});
}

void FileEvents::On(const Event& event) {
  for (Bounded& bounded : bounds_) {
    const std::size_t weight = bounded.bound.weigh(event);
    if (weight == 0) continue;  // the walk's own failure and end go through
    bounded.weight += weight;
    if (bounded.weight > bounded.bound.most) throw std::length_error("a report file's events exceed their limit");
  }
  Event kept = event;
  std::visit(
      [this](auto& e) {
        using E = std::decay_t<decltype(e)>;
    if constexpr (std::is_same_v<E, ReportFileBegun>) {
      e.fileName = Keep(e.fileName);
      e.path = Keep(e.path);
    } else if constexpr (std::is_same_v<E, ReportBegun>) {
      e.name = Keep(e.name);
    } else if constexpr (std::is_same_v<E, UnplacedField>) {
      e.key = Keep(e.key);
      e.context.name = Keep(e.context.name);
      e.context.condition = Keep(e.context.condition);
    } else if constexpr (std::is_same_v<E, ProcessingError>) {
      e.reason = Keep(e.reason);
      e.file = Keep(e.file);
    } else if constexpr (std::is_same_v<E, ReportRead>) {
      e.how = Keep(e.how);
    }
      },
      kept);
  events_.push_back(std::move(kept));
}

namespace {

bool IsWalkFailure(const Event& event) {
  const auto* error = std::get_if<ProcessingError>(&event);
  return error && error->number == ErrorNumber::kReportNotProcessed;
}

}  // namespace

void FileEvents::Replay(Listener& listener) const {
  std::int32_t checked = 0;  // the fields of the checks completed
  std::size_t i = 0;
  // The walk reports the file's beginning, then what it finds until it
  // fails or ends, then a failure, then the end: a listener's refusal in
  // the middle is a failure of the walk.
  if (i < events_.size() && std::holds_alternative<ReportFileBegun>(events_[i])) listener.On(events_[i++]);
  try {
    for (; i < events_.size(); ++i) {
      const Event& event = events_[i];
      if (std::holds_alternative<ReportFileEnded>(event) || IsWalkFailure(event)) break;
      listener.On(event);
      if (const auto* ended = std::get_if<ReportEnded>(&event)) checked += ended->unplaced;
    }
  } catch (const std::exception& refusal) {
    listener.On(NotProcessed(refusal));
    listener.On(ReportFileEnded{checked, false});
    return;
  }
  for (; i < events_.size(); ++i) listener.On(events_[i]);
}

}  // namespace oskaran::audit
