// The operating system as a run sees it: COM on the thread, the wait, the
// clock, the file search and the signals that ask the run to stop, each a
// virtual call over the real one (platform.h, interrupts.h), so that a test
// can hand a run a system of its own: a COM start that is refused, waits
// that return at once, a search that ends badly, an interruption. The run
// is given one and passes it down; nothing keeps it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/interrupts.h"
#include "platform/platform.h"

namespace oskaran::platform {

struct FileSearchCloser {
  void operator()(FileSearch* search) const { FindEnd(search); }
};
using FileSearchHandle = std::unique_ptr<FileSearch, FileSearchCloser>;

class System {
 public:
  virtual ~System() = default;

  virtual HResult ComInitialize(std::uint32_t flags) { return platform::ComInitialize(flags); }
  virtual void ComUninitialize() { platform::ComUninitialize(); }
  virtual void SleepMilliseconds(std::uint32_t milliseconds) { platform::SleepMilliseconds(milliseconds); }
  virtual SystemTime UtcNow() { return platform::UtcNow(); }

  // The first entry that pattern matches, or null with the reason in error.
  virtual FileSearchHandle FindFirst(const std::string& pattern, FindData& data, std::uint32_t& error) {
    FileSearchHandle search(platform::FindFirst(pattern, data));
    if (!search) error = LastError();
    return search;
  }
  // The next entry, or false with the reason in error (kERROR_NO_MORE_FILES
  // at the normal end).
  virtual bool FindNext(FileSearch& search, FindData& data, std::uint32_t& error) {
    if (platform::FindNext(&search, data)) return true;
    error = LastError();
    return false;
  }
  // Called from several threads at once.
  virtual bool IdentityOf(const std::string& path, FileId& id) { return platform::IdentityOf(path, id); }
  // The signal that asked the run to stop, or 0.
  virtual int Interruption() { return platform::Interruption(); }
};

// Throws Interrupted once the run is asked to stop.
inline void StopIfInterrupted(System& system) {
  if (const int signal = system.Interruption(); signal != 0) throw Interrupted{signal};
}

}  // namespace oskaran::platform
