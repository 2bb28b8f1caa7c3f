// The few operating system services the tool uses: the wait, the UTC
// clock, the listing of a folder, the opening of a file for reading and the
// identity of a path. The Windows build forwards to Win32 (the wide calls);
// the POSIX build to POSIX. The layer knows nothing of the rest of the tool.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/byte_source.h"

namespace oskaran::platform {

// What a COM call answers; the engines' creation answers in the same terms.
using HResult = std::int32_t;
inline constexpr HResult kS_OK = 0;

void SleepMilliseconds(std::uint32_t milliseconds);

struct SystemTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
SystemTime UtcNow();

extern const char kPathSeparator;  // '\\' on Windows, '/' on POSIX

// Why the system did not give what was asked of a path.
enum class PathFailure {
  kNotFound,      // no such file or folder (or a part of the path is none)
  kAccessDenied,
  kPathTooLong,
  kNotAFile,      // there, but a folder, a FIFO or a device: nothing to read
  kOther,
};

// A failure, with the system's own words for it ("No such file or
// directory"), as the C library writes them on both builds.
struct FileError {
  PathFailure kind = PathFailure::kOther;
  std::string reason;
};

// The regular file at path, opened for reading without blocking (no FIFO
// or device can stall the run), or null with why in error. What is opened
// is examined, not what the path named a moment before.
std::unique_ptr<ByteSource> OpenForReading(const std::string& path, FileError& error);

// One entry of a folder: its name alone, and whether it is a folder (on
// POSIX also one a link leads to; a link that leads nowhere is a file).
struct FolderEntry {
  std::string name;
  bool folder = false;
};

// Why a folder's listing ended.
enum class ListingEnd {
  kNoMore,  // the normal end: every entry is listed
  kNotFound,
  kAccessDenied,
  kPathTooLong,
  kOther,
};

// A folder's entries in the order users see them (on POSIX ASCII letters
// compared as upper case, then byte for byte, as Windows lists them), "."
// and ".." among them where the system lists them. begun is false when
// nothing could be listed; end says why the listing ended either way.
struct FolderListing {
  std::vector<FolderEntry> entries;
  bool begun = true;
  ListingEnd end = ListingEnd::kNoMore;
  // The number the run log shows for a failure: the system's own error
  // code on Windows, on POSIX the one Windows would give for it; 0 at the
  // normal end.
  std::uint32_t code = 0;
};
FolderListing ListFolder(const std::string& path);

// A name as the system finds a file by it: as it is on POSIX; on Windows,
// where names match without regard to case, in upper case.
std::string NameKey(std::string_view name);

// The names a folder's listing holds, so that whether a file is there
// costs no system call: looked up as the system looks them up (NameKey).
class ListedNames {
 public:
  explicit ListedNames(const FolderListing& listing) {
    for (const FolderEntry& entry : listing.entries) keys_.insert(NameKey(entry.name));
  }
  bool Holds(std::string_view name) const { return keys_.count(NameKey(name)) != 0; }

 private:
  std::unordered_set<std::string> keys_;
};

// What tells two paths to one folder apart from two folders: device and
// inode on POSIX, volume serial number and file index on Windows.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend auto operator<=>(const FileId&, const FileId&) = default;
};
// The identity of the folder or file at path; false when it has none.
bool IdentityOf(const std::string& path, FileId& id);
// Its index alone (FileId::index), which tells files of one volume apart:
// on Windows much cheaper to ask than the whole identity, whose volume
// serial number costs a query of the volume.
bool IndexOf(const std::string& path, std::uint64_t& index);

#if !defined(_WIN32)
// A folder held open (POSIX): what is listed and looked up in it is
// reached from it by name, not along its whole path again, which costs as
// much as the path is deep.
class HeldFolder;
struct HeldFolderDeleter {
  void operator()(HeldFolder* folder) const;
};
using HeldFolderPtr = std::unique_ptr<HeldFolder, HeldFolderDeleter>;

// The folder name in parent, or at path when parent is null, held open;
// null when it cannot be opened as a folder, with listing saying why as
// ListFolder would (begun false).
HeldFolderPtr HoldFolder(const HeldFolder* parent, const std::string& name, const std::string& path,
                         FolderListing& listing);
// The entries of a folder held open, as ListFolder gives them. Once only.
FolderListing ListHeldFolder(HeldFolder& folder);
// The identity of the entry name of the held folder (a link followed).
bool IdentityIn(const HeldFolder& folder, const std::string& name, FileId& id);
// The regular file name in the held folder, opened as OpenForReading opens
// one.
std::unique_ptr<ByteSource> OpenIn(const HeldFolder& folder, const std::string& name, FileError& error);
// The size of the entry name of the held folder (a link followed).
bool SizeIn(const HeldFolder& folder, const std::string& name, std::uint64_t& size);
#endif

}  // namespace oskaran::platform
