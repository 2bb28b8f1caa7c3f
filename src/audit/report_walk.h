// Audits one report file: its main report, then each subreport placed on
// the main report's sections, reporting the file, its reports and their
// findings to events. A failure anywhere abandons the file with error 4.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "audit/listener.h"
#include "engine/object.h"

namespace oskaran::audit {

// What a file's walk gives beside its events: the unplaced fields that the
// completed checks found, and what reading its main report held in memory
// at its peak, where the engine tells (engine::HeldBytes).
struct FileWalked {
  std::int32_t unplaced = 0;
  std::optional<std::uint64_t> held;
};

// application: the runtime's; fileName: the entry's name in the folder;
// path: the folder and the name, as handed to the engine.
FileWalked pProcessReport(const engine::Handle& application, std::string_view fileName, const std::string& path,
                            Listener& events);

// Error 4 for a failure that abandons a file: the engine's kind, a bound's,
// or kOperationFailed; the reason is what() and lives as long as failure.
ProcessingError NotProcessed(const std::exception& failure);

}  // namespace oskaran::audit
