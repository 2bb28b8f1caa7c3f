#include "engine/files/file_engine.h"

#include <cstring>
#include <filesystem>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/dump/dump_reader.h"
#include "engine/files/read_ahead.h"
#include "engine/model/model_engine.h"
#include "engine/rpt/compound_file.h"
#include "engine/rpt/rpt_reader.h"
#include "engine/runtime.h"

namespace oskaran::files {

namespace {

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

std::vector<std::string> FilesReadFor(const std::string& reportPath) {
  return {reportPath, dump::DumpPathBeside(reportPath)};
}

}  // namespace

FileEngineOptions::FileEngineOptions() : readAheadWorkers(ReadAheadWorkers()) {}

// Each report's buffers and model, megabytes for a large one, are given
// back when it is done and asked for again by the next. By default glibc
// hands blocks that large back to the system at once, and every report
// then pays for its pages anew (nearly half the audit of a 2 MiB dump):
// they are kept for reuse instead. The peak stays what the largest report
// needs.
void KeepFreedMemory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

std::shared_ptr<const model::Report> LoadReport(const std::string& path, bool nativeReading) {
  if (!nativeReading || !rpt::IsCompoundFile(path)) return dump::LoadReportDump(path);
  try {
    return rpt::LoadReportFile(path);
  } catch (const engine::Error&) {
    const std::string beside = dump::DumpPathBeside(path);
    if (beside == path || !IsRegularFile(beside)) throw;
  }
  return dump::LoadReportDump(path);
}

engine::Handle CreateFileApplication(const FileEngineOptions& options) {
  const bool native = options.nativeReading;
  auto load = [native](const std::string& path) { return LoadReport(path, native); };
  if (options.readAheadWorkers == 0) return model::CreateApplication(load);
  ReadAhead::Bounds bounds;
  bounds.workers = options.readAheadWorkers;
  bounds.reports = 4 * options.readAheadWorkers;
  auto ahead = std::make_shared<ReadAhead>(load, FilesReadFor, bounds, options.abandoned);
  return model::CreateApplication([ahead](const std::string& path) { return ahead->Load(path); });
}

platform::HResult FileEngine::CreateDispatch(const char* progId, engine::Handle& out) {
  out.Reset();
  if (!progId || std::strcmp(progId, engine::kRuntimeProgId) != 0) return engine::kREGDB_E_CLASSSTRING;
  out = CreateFileApplication(options_);
  return out ? platform::kS_OK : engine::kE_FAIL;
}

std::vector<std::string> FileEngine::FilesRead(const std::string& reportPath) const {
  return FilesReadFor(reportPath);
}

}  // namespace oskaran::files
