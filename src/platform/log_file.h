// The run log's file: held by one run at a time, emptied only once it is
// held, and written without any buffering of its own so that every write
// that fails is seen.
//
// - Acquire opens the file for writing, creating it when missing, without
//   emptying it, and holds it exclusively: an advisory lock (flock) on
//   POSIX, a share mode that admits readers only on Windows. A file that
//   another run holds is not opened. It opens without blocking, so a FIFO
//   without a reader fails at once instead of stalling the run.
// - Identity tells the held file apart from every other (device and inode
//   on POSIX; volume serial number and file index on Windows), as
//   IdentityOf (platform.h) tells a path's.
// - Release gives a file back untouched, and removes it when Acquire had
//   created it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace oskaran::platform {

class LogFile {
 public:
  LogFile() = default;
  ~LogFile() { Close(); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool Acquire(const std::string& path);
  // Why the last Acquire failed, in a few words ("held by another run",
  // "permission denied").
  const std::string& failure() const { return failure_; }
  bool Identity(FileId& id) const;
  // Whether the held file is a regular file (not a device or a FIFO).
  bool IsRegular() const;
  // The path it was acquired at.
  const std::string& path() const { return path_; }
  // Whether Acquire created it.
  bool created() const { return created_; }
  // Empties a held regular file (other files, such as devices, are kept as
  // they are); false on failure.
  bool Empty();
  // Writes all of data; false when any of it could not be written.
  bool Write(const char* data, std::size_t size);
  // Lets go of the file; false when closing it failed.
  bool Close();
  void Release();
  bool IsOpen() const { return handle_ != kNone; }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
  std::string path_;
  bool created_ = false;
  std::string failure_;
};

}  // namespace oskaran::platform
