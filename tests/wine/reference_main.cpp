// The POSIX reference for the wine scenarios that need a misbehaving
// runtime: the tool's own run, with the test server's application object
// served under the runtime's ProgID and the switches of the control file
// in the current directory applied on the POSIX side. The waits between
// CanClose rounds are skipped; they change no output.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "engine/provider.h"
#include "engine/runtime.h"
#include "platform/system.h"
#include "run/run_driver.h"
#include "server/test_server.h"

namespace {

using namespace oskaran;

// The real system, but for waits that return at once.
class ReferenceSystem final : public platform::System {
 public:
  void SleepMilliseconds(std::uint32_t) override {}
};

// The test server's application under the runtime's ProgID, or a refused
// creation, as the server DLL does on Windows; the thread refused as one
// already in another COM apartment is.
class ReferenceProvider final : public engine::Provider {
 public:
  explicit ReferenceProvider(const testserver::Switches& switches) : switches_(switches) {}

  bool StartOnThread() override { return !switches_.comInitChangedMode; }

  platform::HResult CreateDispatch(const char* progId, engine::Handle& out) override {
    out.Reset();
    if (!progId || std::strcmp(progId, engine::kRuntimeProgId) != 0) return engine::kREGDB_E_CLASSSTRING;
    if (switches_.refuseCreation) return engine::kE_FAIL;
    out = testserver::CreateApplication(switches_);
    return out ? platform::kS_OK : engine::kE_FAIL;
  }

 private:
  testserver::Switches switches_;
};

}  // namespace

int main(int argc, char** argv) {
  testserver::Switches switches;
  try {
    switches = testserver::ReadSwitches(testserver::kControlFileName);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 100;
  }
  ReferenceSystem system;
  ReferenceProvider engines(switches);
  return run::RunOskaran(argc, argv, system, engines, std::cout, std::cerr);
}
