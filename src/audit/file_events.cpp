#include "audit/file_events.h"

#include <exception>
#include <stdexcept>

#include "audit/report_walk.h"

namespace oskaran::audit {

FileEvents::Text FileEvents::Keep(std::string_view text) {
  // Offsets are 32-bit: a file's events never come near (the run log caps
  // what one file may add), but a bound is a bound.
  if (texts_.size() + text.size() > UINT32_MAX) throw std::length_error("a report file's events exceed their limit");
  const Text kept{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(text.size())};
  texts_.append(text);
  return kept;
}

void FileEvents::Weigh(std::size_t weight) {
  weight_ += weight;
  if (weight_ > bound_.most) throw std::length_error("a report file's events exceed their limit");
}

void FileEvents::ReportFileBegun(std::string_view fileName, std::string_view path) {
  Event event;
  event.kind = Kind::kFileBegun;
  event.first = Keep(fileName);
  event.second = Keep(path);
  events_.push_back(event);
}

void FileEvents::ReportBegun(std::string_view name, bool subreport) {
  Weigh(name.size() + bound_.perReport);
  Event event;
  event.kind = Kind::kReportBegun;
  event.first = Keep(name);
  event.flag = subreport;
  events_.push_back(event);
}

void FileEvents::UnplacedField(std::string_view key, const Context& context) {
  Weigh(key.size() + bound_.perUnplaced);
  Event event;
  event.kind = Kind::kUnplaced;
  event.first = Keep(key);
  event.second = Keep(context.name);
  event.third = Keep(context.condition);
  event.source = static_cast<std::uint8_t>(context.source);
  events_.push_back(event);
}

void FileEvents::ReportEnded(std::int32_t unplaced) {
  Event event;
  event.kind = Kind::kReportEnded;
  event.number = unplaced;
  events_.push_back(event);
}

void FileEvents::ReportFileEnded(std::int32_t unplaced, bool whole) {
  Event event;
  event.kind = Kind::kFileEnded;
  event.number = unplaced;
  event.flag = whole;
  events_.push_back(event);
}

void FileEvents::Error(const ProcessingError& error) {
  Event event;
  event.kind = Kind::kError;
  event.number = static_cast<std::int32_t>(error.number);
  event.code = static_cast<std::uint32_t>(error.kind);
  event.systemCode = error.systemCode;
  event.first = Keep(error.reason);
  event.second = Keep(error.file);
  events_.push_back(event);
}

void FileEvents::ReportRead(std::string_view how) {
  Event event;
  event.kind = Kind::kRead;
  event.first = Keep(how);
  events_.push_back(event);
}

void FileEvents::ReportFieldsGathered(const std::shared_ptr<const ReportFields>& fields) {
  Event event;
  event.kind = Kind::kFieldsGathered;
  event.number = static_cast<std::int32_t>(gathered_.size());
  gathered_.push_back(fields);
  events_.push_back(event);
}

void FileEvents::Hand(const Event& event, Listener& listener) const {
  switch (event.kind) {
    case Kind::kFileBegun: listener.ReportFileBegun(View(event.first), View(event.second)); break;
    case Kind::kReportBegun: listener.ReportBegun(View(event.first), event.flag); break;
    case Kind::kUnplaced:
      listener.UnplacedField(View(event.first),
                             Context{static_cast<Source>(event.source), View(event.second), View(event.third)});
      break;
    case Kind::kReportEnded: listener.ReportEnded(event.number); break;
    case Kind::kFileEnded: listener.ReportFileEnded(event.number, event.flag); break;
    case Kind::kError: {
      ProcessingError error;
      error.number = static_cast<ErrorNumber>(event.number);
      error.kind = static_cast<engine::ErrorKind>(event.code);
      error.systemCode = event.systemCode;
      error.reason = View(event.first);
      error.file = View(event.second);
      listener.Error(error);
      break;
    }
    case Kind::kRead: listener.ReportRead(View(event.first)); break;
    case Kind::kFieldsGathered: listener.ReportFieldsGathered(gathered_[static_cast<std::size_t>(event.number)]); break;
  }
}

void FileEvents::Replay(Listener& listener) const {
  std::int32_t checked = 0;  // the fields of the checks completed
  std::size_t i = 0;
  // The walk reports the file's beginning, then what it finds until it
  // fails or ends, then a failure, then the end: a listener's refusal in
  // the middle is a failure of the walk.
  if (i < events_.size() && events_[i].kind == Kind::kFileBegun) Hand(events_[i++], listener);
  try {
    for (; i < events_.size(); ++i) {
      const Kind kind = events_[i].kind;
      if (kind == Kind::kFileEnded || (kind == Kind::kError && events_[i].number == static_cast<std::int32_t>(
                                                                                         ErrorNumber::kReportNotProcessed)))
        break;
      Hand(events_[i], listener);
      if (kind == Kind::kReportEnded) checked += events_[i].number;
    }
  } catch (const std::exception& refusal) {
    listener.Error(NotProcessed(refusal));
    listener.ReportFileEnded(checked, false);
    return;
  }
  for (; i < events_.size(); ++i) Hand(events_[i], listener);
}

}  // namespace oskaran::audit
