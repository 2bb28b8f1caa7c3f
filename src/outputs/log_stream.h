// The run log as a text stream over its held file (platform/log_file.h).
// What is written waits in the stream until the next flush, which hands it
// to the file whole, each line end as CR LF on Windows; on POSIX a text of
// 16 KiB or more written while nothing waits goes to the file at once. The
// first write or close that fails marks the stream failed: nothing more is
// written, and the run ends with error status 5 instead of reporting
// success.
//
// An output written whole before it takes the place of the old one
// (WriteAside) goes to a new file beside the held one (ReplacingFile),
// which close puts in its place once every write succeeded; Release
// removes it, leaving the held file as it was.
#pragma once

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/log_file.h"
#include "platform/replacing_file.h"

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
  // Has what is written go to a new file beside the held one, when that is
  // a regular file and its folder takes a new file (otherwise the held
  // file is written as it is, after Empty).
  void WriteAside();
  bool writtenAside() const { return buffer_.aside != nullptr; }
  // Whether Acquire created the held file.
  bool created() const { return file_.created(); }
  // Gives the held file back untouched (removed if Acquire created it),
  // and the new file beside it removed.
  void Release();
  // Acquire and Empty.
  bool open(const std::string& path);
  bool is_open() const { return file_.IsOpen(); }
  // Flushes and closes (a new file beside the held one then takes its
  // place, or is removed after a failure); a failure marks the stream
  // failed.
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
    platform::ReplacingFile* aside = nullptr;  // while written aside
    std::string pending;
    std::size_t accepted = 0;
    bool lineOpen = false;
    bool failed = false;
    bool holding = false;

   protected:
    static constexpr std::size_t kWriteThrough = std::size_t{16} << 10;
    bool Put(const char* data, std::size_t size) { return aside ? aside->Write(data, size) : file->Write(data, size); }
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;
  };

  platform::LogFile file_;
  platform::ReplacingFile aside_;
  Buffer buffer_;
  std::size_t mark_ = 0;
};

}  // namespace oskaran::outputs
