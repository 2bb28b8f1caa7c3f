#include <cstdlib>
#include <iostream>

#include "engine/files/file_engine.h"
#include "platform/interrupts.h"
#include "platform/system.h"
#include "run/run_driver.h"

#ifdef _WIN32
#include "engine/com/com_provider.h"
#endif

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread shares the handling.
  oskaran::platform::WatchInterrupts();
  oskaran::platform::HostSystem system;
  oskaran::files::KeepFreedMemory();
  oskaran::files::FileEngine files(system);
#ifdef _WIN32
  // The installed runtime, and the tool's own reading beside it.
  oskaran::engine::com::ComProvider runtime;
  oskaran::engine::RuntimeOrNative engines(runtime, files);
  const int status = oskaran::run::RunOskaran(argc, argv, system, engines, std::cout, std::cerr);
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
