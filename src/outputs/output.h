// A machine-readable output of a run (/JSON:, /SARIF:): a listener of the
// run's events that is ended once with how the run ended, whatever ended
// it.
#pragma once

#include "audit/listener.h"

namespace oskaran::outputs {

class Output : public audit::Listener {
 public:
  // Ends the output; whether its stream took it all.
  virtual bool Finish(const audit::RunResult& result, const audit::Totals& totals) = 0;
};

}  // namespace oskaran::outputs
