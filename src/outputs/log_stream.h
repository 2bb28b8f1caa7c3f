// The run log as a text stream over its held file (platform/log_file.h).
// What is written waits in the stream until the next flush, which hands it
// to the file whole, each line end as CR LF on Windows; on POSIX a text of
// 16 KiB or more written while nothing waits goes to the file at once. The
// first write or close that fails marks the stream failed: nothing more is
// written, and the run ends with error status 5 instead of reporting
// success.
#pragma once

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/log_file.h"

namespace oskaran::outputs {

class LogStream : public std::ostream {
 public:
  LogStream();

  // Holds the file at path, not emptied yet; false when it cannot be held.
  bool Acquire(const std::string& path);
  // Why the last Acquire failed (platform::LogFile::failure).
  const std::string& failure() const { return file_.failure(); }
  // What tells the held file apart from every other (platform::IdentityOf).
  bool Identity(platform::FileId& id) const { return file_.Identity(id); }
  // Whether both hold one file.
  bool SameFileAs(const LogStream& other) const {
    platform::FileId mine, theirs;
    return Identity(mine) && other.Identity(theirs) && mine == theirs;
  }
  // Empties the held file; a failure marks the stream failed.
  void Empty();
  // Gives the held file back untouched (removed if Acquire created it).
  void Release();
  // Acquire and Empty.
  bool open(const std::string& path);
  bool is_open() const { return file_.IsOpen(); }
  // Flushes and closes; a failure marks the stream failed.
  void close();

  // While held, flushes wait, and the text goes to the file in one write
  // when the hold ends: for lines that all end at once (a report file's,
  // walked elsewhere and handed over whole).
  void HoldFlushes() { buffer_.holding = true; }
  void EndHold() {
    buffer_.holding = false;
    flush();
  }

  // Whether a write, the emptying or the close failed since Acquire.
  bool failed() const { return buffer_.failed; }
  // Whether what was handed to the stream ends inside a line.
  bool lineOpen() const { return buffer_.lineOpen; }
  // Bytes handed to the stream since the last Mark (or Acquire).
  std::size_t bytesSinceMark() const { return buffer_.accepted - mark_; }
  void Mark() { mark_ = buffer_.accepted; }

 private:
  class Buffer : public std::streambuf {
   public:
    platform::LogFile* file = nullptr;
    std::string pending;
    std::size_t accepted = 0;
    bool lineOpen = false;
    bool failed = false;
    bool holding = false;

   protected:
    static constexpr std::size_t kWriteThrough = std::size_t{16} << 10;
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;
  };

  platform::LogFile file_;
  Buffer buffer_;
  std::size_t mark_ = 0;
};

}  // namespace oskaran::outputs
