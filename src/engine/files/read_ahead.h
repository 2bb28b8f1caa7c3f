// Reading ahead of the run. The run opens the reports of a folder one by
// one, in the order the file search lists them, and checks each before it
// opens the next. ReadAhead reads the next few on worker threads while the
// current one is checked, so that reading overlaps checking.
//
// Load(path) gives what the loader gives for path, report or exception,
// whether it was read ahead or is read on the calling thread:
// - the report is read ahead when path is one that was scheduled, in the
//   order of the search; names scheduled before it that the run passed over
//   are dropped unread or their results thrown away;
// - otherwise path is read on the calling thread, and the reports listed
//   after it in its folder ("*.rpt", names ending in ".rpt") are scheduled.
// The files in flight are bounded in number and in bytes (one is always
// allowed), so a folder of large reports holds about two in memory at once.
// The folder is listed once while the run stays in it. The workers start
// with the first report to read ahead, and a report handed out is freed by
// a worker once its last user lets go of it.
//
// A run asked to stop (abandoned) waits for no reading: Load, waiting for
// a report read ahead, throws platform::Interrupted, and the destructor
// leaves the readings under way to end on their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/report_model.h"

namespace oskaran::files {

class ReadAhead {
 public:
  using Loader = std::function<std::shared_ptr<const model::Report>(const std::string& path)>;
  // The files a report is read from (its own, the dump beside it), whose
  // sizes count against the bound.
  using Files = std::function<std::vector<std::string>(const std::string& path)>;

  struct Bounds {
    unsigned workers = 1;                       // threads that read ahead (at least one)
    unsigned reports = 8;                       // reports scheduled and not yet taken
    std::uintmax_t bytes = std::uintmax_t{16} << 20;  // their files' bytes
  };

  // Whether the run was asked to stop; asked while Load waits.
  using Abandoned = std::function<bool()>;

  ReadAhead(Loader loader, Files files, Bounds bounds, Abandoned abandoned = {});
  // Drops what was not taken and waits for the readings under way, unless
  // the run was abandoned.
  ~ReadAhead();

  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  std::shared_ptr<const model::Report> Load(const std::string& path);

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

// The worker threads worth starting on this machine: none on one core.
unsigned ReadAheadWorkers();

}  // namespace oskaran::files
