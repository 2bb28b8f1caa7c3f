// A file written whole beside the one it replaces: Create makes a new file
// in the target's folder under a name of its own (".name.XXXXXX"), Write
// fills it, and Replace puts it in the target's place in one step (a
// rename), so that a reader of the target sees the old file or the new
// one, never a part; Discard removes it and leaves the target as it was.
// On POSIX the new file takes the target's permissions, and a target that
// is a link stays one: the file it leads to is replaced. Hard links to the
// target keep the old file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace oskaran::platform {

class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile() { Discard(); }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the new file beside target, which exists; false when it
  // cannot be created.
  bool Create(const std::string& target);
  // Writes all of data; false when any of it could not be written.
  bool Write(const char* data, std::size_t size);
  // Closes the new file and renames it over the target; false when either
  // failed, the new file then removed.
  bool Replace();
  // Closes and removes the new file, if any.
  void Discard();
  bool IsOpen() const { return handle_ != kNone; }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
  std::string path_;    // the new file's
  std::string target_;  // the file it replaces, links followed
};

}  // namespace oskaran::platform
