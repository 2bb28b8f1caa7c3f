// Audits one report file: its main report, then each subreport placed on
// the main report's sections, reporting the file, its reports and their
// findings to events. A failure anywhere abandons the file with error 4.
// Returns the number of unplaced fields that the completed checks found.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "audit/listener.h"
#include "engine/object.h"

namespace oskaran::audit {

// application: the runtime's; fileName: the entry's name in the folder;
// path: the folder and the name, as handed to the engine.
std::int32_t pProcessReport(const engine::Handle& application, std::string_view fileName, const std::string& path,
                            Listener& events);

// Error 4 for a failure that abandons a file: the engine's kind, a bound's,
// or kOperationFailed; the reason is what() and lives as long as failure.
ProcessingError NotProcessed(const std::exception& failure);

}  // namespace oskaran::audit
