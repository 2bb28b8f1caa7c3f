// The few operating system services the tool uses: COM start and stop on
// the thread, the wait, the UTC clock, and the narrow-character file search
// with its last-error codes. The Windows build forwards to Win32 and COM;
// the POSIX build has a small layer of its own with the same meaning. The
// layer knows nothing of the rest of the tool.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace oskaran::platform {

using HResult = std::int32_t;
inline constexpr HResult kS_OK = 0;
inline constexpr HResult kS_FALSE = 1;
inline constexpr HResult kRPC_E_CHANGED_MODE = static_cast<HResult>(0x80010106u);

inline constexpr std::uint32_t kCOINIT_APARTMENTTHREADED = 0x2;
inline constexpr std::uint32_t kCOINIT_SPEED_OVER_MEMORY = 0x8;

HResult ComInitialize(std::uint32_t flags);
void ComUninitialize();
void SleepMilliseconds(std::uint32_t milliseconds);

struct SystemTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
SystemTime UtcNow();

// Windows last-error codes the scan meets.
inline constexpr std::uint32_t kERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t kERROR_PATH_NOT_FOUND = 3;
inline constexpr std::uint32_t kERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t kERROR_NO_MORE_FILES = 18;

extern const char kPathSeparator;  // '\\' on Windows, '/' on POSIX

struct FindData {
  std::string fileName;    // the entry's name alone
  bool directory = false;  // a folder (on POSIX also one a link leads to)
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
class FileSearch;  // an open search

// FindFirst gives the first entry that the pattern matches, or null with the
// reason in LastError(). FindNext gives the next one, or false with the
// reason (kERROR_NO_MORE_FILES at the normal end) in LastError().
FileSearch* FindFirst(const std::string& pattern, FindData& data);
bool FindNext(FileSearch* search, FindData& data);
void FindEnd(FileSearch* search);
std::uint32_t LastError();

}  // namespace oskaran::platform
