// The test automation server's behaviour, shared by the COM server DLL that
// wine runs and by the POSIX reference program that gives the expected
// output: report dumps served through the model engine, plus the switches
// of a control file that make the server misbehave on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/object.h"

namespace oskaran::testserver {

// Read from the current directory when the application object is created.
inline constexpr const char* kControlFileName = "oskaran-test-server.ini";

// One "key=value" per line; '#' starts a comment line.
//   create=refuse          creation of the application object fails
//   canclose-false=N       CanClose answers false N times, then true
//   canclose=fail          CanClose fails
//   fail-dispid=D          every operation with dispatch identifier D fails
//                          (may be given more than once)
//   coinit=changed-mode    the thread is already in another COM apartment
//                          (the reference program's stand-in for a caller
//                          that initialised COM multithreaded first)
struct Switches {
  bool refuseCreation = false;
  int canCloseFalseRounds = 0;
  bool failCanClose = false;
  std::vector<engine::DispId> failingDispIds;
  bool comInitChangedMode = false;
};

// A missing file gives the default switches; an unknown key is an error
// (std::runtime_error), so that a mistyped scenario does not pass silently.
Switches ReadSwitches(const std::string& path);

// A new application object over the report dumps, misbehaving as the
// switches say. creation refusal is left to the caller.
engine::Handle CreateApplication(const Switches& switches);

}  // namespace oskaran::testserver
