// The tool started on a thread that its caller already made a
// multithreaded COM apartment: the tool's own apartment-threaded start is
// then refused (RPC_E_CHANGED_MODE), which is its fatal error 1.
#include "platform/win32/win32_headers.h"

#include <cstdio>
#include <iostream>

#include "engine/com/com_provider.h"
#include "platform/system.h"
#include "run/run_driver.h"

int main(int argc, char** argv) {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    std::fprintf(stderr, "CoInitializeEx(COINIT_MULTITHREADED) failed: 0x%08lX\n", static_cast<unsigned long>(hr));
    return 100;
  }
  int status;
  {
    oskaran::platform::System system;
    oskaran::engine::com::ComProvider engines;
    status = oskaran::run::RunOskaran(argc, argv, system, engines, std::cout, std::cerr);
  }
  CoUninitialize();
  return status;
}
