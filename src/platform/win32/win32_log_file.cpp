// The run log's file on Windows: CreateFile sharing it with readers only,
// WriteFile, and the file's identity from GetFileInformationByHandle.
#include "platform/win32/win32_headers.h"

#include "platform/log_file.h"

namespace oskaran::platform {

namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

struct Identity {
  DWORD volume = 0, high = 0, low = 0;
};

bool IdentityOf(HANDLE h, Identity& out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  out = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

}  // namespace

bool LogFile::Acquire(const std::string& path) {
  Close();
  // No write or delete sharing: a second run cannot open the file to write.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  created_ = GetLastError() != ERROR_ALREADY_EXISTS;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  path_ = path;
  return true;
}

bool LogFile::SameFile(const std::string& path) const {
  Identity held, other;
  if (handle_ == kNone || !IdentityOf(AsHandle(handle_), held)) return false;
  // No access asked, so the open is neither refused by nor disturbs a
  // share mode; directories open with backup semantics.
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOf(h, other);
  CloseHandle(h);
  return known && held.volume == other.volume && held.high == other.high && held.low == other.low;
}

bool LogFile::Empty() {
  if (handle_ == kNone) return false;
  if (GetFileType(AsHandle(handle_)) != FILE_TYPE_DISK) return true;
  return SetFilePointer(AsHandle(handle_), 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         SetEndOfFile(AsHandle(handle_));
}

bool LogFile::Write(const char* data, std::size_t size) {
  if (handle_ == kNone) return false;
  while (size > 0) {
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle_), data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

bool LogFile::Close() {
  if (handle_ == kNone) return true;
  HANDLE h = AsHandle(handle_);
  handle_ = kNone;
  created_ = false;
  return CloseHandle(h) != 0;
}

void LogFile::Release() {
  const bool remove = created_;
  const std::string path = path_;
  Close();
  if (remove) DeleteFileA(path.c_str());
}

}  // namespace oskaran::platform
