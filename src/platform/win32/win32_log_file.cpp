// The run log's file on Windows: CreateFile sharing it with readers only,
// WriteFile, and the file's identity from GetFileInformationByHandle.
#include "platform/win32/win32_headers.h"

#include <string>

#include "platform/log_file.h"
#include "platform/win32/wide_text.h"

namespace oskaran::platform {

namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Why CreateFile failed, as a user reads it.
std::string OpenFailure(DWORD error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND: return "no such folder";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "held by another run or program";
    case ERROR_INVALID_NAME: return "not a valid file name";
    case ERROR_WRITE_PROTECT: return "the medium is write-protected";
    case ERROR_DISK_FULL: return "no space left on the device";
    case ERROR_FILENAME_EXCED_RANGE: return "name too long";
  }
  return "system error " + std::to_string(error);
}

}  // namespace

bool LogFile::Acquire(const std::string& path) {
  Close();
  failure_.clear();
  // No write or delete sharing: a second run cannot open the file to write.
  HANDLE h = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failure_ = OpenFailure(GetLastError());
    return false;
  }
  created_ = GetLastError() != ERROR_ALREADY_EXISTS;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  path_ = path;
  return true;
}

bool LogFile::Identity(FileId& id) const {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle_ == kNone || !GetFileInformationByHandle(AsHandle(handle_), &info)) return false;
  id = {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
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
  if (remove) DeleteFileW(WideFromUtf8(path).c_str());
}

}  // namespace oskaran::platform
