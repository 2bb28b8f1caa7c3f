/*
 * Turns one engine call into one IDispatch::Invoke and its answer into a Value. Arguments are
 * converted to VARIANTs, the call is made, and the result or the error text is copied out before
 * the local wrappers free what COM handed over. An object in a result is wrapped by AdoptDispatch
 * in turn, so calls can be chained. Each DispatchObject owns exactly one COM reference, released
 * in its destructor.
 */
#include "engine/com/com_object.h"

#include "platform/win32/win32_headers.h"
#include "platform/win32/wide_text.h"
#include "util/bytes.h"

#include <string>
#include <vector>

namespace oskaran::engine::com {

namespace {

// The runtime's wide texts are kept as UTF-8, the engine texts' form: no
// two different texts become equal before they are compared.
std::string Utf8(const wchar_t* text, int length) {
  // The length is passed explicitly, so no terminator is needed or counted and embedded nulls are
  // kept. The first call measures, the second fills; a null, empty or unconvertible text gives an
  // empty string.
  if (!text || length <= 0) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
  return out;
}

// Text arguments are paths, in UTF-8 as the platform layer gives them.
BSTR ToBstr(std::string_view text) {
  // The caller owns the BSTR. An empty text still gives a BSTR of length 0, so null means that the
  // allocation failed.
  const std::wstring wide = platform::WideFromUtf8(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// The cast to unsigned keeps the bit pattern: -2147352567 is shown as 0x80020009.
std::string HexCode(HRESULT hr) { return "0x" + util::Hex(static_cast<std::uint32_t>(hr), 8); }

// The arguments of one call, cleared however the call ends.
class Arguments {
 public:
  explicit Arguments(std::size_t count) : variants_(count) {
    for (VARIANT& v : variants_) VariantInit(&v);
  }
  ~Arguments() {
    for (VARIANT& v : variants_) VariantClear(&v);
  }
  // Not copyable, since two copies would free the same BSTR twice.
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;
  VARIANT* data() { return variants_.empty() ? nullptr : variants_.data(); }
  VARIANT& operator[](std::size_t i) { return variants_[i]; }
  UINT size() const { return static_cast<UINT>(variants_.size()); }

 private:
  std::vector<VARIANT> variants_;
};

class Result {
 public:
  Result() { VariantInit(&value); }
  // Frees the returned string or releases the returned object, so ToValue has to take a copy or a
  // reference of its own first.
  ~Result() { VariantClear(&value); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  VARIANT value;
};

class Exception {
 public:
  // Zeroed because a call may leave the strings unset; SysFreeString accepts null.
  Exception() { ZeroMemory(&info, sizeof info); }
  ~Exception() {
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
  }
  Exception(const Exception&) = delete;
  Exception& operator=(const Exception&) = delete;
  EXCEPINFO info;
};

// Empty, null and null object results all become the empty Value. A type not listed, by-reference
// variants included, is an error rather than a guess.
Value ToValue(VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return Value{};
    case VT_BSTR:
      return Value::OfText(Utf8(v.bstrVal, static_cast<int>(SysStringLen(v.bstrVal))));
    case VT_BOOL:
      return Value::OfBoolean(v.boolVal != VARIANT_FALSE);
    case VT_I1: return Value::OfInteger(v.cVal);
    case VT_UI1: return Value::OfInteger(v.bVal);
    case VT_I2: return Value::OfInteger(v.iVal);
    case VT_UI2: return Value::OfInteger(v.uiVal);
    case VT_I4: return Value::OfInteger(static_cast<std::int32_t>(v.lVal));
    // Keeps the 32 bits, not the number, above the signed range: 4294967295 becomes -1.
    case VT_UI4: return Value::OfInteger(static_cast<std::int32_t>(v.ulVal));
    case VT_INT: return Value::OfInteger(static_cast<std::int32_t>(v.intVal));
    case VT_UINT: return Value::OfInteger(static_cast<std::int32_t>(v.uintVal));
    case VT_DISPATCH: {
      IDispatch* dispatch = v.pdispVal;
      if (!dispatch) return Value{};
      dispatch->AddRef();  // the VARIANT keeps its own reference until cleared
      return Value::OfObject(AdoptDispatch(dispatch));
    }
    case VT_UNKNOWN: {
      if (!v.punkVal) return Value{};
      IDispatch* dispatch = nullptr;
      // QueryInterface adds a reference of its own, which AdoptDispatch takes over; the VARIANT
      // still releases the original pointer.
      const HRESULT hr = v.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
      if (FAILED(hr) || !dispatch)
        throw Error(ErrorKind::kOperationFailed,
                    "the result object has no dispatch interface (" + HexCode(hr) + ")");
      return Value::OfObject(AdoptDispatch(dispatch));
    }
    default:
      throw Error(ErrorKind::kOperationFailed,
                  "unexpected result type " + std::to_string(static_cast<unsigned>(v.vt)));
  }
}

class DispatchObject final : public Object {
 public:
  explicit DispatchObject(IDispatch* dispatch) : dispatch_(dispatch) {}

  Value Invoke(DispId id, CallKind kind, std::span<const Arg> args) override {
    // DISPPARAMS holds the arguments last first.
    Arguments variants(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
      // Of three arguments, args[0] goes to variants[2] and args[2] to variants[0].
      VARIANT& v = variants[args.size() - 1 - i];
      const Arg& arg = args[i];
      switch (arg.type) {
        case Arg::Type::I2:
          v.vt = VT_I2;
          v.iVal = static_cast<SHORT>(arg.number);
          break;
        case Arg::Type::I4:
          v.vt = VT_I4;
          v.lVal = static_cast<LONG>(arg.number);
          break;
        case Arg::Type::Text:
          // The type is set only after the allocation has succeeded; until then the variant stays
          // VT_EMPTY and there is nothing to clear.
          v.bstrVal = ToBstr(arg.text);
          if (!v.bstrVal) throw Error(ErrorKind::kOperationFailed, "out of memory for a text argument");
          v.vt = VT_BSTR;
          break;
      }
    }
    DISPPARAMS params;
    params.rgvarg = variants.data();
    params.rgdispidNamedArgs = nullptr;
    params.cArgs = variants.size();
    params.cNamedArgs = 0;

    Result result;
    Exception exception;
    UINT argumentError = 0;
    const WORD flags = kind == CallKind::Method ? DISPATCH_METHOD : DISPATCH_PROPERTYGET;
    const HRESULT hr = dispatch_->Invoke(static_cast<DISPID>(id), IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                         &result.value, &exception.info, &argumentError);
    if (FAILED(hr)) {
      std::string message = "IDispatch::Invoke of " + std::to_string(id) + " failed with " + HexCode(hr);
      if (hr == DISP_E_EXCEPTION) {
        // A server may put off filling in the error strings until asked, so this must run before
        // the description is read.
        if (exception.info.pfnDeferredFillIn) exception.info.pfnDeferredFillIn(&exception.info);
        if (exception.info.bstrDescription)
          message += ": " + Utf8(exception.info.bstrDescription,
                                   static_cast<int>(SysStringLen(exception.info.bstrDescription)));
      }
      throw Error(ErrorKind::kOperationFailed, message);
    }
    return ToValue(result.value);
  }

 private:
  // Gives back the reference that the constructor took over without an AddRef.
  ~DispatchObject() override { dispatch_->Release(); }

  IDispatch* dispatch_;
};

}  // namespace

Handle AdoptDispatch(IDispatch* dispatch) {
  if (!dispatch) return Handle();
  DispatchObject* object;
  // The reference is already ours, so it must be released if the wrapper cannot be allocated.
  try {
    object = new DispatchObject(dispatch);
  } catch (...) {
    dispatch->Release();
    throw;
  }
  return Handle::Adopt(object);
}

}  // namespace oskaran::engine::com
