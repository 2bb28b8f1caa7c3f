#include "engine/dump/dump_engine.h"

#include <atomic>
#include <filesystem>

#include "engine/dump/class_registry.h"
#include "engine/dump/dump_reader.h"
#include "engine/model/model_engine.h"
#include "engine/report_files.h"
#include "engine/rpt/compound_file.h"
#include "engine/rpt/rpt_reader.h"
#include "engine/runtime.h"

namespace oskaran::dump {

namespace {

std::atomic<bool> nativeReading{true};

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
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

engine::Handle CreateDumpApplication() { return model::CreateApplication(LoadReport); }

std::vector<std::string> FilesReadFor(const std::string& reportPath) {
  return {reportPath, DumpPathBeside(reportPath)};
}

void RegisterDumpEngine() {
  engine::RegisterClass(engine::kRuntimeProgId, CreateDumpApplication);
  engine::SetReportFiles(FilesReadFor);
}

}  // namespace oskaran::dump
