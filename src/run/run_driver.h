// The program: reads /DIR: and /OUT:, writes the run log around the
// directory scan, prints the outcome, and gives the exit status (0 after a
// run that reached its end or a bad command line, otherwise the number of
// the fatal error).
#pragma once

namespace oskaran::run {

int RunOskaran(int argc, const char* const* argv);

}  // namespace oskaran::run
