#include <iostream>

#include "platform/interrupts.h"
#include "platform/system.h"
#include "run/run_driver.h"

#ifdef _WIN32
#include "engine/com/com_provider.h"
#else
#include "engine/files/file_engine.h"
#endif

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread shares the handling.
  oskaran::platform::WatchInterrupts();
  oskaran::platform::System system;
#ifdef _WIN32
  oskaran::engine::com::ComProvider engines;
#else
  oskaran::files::KeepFreedMemory();
  oskaran::files::FileEngineOptions options;
  options.abandoned = [&system] { return system.Interruption() != 0; };
  oskaran::files::FileEngine engines(options);
#endif
  return oskaran::run::RunOskaran(argc, argv, system, engines, std::cout, std::cerr);
}
