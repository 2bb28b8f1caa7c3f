// The console texts that whole-run tests expect, byte for byte, for a run
// whose run log is out.log.
#pragma once

#include <string>

namespace oskaran::testing {

inline const std::string kBegin = "\nProcess begins...\n";
inline const std::string kUsage =
    "Usage :\nOskaran /DIR:DirName /OUT:OutputFileName\n\twith\n\t/DIR\t\tspecifies directory to process\n"
    "\t/OUT\t\toutput text filename\n";
inline const std::string kBadArgs = "[SERROR] Bad args detected.\n" + kUsage;
inline const std::string kSuccess = "...Process ends\nDone -> Success\n";
inline const std::string kErrors = "...Process ends\nDone -> Errors detected [See out.log for log execution file ]\n";

}  // namespace oskaran::testing
