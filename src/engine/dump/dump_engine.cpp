#include "engine/dump/dump_engine.h"

#include <atomic>
#include <filesystem>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/dump/class_registry.h"
#include "engine/dump/dump_reader.h"
#include "engine/dump/read_ahead.h"
#include "engine/model/model_engine.h"
#include "engine/report_files.h"
#include "engine/rpt/compound_file.h"
#include "engine/rpt/rpt_reader.h"
#include "engine/runtime.h"

namespace oskaran::dump {

namespace {

std::atomic<bool> nativeReading{true};
std::atomic<unsigned> readAheadWorkers{ReadAheadWorkers()};

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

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

}  // namespace

std::shared_ptr<const model::Report> LoadReport(const std::string& path) {
  if (!nativeReading || !rpt::IsCompoundFile(path)) return LoadReportDump(path);
  try {
    return rpt::LoadReportFile(path);
  } catch (const engine::Error&) {
    const std::string beside = DumpPathBeside(path);
    if (beside == path || !IsRegularFile(beside)) throw;
  }
  return LoadReportDump(path);
}

void SetNativeReading(bool on) { nativeReading = on; }

void SetReadAheadWorkers(unsigned workers) { readAheadWorkers = workers; }

engine::Handle CreateDumpApplication() {
  const unsigned workers = readAheadWorkers;
  if (workers == 0) return model::CreateApplication(LoadReport);
  ReadAhead::Bounds bounds;
  bounds.workers = workers;
  bounds.reports = 4 * workers;
  auto ahead = std::make_shared<ReadAhead>(LoadReport, FilesReadFor, bounds);
  return model::CreateApplication([ahead](const std::string& path) { return ahead->Load(path); });
}

std::vector<std::string> FilesReadFor(const std::string& reportPath) {
  return {reportPath, DumpPathBeside(reportPath)};
}

void RegisterDumpEngine() {
  KeepFreedMemory();
  engine::RegisterClass(engine::kRuntimeProgId, CreateDumpApplication);
  engine::SetReportFiles(FilesReadFor);
}

}  // namespace oskaran::dump
