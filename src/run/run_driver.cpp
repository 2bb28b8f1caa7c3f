#include "run/run_driver.h"

#include <cstring>
#include <string>

#include "check/report_record.h"
#include "engine/runtime.h"
#include "formula/references.h"
#include "lists/list_store.h"
#include "run/directory_scan.h"
#include "run/error_reporter.h"
#include "run/run_log.h"
#include "run/run_state.h"

namespace oskaran::run {

namespace {

bool StartsWithKeyword(const std::string& argument, const char* keyword) {
  if (argument.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    char c = argument[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != keyword[i]) return false;
  }
  return true;
}

// The value is what follows the first colon, cut at 260 characters.
void TakeValue(const std::string& argument, std::string& value) {
  const std::size_t colon = argument.find(':');
  if (colon == std::string::npos) ErrorReporter(kBadArguments, kShowUsage, kEndRun);
  value = argument.substr(colon + 1, kMaxValueLength);
}

void ReadCommandLine(int argc, const char* const* argv) {
  if (argc <= 1) ErrorReporter(kBadArguments, kShowUsage, kEndRun);
  for (int i = 1; i < argc; ++i) {
    const std::string argument(argv[i], strnlen(argv[i], kMaxArgumentLength));
    if (StartsWithKeyword(argument, "/DIR"))
      TakeValue(argument, ReportDirectory);
    else if (StartsWithKeyword(argument, "/OUT"))
      TakeValue(argument, RunLogName);
    else
      ErrorReporter(kBadArguments, kShowUsage, kEndRun);
  }
}

// Each folder puts its own process-wide values back.
void ResetProcessState() {
  ResetRunState();
  check::ResetCheckState();
  formula::ResetFormulaState();
  engine::ResetRuntimeState();
}

// The log is held before it is emptied: a log that another run holds, or
// that is a file this run would read as a report, is left as it is.
void OpenRunLog() {
  if (!RunLog.Acquire(RunLogName)) ErrorReporter(kRunLogNotOpened, kNoUsage, kEndRun);
  if (ScanWouldRead(RunLog)) {
    RunLog.Release();
    ErrorReporter(kRunLogNotOpened, kNoUsage, kEndRun);
  }
  RunLog.Empty();
}

int Run(int argc, const char* const* argv) {
  ReadCommandLine(argc, argv);
  PrintBeginLines();
  OpenRunLog();

  WriteRuleLine();
  WriteCommandHeaderLine(argc, argv);
  const platform::SystemTime now = platform::UtcNow();
  WriteDateHeaderLine(now);
  WriteTimeHeaderLine(now);
  WriteRuleLine();

  lists::ListInit(check::ReportList);
  const std::int32_t scanned = pScanDirectory();

  WriteFooter(Counters);
  RunLog.close();
  if (RunLog.failed()) return static_cast<int>(ReportLogWriteFailure());

  PrintEndLine();
  PrintOutcomeLine(scanned == 0 || Counters.processingErrors != 0);
  return 0;
}

}  // namespace

int RunOskaran(int argc, const char* const* argv) {
  ResetProcessState();
  int status;
  try {
    status = Run(argc, argv);
  } catch (const RunEnd& end) {
    // A fatal error ends the run with its number, but a bad command line
    // (error 0) must not read as success to a calling script: nothing was
    // audited and no run log was written.
    status = end.code == kBadArguments ? kBadCommandLineStatus : static_cast<int>(end.code);
  }
  // Nothing of this run is kept for the next one in the same process.
  ResetProcessState();
  return status;
}

}  // namespace oskaran::run
