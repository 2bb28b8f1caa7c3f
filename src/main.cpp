#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "engine/files/file_engine.h"
#include "platform/interrupts.h"
#include "platform/standard_streams.h"
#include "platform/system.h"
#include "run/run_driver.h"

#ifdef _WIN32
#include <string>
#include <vector>

#include "engine/com/com_provider.h"
#include "platform/win32/wide_text.h"
#endif

#ifdef _WIN32
// The arguments as the system holds them, wide, taken to UTF-8 as names
// are: a folder named outside the ANSI code page is still reached.
int wmain(int argc, wchar_t** wideArgv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(oskaran::platform::Utf8FromWide(wideArgv[i]));
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  // Standard output is unbuffered in the C library here: each character
  // would be a write of its own and a console check. The console lines
  // are flushed one by one as they are written.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 12);
#else
int main(int argc, char** argv) {
#endif
  // Before any file is opened: none may take a standard stream's place.
  const oskaran::platform::ClosedStreams closed = oskaran::platform::OpenClosedStandardStreams();
  // Before any thread starts, so that every thread shares the handling.
  oskaran::platform::WatchInterrupts();
  oskaran::platform::HostSystem system(closed);
  oskaran::files::KeepFreedMemory();
  oskaran::files::FileEngine files(system);
#ifdef _WIN32
  // The installed runtime, and the tool's own reading beside it.
  oskaran::engine::com::ComProvider runtime;
  oskaran::engine::RuntimeOrNative engines(runtime, files);
  const int status = oskaran::run::RunOskaran(argc, argv.data(), system, engines, std::cout, std::cerr);
#else
  const int status = oskaran::run::RunOskaran(argc, argv, system, files, std::cout, std::cerr);
#endif
  // An interrupted run leaves the walks under way to end on their own: the
  // process ends now, its log and outputs closed, without the libraries'
  // teardown (and the sanitizers' leak check) running under them.
  if (status >= oskaran::run::kInterruptedStatusBase) {
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(status);
  }
  return status;
}
