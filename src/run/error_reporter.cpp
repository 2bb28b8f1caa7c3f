#include "run/error_reporter.h"

#include <string>

#include "run/run_log.h"
#include "run/run_state.h"

namespace oskaran::run {

namespace {

struct Message {
  std::string text;
  bool toConsole;
};

Message MessageOf(std::uint32_t code) {
  switch (code) {
    case kBadArguments: return {"[SERROR] Bad args detected.", true};
    case kComNotInitialized:
      return {"[SERROR] {pStartRDC: CoInitializeEx(NULL,COINIT_APARTMENTTHREADED | COINIT_SPEED_OVER_MEMORY)}",
              false};
    case kEngineNotCreated: return {"[SERROR] {pStartRDC: CreateDispatch}", false};
    case kEngineNotStopped: return {"[SERROR] {pStopRDC}", false};
    case kReportNotProcessed: return {"[SERROR] {processing report}", false};
    case kRunLogNotOpened: return {"[SERROR] Impossible to open/create " + Visible(RunLogName) + " file.", true};
    case kSearchEndedBadly: return {"[SERROR] FindFileNext : code=" + std::to_string(SearchErrorCode) + ".", false};
    case kSearchNotStarted: return {"[SERROR] FindFirstFile : code=" + std::to_string(SearchErrorCode) + ".", false};
  }
  return {"[SERROR] code=" + std::to_string(code) + ".", false};
}

}  // namespace

void ErrorReporter(std::uint32_t code, int showUsage, int endRun) {
  ++Counters.processingErrors;
  const Message message = MessageOf(code);
  if (message.toConsole)
    PrintConsoleErrorLine(message.text);
  else
    WriteErrorLine(message.text);
  if (showUsage) PrintUsage();
  if (endRun) {
    if (RunLog.is_open()) {
      WriteFailureLine();
      RunLog.close();
      if (RunLog.failed()) code = ReportLogWriteFailure();
    }
    throw RunEnd{code};
  }
}

std::uint32_t ReportLogWriteFailure() {
  PrintConsoleErrorLine("[SERROR] Impossible to write " + Visible(RunLogName) + " file.");
  return kLogWriteFailureStatus;
}

}  // namespace oskaran::run
