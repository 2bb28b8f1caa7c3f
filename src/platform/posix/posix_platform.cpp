// The POSIX stand-ins for the Win32 and COM services of platform.h.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace oskaran::platform {

namespace {

// As on Windows, both are the calling thread's own.
thread_local int initializeDepth = 0;
thread_local std::uint32_t lastError = 0;

unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c; }

// Wildcard match as the Windows search does it: '*' any run, '?' one
// character, letters without regard to ASCII case.
bool Matches(const char* mask, const char* name) {
  for (; *mask; ++mask, ++name) {
    if (*mask == '*') {
      while (mask[1] == '*') ++mask;
      for (const char* rest = name;; ++rest) {
        if (Matches(mask + 1, rest)) return true;
        if (!*rest) return false;
      }
    }
    if (!*name) return false;
    if (*mask != '?' && Upper(static_cast<unsigned char>(*mask)) != Upper(static_cast<unsigned char>(*name)))
      return false;
  }
  return *name == '\0';
}

// The order users see on Windows: ASCII letters compared as upper case,
// then byte for byte.
bool ListedBefore(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = Upper(static_cast<unsigned char>(a[i])), y = Upper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

class FileSearch {
 public:
  struct Entry {
    std::string name;
    bool directory;
  };
  std::vector<Entry> entries;
  std::size_t next = 0;
};

namespace {

bool IsFolder(const std::string& directory, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat info;
  return stat((directory + "/" + entry.d_name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

const char kPathSeparator = '/';

// There is no COM on POSIX: the first start on a thread is S_OK and the
// next ones S_FALSE, as COM answers them.
HResult ComInitialize(std::uint32_t) { return initializeDepth++ == 0 ? kS_OK : kS_FALSE; }

void ComUninitialize() {
  if (initializeDepth > 0) --initializeDepth;
}

void SleepMilliseconds(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

SystemTime UtcNow() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
}

FileSearch* FindFirst(const std::string& pattern, FindData& data) {
  const std::size_t slash = pattern.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string(".")
                                : slash == 0                ? std::string("/")
                                                            : pattern.substr(0, slash);
  const std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);

  DIR* dir = opendir(directory.c_str());
  if (!dir) {
    lastError = errno == EACCES ? kERROR_ACCESS_DENIED : kERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  auto search = std::make_unique<FileSearch>();
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    if (Matches(mask.c_str(), entry->d_name)) search->entries.push_back({entry->d_name, IsFolder(directory, *entry)});
  }
  const int readError = errno;
  closedir(dir);
  if (readError != 0) {
    lastError = kERROR_ACCESS_DENIED;
    return nullptr;
  }
  if (search->entries.empty()) {
    lastError = kERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  std::sort(search->entries.begin(), search->entries.end(),
            [](const FileSearch::Entry& a, const FileSearch::Entry& b) { return ListedBefore(a.name, b.name); });
  const FileSearch::Entry& first = search->entries[search->next++];
  data.fileName = first.name;
  data.directory = first.directory;
  return search.release();
}

bool FindNext(FileSearch* search, FindData& data) {
  if (search->next >= search->entries.size()) {
    lastError = kERROR_NO_MORE_FILES;
    return false;
  }
  const FileSearch::Entry& entry = search->entries[search->next++];
  data.fileName = entry.name;
  data.directory = entry.directory;
  return true;
}

void FindEnd(FileSearch* search) { delete search; }

std::uint32_t LastError() { return lastError; }

bool IdentityOf(const std::string& path, FileId& id) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return true;
}

}  // namespace oskaran::platform
