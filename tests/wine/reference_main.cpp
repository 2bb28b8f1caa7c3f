// The POSIX reference for the wine scenarios that need a misbehaving
// runtime: the tool's own run, with the test server's application object
// registered under the runtime's ProgID and the switches of the control
// file in the current directory applied on the POSIX side. The waits
// between CanClose rounds are skipped; they change no output.
#include <cstdint>
#include <cstdio>
#include <exception>

#include "engine/files/class_registry.h"
#include "engine/runtime.h"
#include "platform/posix_controls.h"
#include "run/run_driver.h"
#include "server/test_server.h"

int main(int argc, char** argv) {
  using namespace oskaran;
  testserver::Switches switches;
  try {
    switches = testserver::ReadSwitches(testserver::kControlFileName);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 100;
  }
  if (switches.comInitChangedMode) platform::posix::SetComInitializeResult(platform::kRPC_E_CHANGED_MODE);
  platform::posix::SetSleepHook([](std::uint32_t) {});
  engine::RegisterClass(engine::kRuntimeProgId, [switches]() -> engine::Handle {
    if (switches.refuseCreation) return engine::Handle();
    return testserver::CreateApplication(switches);
  });
  return run::RunOskaran(argc, argv);
}
