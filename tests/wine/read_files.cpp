// The floor of what reading report files costs under wine: every file of
// the folder tree named on the command line, found with the wide search,
// opened, read whole in one call and closed; nothing else. For
// tests/bench/wine_calls.sh, which counts the calls this makes per file
// against the tool's.
#include "platform/win32/win32_headers.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

unsigned long ReadTree(const std::wstring& folder, std::vector<char>& buffer) {
  unsigned long files = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      files += ReadTree(path, buffer);
      continue;
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
      buffer.resize(static_cast<std::size_t>(size.QuadPart));
      DWORD read = 0;
      if (ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) ++files;
    }
    CloseHandle(file);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return files;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: oskaran_read_files FOLDER\n", stderr);
    return 64;
  }
  std::vector<char> buffer;
  std::printf("%lu files read\n", ReadTree(argv[1], buffer));
  return 0;
}
