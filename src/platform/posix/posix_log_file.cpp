// The run log's file on POSIX: open(2) without blocking, flock(2), write(2);
// the file that replaces an output: mkostemp(3), rename(2).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/interrupts.h"
#include "platform/log_file.h"
#include "platform/replacing_file.h"

namespace oskaran::platform {

namespace {

constexpr int kOpenFlags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Opens path, creating it when missing, and tells whether it was created.
int OpenOrCreate(const std::string& path, bool& created) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = open(path.c_str(), kOpenFlags);
    if (fd >= 0 || errno != ENOENT) {
      created = false;
      return fd;
    }
    fd = open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) {
      created = fd >= 0;
      return fd;
    }
  }
  return -1;
}

// Why open(2) failed, as a user reads it.
std::string OpenFailure(int error) {
  switch (error) {
    case ENOENT: return "no such folder";
    case EACCES:
    case EPERM: return "permission denied";
    case EISDIR: return "is a folder";
    case ENXIO: return "a FIFO that no one reads";
    case EROFS: return "read-only file system";
    case ENOSPC: return "no space left on the device";
    case ENAMETOOLONG: return "name too long";
    case ENOTDIR: return "a part of the path is not a folder";
  }
  return std::strerror(error);
}

// Writes all of data to fd.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    // A signal that asks the run to stop ends a write that waits (a FIFO
    // whose reader reads no more) as a failure.
    if (written < 0 && errno == EINTR && Interruption() == 0) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

bool LogFile::Acquire(const std::string& path) {
  Close();
  failure_.clear();
  bool created = false;
  const int fd = OpenOrCreate(path, created);
  if (fd < 0) {
    failure_ = OpenFailure(errno);
    return false;
  }
  // Another run holding the file makes this one fail; a file system that
  // has no locks at all does not stop the run. A device (/dev/null, a
  // terminal) is not held: runs that log to one in parallel each write
  // their own stream, and the second would otherwise be refused.
  struct stat opened {};
  const bool device = fstat(fd, &opened) == 0 && S_ISCHR(opened.st_mode);
  if (!device && flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
    close(fd);
    failure_ = "held by another run";
    return false;
  }
  // Writes wait for room like any other (a FIFO with a reader).
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handle_ = fd;
  path_ = path;
  created_ = created;
  return true;
}

bool LogFile::Identity(FileId& id) const {
  struct stat held {};
  if (handle_ == kNone || fstat(static_cast<int>(handle_), &held) != 0) return false;
  id = {static_cast<std::uint64_t>(held.st_dev), static_cast<std::uint64_t>(held.st_ino)};
  return true;
}

bool LogFile::IsRegular() const {
  struct stat held {};
  return handle_ != kNone && fstat(static_cast<int>(handle_), &held) == 0 && S_ISREG(held.st_mode);
}

bool LogFile::Empty() {
  struct stat held {};
  if (handle_ == kNone || fstat(static_cast<int>(handle_), &held) != 0) return false;
  // An empty file is left alone: ext4 takes truncating to nothing as a sign
  // that the file is being replaced and then writes its data out on close,
  // which makes a fresh output file cost its run a synchronous flush.
  if (!S_ISREG(held.st_mode) || held.st_size == 0) return true;
  return ftruncate(static_cast<int>(handle_), 0) == 0;
}

bool LogFile::Write(const char* data, std::size_t size) {
  return handle_ != kNone && WriteAll(static_cast<int>(handle_), data, size);
}

bool LogFile::Close() {
  if (handle_ == kNone) return true;
  const int fd = static_cast<int>(handle_);
  handle_ = kNone;
  created_ = false;
  return close(fd) == 0;
}

void LogFile::Release() {
  // Removed while still held, so that no other run can have taken it.
  if (handle_ != kNone && created_) unlink(path_.c_str());
  Close();
}

bool ReplacingFile::Create(const std::string& target) {
  Discard();
  // The file a link leads to is the one replaced.
  std::string resolved = target;
  struct stat link {};
  if (lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* real = realpath(target.c_str(), nullptr);
    if (!real) return false;
    resolved = real;
    std::free(real);
  }
  struct stat old {};
  if (stat(resolved.c_str(), &old) != 0) return false;
  const std::size_t slash = resolved.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : resolved.substr(0, slash + 1);
  // Within NAME_MAX whatever the target's name.
  const std::string name = resolved.substr(folder.size()).substr(0, 200);
  std::string path = folder + "." + name + ".XXXXXX";
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return false;
  fchmod(fd, old.st_mode & 07777);
  handle_ = fd;
  path_ = path;
  target_ = resolved;
  return true;
}

bool ReplacingFile::Write(const char* data, std::size_t size) {
  return handle_ != kNone && WriteAll(static_cast<int>(handle_), data, size);
}

bool ReplacingFile::Replace() {
  if (handle_ == kNone) return false;
  const int fd = static_cast<int>(handle_);
  handle_ = kNone;
  if (close(fd) != 0 || rename(path_.c_str(), target_.c_str()) != 0) {
    unlink(path_.c_str());
    return false;
  }
  return true;
}

void ReplacingFile::Discard() {
  if (handle_ == kNone) return;
  close(static_cast<int>(handle_));
  handle_ = kNone;
  unlink(path_.c_str());
}

}  // namespace oskaran::platform
