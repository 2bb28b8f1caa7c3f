// The platform layer on Windows: the wait, the UTC clock, folders listed
// and files opened through the wide calls. Paths and names cross this
// layer in UTF-8, as on POSIX, so that any name the file system holds is
// listed and opened; the run log narrows them where it writes them.
#include "platform/win32/win32_headers.h"

#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

// Not declared by the compiler's winternl.h; exported by ntdll.
extern "C" NTSTATUS NTAPI NtReadFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apcContext,
                                     PIO_STATUS_BLOCK status, PVOID buffer, ULONG length, PLARGE_INTEGER offset,
                                     PULONG key);

namespace oskaran::platform {

namespace {

std::wstring Wide(const std::string& text) { return WideFromUtf8(text); }

ListingEnd ListingFailure(DWORD code) {
  switch (code) {
    case ERROR_NO_MORE_FILES: return ListingEnd::kNoMore;
    case ERROR_ACCESS_DENIED: return ListingEnd::kAccessDenied;
    case ERROR_FILENAME_EXCED_RANGE: return ListingEnd::kPathTooLong;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY: return ListingEnd::kNotFound;
  }
  return ListingEnd::kOther;
}

// The kind, and the words of the C library for the code it maps the
// failure to, as a file opened through it had them.
FileError OpenFailure(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME: return {PathFailure::kNotFound, std::strerror(ENOENT)};
    case ERROR_FILENAME_EXCED_RANGE: return {PathFailure::kPathTooLong, std::strerror(ENOENT)};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED: return {PathFailure::kAccessDenied, std::strerror(EACCES)};
    case ERROR_TOO_MANY_OPEN_FILES: return {PathFailure::kOther, std::strerror(EMFILE)};
    case ERROR_NOT_ENOUGH_MEMORY: return {PathFailure::kOther, std::strerror(ENOMEM)};
  }
  return {PathFailure::kOther, std::strerror(EINVAL)};
}

constexpr NTSTATUS kEndOfFile = static_cast<NTSTATUS>(0xC0000011);

class Win32File final : public ByteSource {
 public:
  Win32File(HANDLE handle, std::uint64_t size) : handle_(handle), size_(size) {}
  ~Win32File() override { CloseHandle(handle_); }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  std::uint64_t Size() const override { return size_; }
  // NtReadFile at an offset: ReadFile given an OVERLAPPED for the offset
  // also asks the wine server to queue a completion, a round trip per
  // read.
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) override {
    got = 0;
    while (got < into.size()) {
      LARGE_INTEGER position;
      position.QuadPart = static_cast<LONGLONG>(offset + got);
      const ULONG ask = static_cast<ULONG>(std::min<std::size_t>(into.size() - got, ULONG{1} << 30));
      IO_STATUS_BLOCK status{};
      const NTSTATUS result =
          NtReadFile(handle_, nullptr, nullptr, nullptr, &status, into.data() + got, ask, &position, nullptr);
      if (result == kEndOfFile) break;
      if (result < 0) return false;
      if (status.Information == 0) break;
      got += status.Information;
    }
    return true;
  }

 private:
  HANDLE handle_;
  std::uint64_t size_;
};

}  // namespace

const char kPathSeparator = '\\';

void SleepMilliseconds(std::uint32_t milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

SystemTime UtcNow() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

// In the system's order. A folder without any entry (a drive's empty root)
// is listed empty.
FolderListing ListFolder(const std::string& path) {
  FolderListing listing;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Wide(path + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) {
      listing.begun = false;
      listing.end = ListingFailure(code);
      listing.code = code;
    }
    return listing;
  }
  for (;;) {
    listing.entries.push_back({Utf8FromWide(found.cFileName), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    if (!FindNextFileW(search, &found)) {
      const DWORD code = GetLastError();
      listing.end = ListingFailure(code);
      if (code != ERROR_NO_MORE_FILES) listing.code = code;
      break;
    }
  }
  FindClose(search);
  return listing;
}

std::unique_ptr<ByteSource> OpenForReading(const std::string& path, FileError& error) {
  HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A folder opens for reading only with backup semantics: it is there,
    // but nothing to read.
    const DWORD attributes = code == ERROR_ACCESS_DENIED ? GetFileAttributesW(Wide(path).c_str()) : 0;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      error = {PathFailure::kNotAFile, "not a regular file"};
    else
      error = OpenFailure(code);
    return nullptr;
  }
  LARGE_INTEGER size{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size) || size.QuadPart < 0) {
    CloseHandle(handle);
    error = {PathFailure::kNotAFile, "not a regular file"};
    return nullptr;
  }
  return std::make_unique<Win32File>(handle, static_cast<std::uint64_t>(size.QuadPart));
}

// Upper case as the file system compares names: character by character,
// without the rules of any language.
std::string NameKey(std::string_view name) {
  const std::wstring wide = WideFromUtf8(name);
  if (wide.empty()) return std::string(name);
  std::wstring upper(wide.size(), L'\0');
  const int length = static_cast<int>(wide.size());
  if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.data(), length, upper.data(), length) != length)
    return std::string(name);
  return Utf8FromWide(upper.c_str());
}

bool IdentityOf(const std::string& path, FileId& id) {
  // No access asked; folders open with backup semantics.
  HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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

bool IndexOf(const std::string& path, std::uint64_t& index) {
  HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The file's own record: nothing of its volume is asked.
  IO_STATUS_BLOCK status{};
  FILE_INTERNAL_INFORMATION info{};
  const NTSTATUS got = NtQueryInformationFile(h, &status, &info, sizeof info, FileInternalInformation);
  CloseHandle(h);
  if (got < 0) return false;
  index = static_cast<std::uint64_t>(info.IndexNumber.QuadPart);
  return true;
}

}  // namespace oskaran::platform
