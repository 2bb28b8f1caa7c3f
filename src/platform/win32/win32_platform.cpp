// The platform layer on Windows: COM start and stop, the wait, the UTC
// clock and the narrow-character file search, each forwarded to its Win32
// call.
#include "platform/win32/win32_headers.h"

#include <string>

#include "platform/platform.h"

namespace oskaran::platform {

namespace {

// Saved where a search call fails, so that nothing run in between (an
// allocation, a stream write) can change the code before the scan reads it.
thread_local std::uint32_t savedLastError = 0;  // as GetLastError, the thread's own

}  // namespace

class FileSearch {
 public:
  explicit FileSearch(HANDLE h) : handle(h) {}
  HANDLE handle;
};

const char kPathSeparator = '\\';

HResult ComInitialize(std::uint32_t flags) {
  return static_cast<HResult>(CoInitializeEx(nullptr, static_cast<DWORD>(flags)));
}

void ComUninitialize() { CoUninitialize(); }

void SleepMilliseconds(std::uint32_t milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

SystemTime UtcNow() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

FileSearch* FindFirst(const std::string& pattern, FindData& data) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    savedLastError = GetLastError();
    return nullptr;
  }
  data.fileName = found.cFileName;
  data.directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return new FileSearch(h);
}

bool FindNext(FileSearch* search, FindData& data) {
  WIN32_FIND_DATAA found;
  if (!FindNextFileA(search->handle, &found)) {
    savedLastError = GetLastError();
    return false;
  }
  data.fileName = found.cFileName;
  data.directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

void FindEnd(FileSearch* search) {
  if (!search) return;
  FindClose(search->handle);
  delete search;
}

std::uint32_t LastError() { return savedLastError; }

bool IdentityOf(const std::string& path, FileId& id) {
  // No access asked; folders open with backup semantics.
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!known) return false;
  id = {info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

}  // namespace oskaran::platform
