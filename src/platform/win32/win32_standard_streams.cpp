// The standard handles on Windows: no file the run opens can take their
// place (handles are not handed out lowest first), and writing through a
// missing one fails without harm; only the missing standard output is
// remembered.
#include "platform/win32/win32_headers.h"

#include "platform/standard_streams.h"

namespace oskaran::platform {

namespace {

bool Missing(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  return h == nullptr || h == INVALID_HANDLE_VALUE;
}

}  // namespace

ClosedStreams OpenClosedStandardStreams() {
  ClosedStreams closed;
  closed.input = Missing(STD_INPUT_HANDLE);
  closed.output = Missing(STD_OUTPUT_HANDLE);
  closed.error = Missing(STD_ERROR_HANDLE);
  return closed;
}

}  // namespace oskaran::platform
