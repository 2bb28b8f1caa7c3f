#include "engine/dump/dump_engine.h"

#include "engine/dump/dump_reader.h"
#include "engine/model/model_engine.h"
#include "engine/report_files.h"
#include "engine/runtime.h"
#include "platform/posix_controls.h"

namespace oskaran::dump {

engine::Handle CreateDumpApplication() { return model::CreateApplication(LoadReportDump); }

std::vector<std::string> FilesReadFor(const std::string& reportPath) {
  return {reportPath, DumpPathBeside(reportPath)};
}

void RegisterDumpEngine() {
  platform::posix::RegisterClass(engine::kRuntimeProgId, CreateDumpApplication);
  engine::SetReportFiles(FilesReadFor);
}

}  // namespace oskaran::dump
