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
    case 0: return {"[SERROR] Bad args detected.", true};
    case 1:
      return {"[SERROR] {pStartRDC: CoInitializeEx(NULL,COINIT_APARTMENTTHREADED | COINIT_SPEED_OVER_MEMORY)}",
              false};
    case 2: return {"[SERROR] {pStartRDC: CreateDispatch}", false};
    case 3: return {"[SERROR] {pStopRDC}", false};
    case 4: return {"[SERROR] {processing report}", false};
    case 5: return {"[SERROR] Impossible to open/create " + Visible(RunLogName) + " file.", true};
    case 14: return {"[SERROR] FindFileNext : code=" + std::to_string(SearchErrorCode) + ".", false};
    case 15: return {"[SERROR] FindFirstFile : code=" + std::to_string(SearchErrorCode) + ".", false};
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
