// A failed engine operation or a report that cannot be read: what kind of
// failure it is, and a short reason. The place (the file, the subreport)
// is added once, by the caller that knows it (WithContext), so the reason
// stays short and the kind survives every layer.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace oskaran::engine {

enum class ErrorKind : std::uint8_t {
  kOperationFailed,      // an operation the object does not answer, or answers with a failure
  kTruncated,            // the data ends before what it states
  kUnknownHeader,        // a header, version or signature this reader does not know
  kUnknownSchema,        // a record layout or schema this reader does not know
  kUnresolvedReference,  // a reference to an item, field or formula that is not there
  kCountMismatch,        // a stated count or size that is not what is held
  kBoundExceeded,        // past one of the readers' or the audit's bounds
  kNotAReportFile,       // neither a report file nor a report dump
  kMissingSubreport,     // a subreport object names a subreport the report lacks
  kMalformed,            // not well-formed (XML), or a record that does not fit its layout
  kIo,                   // the file cannot be opened or read
  kUnsupportedFormat,    // a report file of a layout or format version this reader does not read
};

// "truncated", "unknown header", ...: the kind in a few words.
constexpr std::string_view ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kOperationFailed: return "operation failed";
    case ErrorKind::kTruncated: return "truncated";
    case ErrorKind::kUnknownHeader: return "unknown header";
    case ErrorKind::kUnknownSchema: return "unknown schema";
    case ErrorKind::kUnresolvedReference: return "unresolved reference";
    case ErrorKind::kCountMismatch: return "count mismatch";
    case ErrorKind::kBoundExceeded: return "bound exceeded";
    case ErrorKind::kNotAReportFile: return "not a report file";
    case ErrorKind::kMissingSubreport: return "missing subreport";
    case ErrorKind::kMalformed: return "malformed";
    case ErrorKind::kIo: return "I/O";
    case ErrorKind::kUnsupportedFormat: return "unsupported format";
  }
  return "unknown";
}

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& reason) : std::runtime_error(reason), kind_(kind) {}

  ErrorKind kind() const { return kind_; }
  // The reason, with the context added to it ("file.rpt: Contents: ...").
  const char* reason() const { return what(); }

  // The same failure, its reason prefixed with "context: ".
  Error WithContext(std::string_view context) const {
    return Error(kind_, std::string(context) + ": " + what());
  }

 private:
  ErrorKind kind_;
};

}  // namespace oskaran::engine
