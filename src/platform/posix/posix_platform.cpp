// The platform layer on POSIX: the wait, the UTC clock, folders listed with
// opendir(3), files opened with open(2) and read with pread(2).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "platform/platform.h"
#include "util/ascii.h"

namespace oskaran::platform {

namespace {

// The order users see on Windows: ASCII letters compared as upper case,
// then byte for byte.
bool ListedBefore(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(util::UpperAscii(a[i]));
    const auto y = static_cast<unsigned char>(util::UpperAscii(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// Whether the entry of the folder open as descriptor is a folder, or a
// link to one. A link that cannot be followed is no folder; nothing here
// touches what the listing reads.
bool IsFolder(int descriptor, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat info;
  return fstatat(descriptor, entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

ListingEnd ListingFailure(int error) {
  switch (error) {
    case EACCES: return ListingEnd::kAccessDenied;
    case ENAMETOOLONG: return ListingEnd::kPathTooLong;
    case ENOENT:
    case ENOTDIR:
    case ELOOP: return ListingEnd::kNotFound;
  }
  return ListingEnd::kOther;
}

FileError OpenFailure(int error) {
  PathFailure kind = PathFailure::kOther;
  switch (error) {
    case ENOENT:
    case ENOTDIR: kind = PathFailure::kNotFound; break;
    case EACCES:
    case EPERM: kind = PathFailure::kAccessDenied; break;
    case ENAMETOOLONG: kind = PathFailure::kPathTooLong; break;
  }
  return {kind, std::strerror(error)};
}

// An open regular file, read where asked.
class PosixFile final : public ByteSource {
 public:
  PosixFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~PosixFile() override { close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) override {
    got = 0;
    while (got < into.size()) {
      const ssize_t n = pread(fd_, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

}  // namespace

const char kPathSeparator = '/';

void SleepMilliseconds(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

SystemTime UtcNow() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
}

namespace {

// A folder that could not be opened: why, as the listing says it.
void NotBegun(int error, FolderListing& listing) {
  listing.begun = false;
  listing.end = ListingFailure(error);
  // ERROR_ACCESS_DENIED, ERROR_FILENAME_EXCED_RANGE, ERROR_PATH_NOT_FOUND
  listing.code = error == EACCES ? 5 : error == ENAMETOOLONG ? 206 : 3;
}

// The entries of dir, read to its end; dir stays open.
FolderListing ReadListing(DIR* dir) {
  FolderListing listing;
  const int descriptor = dirfd(dir);
  // errno is read right after readdir, before anything else may set it.
  int readError = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) {
      readError = errno;
      break;
    }
    listing.entries.push_back({entry->d_name, false});
    listing.entries.back().folder = IsFolder(descriptor, *entry);
  }
  if (readError != 0) {
    listing.end = ListingEnd::kOther;
    listing.code = 5;  // as a listing that could not be read always was
  }
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return ListedBefore(a.name, b.name); });
  return listing;
}

}  // namespace

class HeldFolder {
 public:
  explicit HeldFolder(DIR* dir) : dir_(dir) {}
  ~HeldFolder() { closedir(dir_); }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  DIR* dir() const { return dir_; }
  int descriptor() const { return dirfd(dir_); }

 private:
  DIR* dir_;
};

void HeldFolderDeleter::operator()(HeldFolder* folder) const { delete folder; }

namespace {

// The folder at path, or name in the folder open as parent: opened as
// opendir(3) opens one.
HeldFolderPtr OpenFolder(int parent, const std::string& name, FolderListing& listing) {
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (!dir) {
    const int error = errno;
    if (fd >= 0) close(fd);
    NotBegun(error, listing);
    return nullptr;
  }
  return HeldFolderPtr(new HeldFolder(dir));
}

}  // namespace

// An empty path is the root folder, as a search of "/*" has it.
FolderListing ListFolder(const std::string& path) {
  FolderListing listing;
  const HeldFolderPtr folder = OpenFolder(AT_FDCWD, path.empty() ? std::string("/") : path, listing);
  return folder ? ReadListing(folder->dir()) : listing;
}

HeldFolderPtr HoldFolder(const HeldFolder* parent, const std::string& name, const std::string& path,
                         FolderListing& listing) {
  if (!parent) return OpenFolder(AT_FDCWD, path.empty() ? std::string("/") : path, listing);
  return OpenFolder(parent->descriptor(), name, listing);
}

FolderListing ListHeldFolder(HeldFolder& folder) { return ReadListing(folder.dir()); }

bool IdentityIn(const HeldFolder& folder, const std::string& name, FileId& id) {
  struct stat info;
  if (fstatat(folder.descriptor(), name.c_str(), &info, 0) != 0) return false;
  id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return true;
}

bool SizeIn(const HeldFolder& folder, const std::string& name, std::uint64_t& size) {
  struct stat info;
  if (fstatat(folder.descriptor(), name.c_str(), &info, 0) != 0) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

namespace {

// The regular file name in the folder open as parent (AT_FDCWD: a path).
std::unique_ptr<ByteSource> OpenAt(int parent, const char* name, FileError& error) {
  const int fd = openat(parent, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = OpenFailure(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    error = OpenFailure(errno);
    close(fd);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    error = {PathFailure::kNotAFile, "not a regular file"};
    return nullptr;
  }
  return std::make_unique<PosixFile>(fd, static_cast<std::uint64_t>(info.st_size));
}

}  // namespace

std::unique_ptr<ByteSource> OpenIn(const HeldFolder& folder, const std::string& name, FileError& error) {
  return OpenAt(folder.descriptor(), name.c_str(), error);
}

std::unique_ptr<ByteSource> OpenForReading(const std::string& path, FileError& error) {
  return OpenAt(AT_FDCWD, path.c_str(), error);
}

std::string NameKey(std::string_view name) { return std::string(name); }

bool IndexOf(const std::string& path, std::uint64_t& index) {
  FileId id;
  if (!IdentityOf(path, id)) return false;
  index = id.index;
  return true;
}

bool IdentityOf(const std::string& path, FileId& id) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return true;
}

}  // namespace oskaran::platform
