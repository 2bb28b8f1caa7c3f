// The platform layer on Windows: COM, the wait, the UTC clock and the
// narrow-character file search, each forwarded to its Win32 call.
#include "platform/win32/win32_headers.h"

#include <string>
#include <vector>

#include "engine/com/com_object.h"
#include "platform/platform.h"

namespace oskaran::platform {

namespace {

// Saved where a search call fails, so that nothing run in between (an
// allocation, a stream write) can change the code before the scan reads it.
std::uint32_t savedLastError = 0;

std::wstring Widen(const char* text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length));
  MultiByteToWideChar(CP_ACP, 0, text, -1, buffer.data(), length);
  return std::wstring(buffer.data());
}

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

HResult CreateDispatch(const char* progId, engine::Handle& out) {
  out.Reset();
  const std::wstring name = Widen(progId ? progId : "");
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(name.c_str(), &clsid);
  if (FAILED(hr)) return static_cast<HResult>(hr);
  IDispatch* dispatch = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                        reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr)) return static_cast<HResult>(hr);
  if (!dispatch) return static_cast<HResult>(E_NOINTERFACE);
  out = engine::com::AdoptDispatch(dispatch);
  return kS_OK;
}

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
  return new FileSearch(h);
}

bool FindNext(FileSearch* search, FindData& data) {
  WIN32_FIND_DATAA found;
  if (!FindNextFileA(search->handle, &found)) {
    savedLastError = GetLastError();
    return false;
  }
  data.fileName = found.cFileName;
  return true;
}

void FindEnd(FileSearch* search) {
  if (!search) return;
  FindClose(search->handle);
  delete search;
}

std::uint32_t LastError() { return savedLastError; }

}  // namespace oskaran::platform
