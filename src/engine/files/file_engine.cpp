#include "engine/files/file_engine.h"

#include <algorithm>
#include <cstring>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

#include "engine/dump/dump_reader.h"
#include "engine/model/model_engine.h"
#include "engine/rpt/compound_file.h"
#include "engine/rpt/rpt_reader.h"
#include "engine/runtime.h"
#include "platform/memory_limit.h"

namespace oskaran::files {

namespace {

std::vector<std::string> FilesReadFor(const std::string& reportPath, const platform::ListedNames* folder) {
  std::string beside = dump::DumpPathBeside(reportPath);
  if (folder) {
    // Opened by this name in the report's folder, as LoadReport does.
    const std::size_t cut = beside.find_last_of(platform::kPathSeparator == '/' ? "/" : "/\\");
    if (!folder->Holds(cut == std::string::npos ? std::string_view(beside) : std::string_view(beside).substr(cut + 1)))
      return {reportPath};
  }
  return {reportPath, std::move(beside)};
}

}  // namespace

FileEngineOptions::FileEngineOptions() : workers(DefaultWorkers()) {}

namespace {

// The cores the process may run on: on Linux those of its affinity mask,
// which containers and taskset narrow; 0 when unknown.
unsigned UsableCores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::thread::hardware_concurrency();
}

}  // namespace

// One core is left to the run's own thread, which writes what the workers
// found. Past eight workers a folder of dumps gained a fifth more at
// twelve and lost at fifteen on a machine of fifteen cores, while each
// worker holds a report's memory; eight is where the gain is clear.
unsigned DefaultWorkers() {
  constexpr unsigned kMostWorkers = 8;
  const unsigned cores = UsableCores();
  return std::clamp(cores <= 1 ? 1u : cores - 1, 1u, kMostWorkers);
}

// Each report's buffers and model, megabytes for a large one, are given
// back when it is done and asked for again by the next. By default glibc
// hands blocks that large back to the system at once, and every report
// then pays for its pages anew (nearly half the audit of a 2 MiB dump):
// they are kept for reuse instead, up to 16 MiB free at the top of each
// thread's heap, so that the workers together keep little more than one
// large report's worth. A report that held more gives its memory back
// once it is freed (kGiveBackAbove).
//
// Under a limit on the process's memory (ulimit -v), each of glibc's
// arenas past the first, one per thread up to eight per core, maps 64 MiB
// of address space that the limit counts even while it is unused: every
// thread then shares the first (four workers went from needing 215 MiB to
// 158 MiB over dumps that one thread audits in 129 MiB; two arenas were
// the 215). Without a limit they cost nothing, and the workers keep their
// own.
void KeepFreedMemory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  if (platform::MemoryLeft()) mallopt(M_ARENA_MAX, 1);
#endif
}

// The file is opened once and handed to the reader that reads it.
std::shared_ptr<const model::Report> LoadReport(platform::System& system, const std::string& path,
                                                bool nativeReading, bool whereUsed) {
  if (!nativeReading) return dump::LoadReportDump(system, path, whereUsed);
  platform::OpenedFile file = platform::OpenFile(system, path);
  // A file that cannot be opened is no compound file.
  if (!file.source) return dump::LoadReportDump(system, path, std::move(file), whereUsed);
  std::shared_ptr<const model::Report> report;
  try {
    report = rpt::LoadReportSourceIfCompound(*file.source, path, whereUsed);
  } catch (const engine::Error&) {
    // A compound file the reader refused: no dump itself, so only the
    // dump beside it is read, when there is a file to read there.
    const std::string beside = dump::DumpPathBeside(path);
    if (beside == path) throw;
    platform::OpenedFile dump = platform::OpenFile(system, beside);
    if (!dump.source && dump.error.kind != platform::PathFailure::kAccessDenied) throw;
    file.source.reset();
    return dump::LoadReportDumpBeside(path, std::move(dump), whereUsed);
  }
  return report ? report : dump::LoadReportDump(system, path, std::move(file), whereUsed);
}

namespace {

// A report that held more gives its memory back to the system once it is
// freed, rather than leave it to the thread's heap until the next one.
constexpr std::uint64_t kGiveBackAbove = std::uint64_t{16} << 20;

void GiveBackFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

engine::Handle CreateFileApplication(platform::System& system, const FileEngineOptions& options) {
  const bool native = options.nativeReading;
  const bool whereUsed = options.whereUsed;
  return model::CreateApplication([&system, native, whereUsed](const std::string& path) {
    std::shared_ptr<const model::Report> report = LoadReport(system, path, native, whereUsed);
    if (model::HeldAtPeak(*report) <= kGiveBackAbove) return report;
    const model::Report* held = report.get();
    return std::shared_ptr<const model::Report>(held, [report = std::move(report)](const model::Report*) mutable {
      report.reset();
      GiveBackFreedMemory();
    });
  });
}

platform::HResult FileEngine::CreateDispatch(const char* progId, engine::Handle& out) {
  out.Reset();
  if (!progId || std::strcmp(progId, engine::kRuntimeProgId) != 0) return engine::kREGDB_E_CLASSSTRING;
  out = CreateFileApplication(system_, options_);
  return out ? platform::kS_OK : engine::kE_FAIL;
}

platform::HResult FileEngine::CreateWorkerDispatch(const char* progId, engine::Handle& out) {
  return CreateDispatch(progId, out);
}

std::vector<std::string> FileEngine::FilesRead(const std::string& reportPath,
                                               const platform::ListedNames* folder) const {
  return FilesReadFor(reportPath, folder);
}

}  // namespace oskaran::files
