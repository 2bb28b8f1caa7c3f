#include "run/run_driver.h"

#ifndef _WIN32
#include "engine/dump/dump_engine.h"
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
  oskaran::dump::RegisterDumpEngine();
#endif
  return oskaran::run::RunOskaran(argc, argv);
}
