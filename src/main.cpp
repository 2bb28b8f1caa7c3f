#include <iostream>

#include "platform/system.h"
#include "run/run_driver.h"

#ifdef _WIN32
#include "engine/com/com_provider.h"
#else
#include "engine/files/file_engine.h"
#endif

int main(int argc, char** argv) {
  oskaran::platform::System system;
#ifdef _WIN32
  oskaran::engine::com::ComProvider engines;
#else
  oskaran::files::KeepFreedMemory();
  oskaran::files::FileEngine engines;
#endif
  return oskaran::run::RunOskaran(argc, argv, system, engines, std::cout, std::cerr);
}
