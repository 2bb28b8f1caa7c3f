/*
 * Starts and stops COM on the calling thread and creates the engine's root object from a ProgID.
 * StartOnThread must have succeeded before CreateDispatch is called.
 */
#include "engine/com/com_provider.h"

#include "platform/win32/win32_headers.h"

#include <string>
#include <vector>

#include "engine/com/com_object.h"

namespace oskaran::engine::com {

namespace {

std::wstring Widen(const char* text) {
  // With -1 the length includes the terminator: "ABC" gives 4, and the string built from the
  // buffer has 3 characters.
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length));
  MultiByteToWideChar(CP_ACP, 0, text, -1, buffer.data(), length);
  return std::wstring(buffer.data());
}

}  // namespace

bool ComProvider::StartOnThread() {
  // S_FALSE: COM was started on the thread already, and still counts the
  // start, which StopOnThread matches.
  return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_SPEED_OVER_MEMORY));
}

// Call once for each StartOnThread that returned true, and not after one that failed.
void ComProvider::StopOnThread() { CoUninitialize(); }

platform::HResult ComProvider::CreateDispatch(const char* progId, Handle& out) {
  // Emptied first, so that every failure return below leaves no earlier object in out.
  out.Reset();
  const std::wstring name = Widen(progId ? progId : "");
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(name.c_str(), &clsid);
  if (FAILED(hr)) return static_cast<platform::HResult>(hr);
  IDispatch* dispatch = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                        reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr)) return static_cast<platform::HResult>(hr);
  if (!dispatch) return static_cast<platform::HResult>(E_NOINTERFACE);
  // The reference from CoCreateInstance passes to the handle, so it is not released here.
  out = AdoptDispatch(dispatch);
  return platform::kS_OK;
}

}  // namespace oskaran::engine::com
