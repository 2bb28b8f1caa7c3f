// The report engine of the POSIX build: the model engine over the report
// file itself (rpt/rpt_reader.h) or its definition dump (dump/dump_reader.h),
// created under the runtime's ProgID.
//
// OpenReport(path) reads, in this order:
// 1. a compound file at path: natively; when that fails, the dump beside
//    it if there is one (the failure of the native reading is then not
//    reported), otherwise the open fails with the native reader's error;
// 2. a dump at path, as a dump;
// 3. anything else: the dump beside it, or the open fails.
// Its applications are independent: several may each read and serve
// reports on a thread of their own (the run's workers).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/model/report_model.h"
#include "engine/object.h"
#include "engine/provider.h"
#include "platform/system.h"

namespace oskaran::files {

struct FileEngineOptions {
  // Off: compound files are passed over and only dumps are read (as
  // before the native reader); for tests.
  bool nativeReading = true;
  // The threads that read and check reports (AuditWorkers); none reads
  // every report on the run's thread. By default DefaultWorkers().
  unsigned workers;
  // Where each report uses its database is read too (engine/where_used.h).
  bool whereUsed = false;

  FileEngineOptions();
};

// Every file it reads is opened through system, which must outlive it and
// the applications it creates.
class FileEngine final : public engine::Provider {
 public:
  explicit FileEngine(platform::System& system, FileEngineOptions options = {})
      : system_(system), options_(options) {}

  // The application under the runtime's ProgID; no other class.
  platform::HResult CreateDispatch(const char* progId, engine::Handle& out) override;
  // The file, and the dump beside it unless folder tells it is not there.
  std::vector<std::string> FilesRead(const std::string& reportPath,
                                     const platform::ListedNames* folder = nullptr) const override;
  // Each worker's application reads the reports it opens on its thread.
  unsigned AuditWorkers() const override { return options_.workers; }
  platform::HResult CreateWorkerDispatch(const char* progId, engine::Handle& out) override;
  void ReadWhereUsed() override { options_.whereUsed = true; }

 private:
  platform::System& system_;
  FileEngineOptions options_;
};

// The worker threads worth starting on this machine: one fewer than the
// cores the process may run on, at most eight, at least one.
unsigned DefaultWorkers();

// A new application object whose OpenReport reads as above, through
// system.
engine::Handle CreateFileApplication(platform::System& system, const FileEngineOptions& options);

// The report model of the file at path, read as above, through system.
std::shared_ptr<const model::Report> LoadReport(platform::System& system, const std::string& path,
                                                bool nativeReading = true, bool whereUsed = false);

// Has the process keep the memory a report gives back for the next one.
void KeepFreedMemory();

}  // namespace oskaran::files
