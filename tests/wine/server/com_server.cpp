// The test automation server: an in-process COM server registered under
// the runtime's ProgID, whose objects are IDispatch adapters over the test
// server's engine objects. For the wine tests only; never installed.
#include "platform/win32/win32_headers.h"
#include <olectl.h>

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dispids.h"
#include "server/test_server.h"

namespace {

using namespace oskaran;

// {6B0D3C52-9E4A-4F1B-8C27-5A1E0F7D2B90}
const CLSID kServerClsid = {0x6b0d3c52, 0x9e4a, 0x4f1b, {0x8c, 0x27, 0x5a, 0x1e, 0x0f, 0x7d, 0x2b, 0x90}};
// The same identifier as kServerClsid, in the form the registry wants. The two must change
// together: COM finds the DLL by this text and then asks it for the binary one.
const wchar_t kClsidText[] = L"{6B0D3C52-9E4A-4F1B-8C27-5A1E0F7D2B90}";
const wchar_t kProgId[] = L"CrystalRuntime.Application";

// Set when the DLL is loaded; registration needs it to find the DLL's own path.
HMODULE module = nullptr;
// Adapters not yet destroyed. Together with serverLocks it decides whether the DLL may be
// unloaded, and since COM may call from several threads both change by interlocked operations.
LONG liveObjects = 0;
LONG serverLocks = 0;

// Text arguments are paths: UTF-8, as the platform layer opens them.
std::string Narrow(const wchar_t* text, UINT length) {
  if (!text || length == 0) return std::string();
  // Called once for the size and once for the bytes, as one wide character can need several:
  // U+00E9 takes two. The length is passed explicitly, so no terminator is counted or written.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0], size, nullptr, nullptr);
  return out;
}

// The model's texts are UTF-8; the runtime hands them over as wide text.
BSTR ToBstr(std::string_view text) {
  const int length = static_cast<int>(text.size());
  // The conversion rejects a length of 0, so empty text skips it and still gets an allocated,
  // empty BSTR. A null return therefore means only that memory ran out.
  const int size = length ? MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0) : 0;
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(size));
  if (out && size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out, size);
  return out;
}

// The runtime's methods; everything else it answers is a property get.
bool IsMethod(DISPID id) {
  return id == engine::dispid::kOpenReport || id == engine::dispid::kCanClose ||
         id == engine::dispid::kOpenSubreport;
}

// Presents one engine object as an IDispatch. An object that a call returns is wrapped in a new
// adapter, so a client walks the whole model through adapters. Each is born with one reference,
// which belongs to its creator, and deletes itself when the last is released.
class Adapter final : public IDispatch {
 public:
  explicit Adapter(engine::Handle inner) : inner_(std::move(inner)) { InterlockedIncrement(&liveObjects); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because the object, and its counter with it, may be gone by the return.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argumentError) override {
    // COM reserves this parameter, and IID_NULL is its one valid value.
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    // Strict about the call kind, so that a client calling a method as a
    // property (or the other way) fails here as it would on the runtime.
    const WORD expected = IsMethod(id) ? DISPATCH_METHOD : DISPATCH_PROPERTYGET;
    // Compared as a whole, so a call that combines the method and property flags is refused as
    // well.
    if (flags != expected) return DISP_E_MEMBERNOTFOUND;
    if (params && params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;

    std::vector<engine::Arg> args;
    const UINT count = params ? params->cArgs : 0;
    std::vector<std::string> texts;  // what the text arguments view, for the call
    // Room for the largest possible number of texts. If the vector grew while it was being filled,
    // the strings would move and the views already held in `args` would point at freed memory.
    texts.reserve(count);
    for (UINT i = 0; i < count; ++i) {
      // With two arguments, the first pass reads rgvarg[1], so `args` ends up in the order they
      // were written.
      const VARIANT& v = params->rgvarg[count - 1 - i];  // last argument first
      switch (v.vt) {
        case VT_I2: args.push_back(engine::Arg::I2(v.iVal)); break;
        case VT_I4: args.push_back(engine::Arg::I4(static_cast<std::int32_t>(v.lVal))); break;
        case VT_BSTR:
          texts.push_back(Narrow(v.bstrVal, SysStringLen(v.bstrVal)));
          args.push_back(engine::Arg::Text(texts.back()));
          break;
        default:
          // The position is given as in rgvarg, not as in the call: the first of two arguments is
          // reported as 1.
          if (argumentError) *argumentError = count - 1 - i;
          return DISP_E_TYPEMISMATCH;
      }
    }

    // No C++ exception may cross a COM call, so whatever derives from std::exception is turned
    // into a result code below.
    try {
      engine::Value value = inner_.Invoke(id, flags == DISPATCH_METHOD ? engine::CallKind::Method
                                                                       : engine::CallKind::PropertyGet,
                                          args);
      // The caller wants no result. The call has been made all the same, and its value is dropped.
      if (!result) return S_OK;
      // Sets VT_EMPTY without freeing what was there. The empty value needs nothing further, and a
      // failure below leaves a result that can be cleared without harm.
      VariantInit(result);
      switch (value.type) {
        case engine::Value::Type::Empty: break;
        case engine::Value::Type::Text:
        case engine::Value::Type::TextView:
          result->bstrVal = ToBstr(value.TextView());
          // The type is set only after this check, so a VARIANT never claims a string it does not
          // have.
          if (!result->bstrVal) return E_OUTOFMEMORY;
          result->vt = VT_BSTR;
          break;
        case engine::Value::Type::Integer:
          result->vt = VT_I4;
          result->lVal = static_cast<LONG>(value.number);
          break;
        case engine::Value::Type::Boolean:
          result->vt = VT_BOOL;
          // VARIANT_TRUE is -1, with all bits set, so the number cannot be copied across as it is.
          result->boolVal = value.number ? VARIANT_TRUE : VARIANT_FALSE;
          break;
        case engine::Value::Type::Object:
          // The new adapter's first reference goes to the caller, hence no AddRef. If the
          // allocation throws, the result is still VT_EMPTY.
          result->pdispVal = new Adapter(std::move(value.object));
          result->vt = VT_DISPATCH;
          break;
      }
      return S_OK;
    } catch (const std::exception& e) {
      // EXCEPINFO is optional; without it the message has nowhere to go and only the code is
      // returned.
      if (!exception) return E_FAIL;
      // The fields not set below must read as null, since the client may free the strings and call
      // the deferred fill-in function if there is one.
      ZeroMemory(exception, sizeof *exception);
      exception->scode = E_FAIL;
      exception->bstrSource = SysAllocString(kProgId);
      exception->bstrDescription = ToBstr(e.what());
      return DISP_E_EXCEPTION;
    }
  }

 private:
  // Private, so that an adapter can only go away through Release, never from the stack or by an
  // outside delete.
  ~Adapter() { InterlockedDecrement(&liveObjects); }

  engine::Handle inner_;
  LONG references_ = 1;
};

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      // Needs no AddRef: the count is a constant, and releasing the factory changes nothing.
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // One static instance that lives as long as the module.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // Makes the root object of the model, from which a client reaches the others through Invoke.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // An adapter cannot act as the inner part of another object.
    if (outer) return CLASS_E_NOAGGREGATION;
    try {
      // Read anew for each creation, so a changed control file takes effect without loading the
      // DLL again.
      const testserver::Switches switches = testserver::ReadSwitches(testserver::kControlFileName);
      if (switches.refuseCreation) return E_ACCESSDENIED;
      Adapter* adapter = new Adapter(testserver::CreateApplication(switches));
      // The adapter begins at 1 and a successful query makes it 2; the Release below leaves the
      // caller's one. If the interface is refused, that same Release brings the count to 0 and
      // destroys the adapter.
      const HRESULT hr = adapter->QueryInterface(riid, out);
      adapter->Release();
      return hr;
    } catch (const std::bad_alloc&) {
      // Caught ahead of std::exception, its base class, which would otherwise take it and lose the
      // distinct code.
      return E_OUTOFMEMORY;
    } catch (const std::exception&) {
      return E_FAIL;
    }
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      InterlockedIncrement(&serverLocks);
    else
      InterlockedDecrement(&serverLocks);
    return S_OK;
  }
};

Factory factory;

// Creates the key if it does not exist and replaces the value if it does. A null name stands for
// the key's default value. Returns the registry's own error code.
LONG SetText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY h = nullptr;
  LONG rc = RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // The size is in bytes and includes the terminator: "Apartment" has 9 characters, so 20 bytes
  // are written.
  rc = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
  return rc;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    module = instance;
    // Nothing here is kept per thread, so notices of threads starting and ending are not needed.
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(clsid, kServerClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  // The query clears `out` when the interface is not one the factory has, so the caller never sees
  // a stale pointer.
  return factory.QueryInterface(riid, out);
}

// The factory itself is not counted, so a client that holds only the factory has to use LockServer
// to keep the DLL loaded.
STDAPI DllCanUnloadNow() { return (liveObjects == 0 && serverLocks == 0) ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  // When the path does not fit, the function fills the buffer and returns its size, so a length of
  // MAX_PATH means a path that was cut.
  if (length == 0 || length >= MAX_PATH) return SELFREG_E_CLASS;
  const std::wstring clsidKey = std::wstring(L"CLSID\\") + kClsidText;
  // These entries form the path COM follows: from the ProgID to the CLSID, and from there to the
  // DLL. The writes stop at the first that fails. "Apartment" lets a single-threaded apartment
  // create and call the objects directly, without a proxy.
  const bool ok = SetText(HKEY_CLASSES_ROOT, kProgId, nullptr, L"Oskaran test automation server") == ERROR_SUCCESS &&
                  SetText(HKEY_CLASSES_ROOT, std::wstring(kProgId) + L"\\CLSID", nullptr, kClsidText) == ERROR_SUCCESS &&
                  SetText(HKEY_CLASSES_ROOT, clsidKey, nullptr, L"Oskaran test automation server") == ERROR_SUCCESS &&
                  SetText(HKEY_CLASSES_ROOT, clsidKey + L"\\ProgID", nullptr, kProgId) == ERROR_SUCCESS &&
                  SetText(HKEY_CLASSES_ROOT, clsidKey + L"\\InprocServer32", nullptr, path) == ERROR_SUCCESS &&
                  SetText(HKEY_CLASSES_ROOT, clsidKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment") ==
                      ERROR_SUCCESS;
  return ok ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer() {
  const std::wstring clsidKey = std::wstring(L"CLSID\\") + kClsidText;
  // RegDeleteKeyW refuses a key that still has subkeys, so the inner keys go before the ones that
  // hold them.
  RegDeleteKeyW(HKEY_CLASSES_ROOT, (clsidKey + L"\\InprocServer32").c_str());
  RegDeleteKeyW(HKEY_CLASSES_ROOT, (clsidKey + L"\\ProgID").c_str());
  RegDeleteKeyW(HKEY_CLASSES_ROOT, clsidKey.c_str());
  RegDeleteKeyW(HKEY_CLASSES_ROOT, (std::wstring(kProgId) + L"\\CLSID").c_str());
  RegDeleteKeyW(HKEY_CLASSES_ROOT, kProgId);
  // The results are not looked at, so unregistering a server that was never registered succeeds
  // too.
  return S_OK;
}
