// The standard streams as the program found them. A descriptor 0, 1 or 2
// that was not open would be taken by the next file the run opens (its
// log, an output), and the console's lines would land in that file: the
// program opens each such one on the null device before anything else, and
// remembers which, so that an output asked for on a standard output that
// was closed is refused rather than lost. On Windows no file the run opens
// can take a standard handle's place; a missing standard output handle is
// remembered the same way.
#pragma once

namespace oskaran::platform {

struct ClosedStreams {
  bool input = false;
  bool output = false;
  bool error = false;
};

// Called once by the program before anything else opens a file.
ClosedStreams OpenClosedStandardStreams();

}  // namespace oskaran::platform
