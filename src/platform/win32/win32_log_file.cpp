// The run log's file on Windows: CreateFile sharing it with readers only,
// WriteFile, and the file's identity from GetFileInformationByHandle; the
// file that replaces an output: CreateFile of a new name, MoveFileEx.
#include "platform/win32/win32_headers.h"

#include <string>

#include "platform/log_file.h"
#include "platform/replacing_file.h"
#include "platform/win32/wide_text.h"

namespace oskaran::platform {

namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Why CreateFile failed, as a user reads it.
std::string OpenFailure(DWORD error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
    // Acquire opens with OPEN_ALWAYS, which creates a missing file, so a not-found error here can
    // only concern the path leading to it.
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

// Writes all of data to h.
bool WriteAll(HANDLE h, const char* data, std::size_t size) {
  while (size > 0) {
    // WriteFile counts in a 32-bit DWORD, so larger data goes in pieces of at most 1 GiB:
    // 0x60000000 bytes go as 0x40000000, then 0x20000000.
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    // A write that succeeds with no byte taken counts as a failure, or the loop would never end.
    if (!WriteFile(h, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

bool LogFile::Acquire(const std::string& path) {
  // An earlier handle goes first: it shares no writing, so reopening the same path would be
  // refused while it is held.
  Close();
  failure_.clear();
  // No write or delete sharing: a second run cannot open the file to write.
  HANDLE h = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failure_ = OpenFailure(GetLastError());
    return false;
  }
  // OPEN_ALWAYS succeeds for old and new files alike; only the last error tells them apart.
  // Release deletes the file on the strength of this flag.
  created_ = GetLastError() != ERROR_ALREADY_EXISTS;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  path_ = path;
  return true;
}

bool LogFile::Identity(FileId& id) const {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle_ == kNone || !GetFileInformationByHandle(AsHandle(handle_), &info)) return false;
  // The index comes in two 32-bit halves: high 1 and low 2 give 0x100000002.
  id = {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

bool LogFile::IsRegular() const {
  return handle_ != kNone && GetFileType(AsHandle(handle_)) == FILE_TYPE_DISK;
}

bool LogFile::Empty() {
  if (handle_ == kNone) return false;
  // A device or pipe has no old content to cut, so it counts as emptied.
  if (GetFileType(AsHandle(handle_)) != FILE_TYPE_DISK) return true;
  // SetEndOfFile cuts at the current position, so the move to the start must come first.
  return SetFilePointer(AsHandle(handle_), 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         SetEndOfFile(AsHandle(handle_));
}

bool LogFile::Write(const char* data, std::size_t size) {
  return handle_ != kNone && WriteAll(AsHandle(handle_), data, size);
}

bool LogFile::Close() {
  if (handle_ == kNone) return true;
  HANDLE h = AsHandle(handle_);
  handle_ = kNone;
  created_ = false;
  return CloseHandle(h) != 0;
}

void LogFile::Release() {
  // Taken before Close, which resets created_. The file is deleted only after closing, as the
  // handle does not share deletion; one that existed before Acquire stays.
  const bool remove = created_;
  const std::string path = path_;
  Close();
  if (remove) DeleteFileW(WideFromUtf8(path).c_str());
}

bool ReplacingFile::Create(const std::string& target) {
  Discard();
  // The folder keeps its separator: "out\a.json" splits into "out\" and "a.json", and a bare
  // "a.json" leaves it empty. Staying in the target's folder lets Replace rename within one
  // volume.
  const std::size_t slash = target.find_last_of("\\/:");
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = target.substr(folder.size()).substr(0, 200);
  // A name no other file has: the process and a count, tried until one is
  // free.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string path = folder + "." + name + "." + std::to_string(GetCurrentProcessId()) + "." +
                             std::to_string(GetTickCount() + attempt);
    HANDLE h = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(h);
      path_ = path;
      target_ = target;
      return true;
    }
    // Only a name already taken is worth another attempt; other errors would recur.
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

bool ReplacingFile::Write(const char* data, std::size_t size) {
  return handle_ != kNone && WriteAll(AsHandle(handle_), data, size);
}

bool ReplacingFile::Replace() {
  if (handle_ == kNone) return false;
  HANDLE h = AsHandle(handle_);
  // Cleared before the move, so that a later Discard does nothing.
  handle_ = kNone;
  const std::wstring from = WideFromUtf8(path_);
  // The file was opened without sharing, so it must be closed before it can be moved. If either
  // step fails, the new file is deleted and the target is not replaced.
  if (!CloseHandle(h) || !MoveFileExW(from.c_str(), WideFromUtf8(target_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(from.c_str());
    return false;
  }
  return true;
}

void ReplacingFile::Discard() {
  if (handle_ == kNone) return;
  CloseHandle(AsHandle(handle_));
  handle_ = kNone;
  DeleteFileW(WideFromUtf8(path_).c_str());
}

}  // namespace oskaran::platform
