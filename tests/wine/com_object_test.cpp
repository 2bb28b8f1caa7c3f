// The COM provider against a scripted IDispatch: how arguments are laid
// out, how each result type comes back, how failures surface, and that
// every reference taken is given back. Runs under wine; prints one line
// per failed check and the closing count.
#include "platform/win32/win32_headers.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/com/com_object.h"
#include "platform/narrow_text.h"

namespace {

using oskaran::engine::Arg;
using oskaran::engine::CallKind;
using oskaran::engine::Error;
using oskaran::engine::Handle;
using oskaran::engine::Value;

// Counted over the whole run; main turns the failures into the exit code.
int passed = 0, failed = 0;

// A failed check does not stop the run, so code that depends on what was checked has to test it
// again.
void Check(bool ok, const std::string& what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

// A copy of one argument, since the VARIANT array belongs to whoever calls Invoke and need not
// outlive the call. The number stays 0 and the text empty for types they do not apply to.
struct SeenArg {
  VARTYPE vt;
  long number;
  std::wstring text;
};

// The object the provider talks to. It records each call and replies with whatever the test put in
// `answer`. It lives on the test's stack, so Release only counts and never deletes, and the count
// can still be read once all others have let go. It starts at 1, the test's own reference.
class Scripted final : public IDispatch {
 public:
  LONG references = 1;
  DISPID lastId = 0;
  WORD lastFlags = 0;
  std::vector<SeenArg> lastArgs;  // as laid out in DISPPARAMS
  // Unless a test replaces it, a call succeeds and leaves the result as the caller prepared it.
  std::function<HRESULT(VARIANT*, EXCEPINFO*)> answer = [](VARIANT*, EXCEPINFO*) { return S_OK; };

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // No name is ever resolved, so a client has to call by number.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT*) override {
    lastId = id;
    lastFlags = flags;
    lastArgs.clear();
    for (UINT i = 0; i < params->cArgs; ++i) {
      const VARIANT& v = params->rgvarg[i];
      SeenArg seen{v.vt, 0, {}};
      if (v.vt == VT_I2) seen.number = v.iVal;
      if (v.vt == VT_I4) seen.number = v.lVal;
      // The length comes from the BSTR itself, so a null character inside the text would not cut
      // it short.
      if (v.vt == VT_BSTR) seen.text.assign(v.bstrVal, SysStringLen(v.bstrVal));
      lastArgs.push_back(seen);
    }
    // Recorded before answering, so a call that is told to fail can be inspected as well.
    return answer(result, exception);
  }
};

void ArgumentsAreLaidOutLastFirst() {
  Scripted server;
  // The reference the handle adopts: the count goes to 2 here, and Reset has to bring it back to
  // 1.
  server.AddRef();
  Handle h = oskaran::engine::com::AdoptDispatch(&server);
  // Paths are UTF-8; one beyond Windows-1252 reaches the runtime whole.
  const Arg args[] = {Arg::Text("C:\\r\xC3\xA9ports\\\xD0\x9E\xC5\x91.rpt"), Arg::I2(0)};
  h.Invoke(288, CallKind::Method, args);
  Check(server.lastId == 288 && server.lastFlags == DISPATCH_METHOD, "a method is called by id as DISPATCH_METHOD");
  Check(server.lastArgs.size() == 2, "two arguments");
  // Guards the indexing below, which would run past the vector if the count were wrong.
  if (server.lastArgs.size() == 2) {
    Check(server.lastArgs[0].vt == VT_I2 && server.lastArgs[0].number == 0, "the last argument first, as VT_I2");
    Check(server.lastArgs[1].vt == VT_BSTR && server.lastArgs[1].text == L"C:\\r\u00E9ports\\\u041E\u0151.rpt",
          "the text argument as a BSTR from UTF-8");
  }
  const Arg index[] = {Arg::I4(7)};
  h.Invoke(0, CallKind::PropertyGet, index);
  Check(server.lastFlags == DISPATCH_PROPERTYGET, "a property read is DISPATCH_PROPERTYGET");
  Check(server.lastArgs.size() == 1 && server.lastArgs[0].vt == VT_I4 && server.lastArgs[0].number == 7,
        "a 32-bit argument is VT_I4");
  h.Reset();
  Check(server.references == 1, "the wrapper gives its reference back");
}

// Each case fills the result as a server would and names the value expected from it. One server
// and one handle serve them all, and only `answer` changes between calls.
void ResultsConvert() {
  struct Case {
    const char* what;
    std::function<void(VARIANT*)> fill;
    Value::Type type;
    std::int32_t number;
    std::string text;
  };
  // The UTF-8 literals are split before "es" because a hex escape takes in every hex digit that
  // follows, and `e` is one. The VT_UI1 case uses 200, which would turn into -56 if the byte were
  // taken as signed.
  const Case cases[] = {
      {"VT_BSTR to UTF-8 text", [](VARIANT* v) { v->vt = VT_BSTR; v->bstrVal = SysAllocString(L"Zones non plac\u00E9es"); },
       Value::Type::Text, 0, "Zones non plac\xC3\xA9" "es"},
      {"VT_BSTR beyond Windows-1252 stays apart",
       [](VARIANT* v) { v->vt = VT_BSTR; v->bstrVal = SysAllocString(L"\u0141\u015A"); }, Value::Type::Text, 0,
       "\xC5\x81\xC5\x9A"},
      {"VT_I2", [](VARIANT* v) { v->vt = VT_I2; v->iVal = -2; }, Value::Type::Integer, -2, ""},
      {"VT_I4", [](VARIANT* v) { v->vt = VT_I4; v->lVal = 70000; }, Value::Type::Integer, 70000, ""},
      {"VT_UI1", [](VARIANT* v) { v->vt = VT_UI1; v->bVal = 200; }, Value::Type::Integer, 200, ""},
      {"VT_BOOL true", [](VARIANT* v) { v->vt = VT_BOOL; v->boolVal = VARIANT_TRUE; }, Value::Type::Boolean, 1, ""},
      {"VT_BOOL false", [](VARIANT* v) { v->vt = VT_BOOL; v->boolVal = VARIANT_FALSE; }, Value::Type::Boolean, 0, ""},
      {"VT_EMPTY", [](VARIANT*) {}, Value::Type::Empty, 0, ""},
      {"null VT_DISPATCH is the empty value", [](VARIANT* v) { v->vt = VT_DISPATCH; v->pdispVal = nullptr; },
       Value::Type::Empty, 0, ""},
  };
  Scripted server;
  server.AddRef();
  // Declared after the server, so it is destroyed first and releases an object that still exists.
  Handle h = oskaran::engine::com::AdoptDispatch(&server);
  for (const Case& c : cases) {
    server.answer = [&c](VARIANT* result, EXCEPINFO*) {
      c.fill(result);
      return S_OK;
    };
    Value v = h.Invoke(1, CallKind::PropertyGet);
    Check(v.type == c.type && v.number == c.number && v.text == c.text, c.what);
  }
}

// Engine texts reach the run log in the ANSI code page (Windows-1252
// here), '?' for what it cannot hold, without best-fit replacements.
void EngineTextsAreNarrowedWhenWritten() {
  // The euro sign takes three bytes in UTF-8 and the single byte 0x80 in Windows-1252.
  Check(oskaran::platform::NarrowEngineText("Zones non plac\xC3\xA9" "es \xE2\x82\xAC") == "Zones non plac\xE9" "es \x80",
        "UTF-8 to Windows-1252");
  // A best fit would write L and z for the first and last letters; only the second, 0xF3, exists
  // in the code page.
  Check(oskaran::platform::NarrowEngineText("\xC5\x81\xC3\xB3" "d\xC5\xBA") == "?\xF3" "d?", "no best fit");
  Check(oskaran::platform::NarrowEngineText("") == "", "empty text");
}

// Follows the child's count through one result: 1 for the test, 2 once the server hands it out,
// still 2 when the VARIANT has become a value, and 1 after the handles are dropped.
void ObjectsHoldOneReference() {
  Scripted server, child;
  server.AddRef();
  Handle h = oskaran::engine::com::AdoptDispatch(&server);
  for (VARTYPE vt : {VARTYPE(VT_DISPATCH), VARTYPE(VT_UNKNOWN)}) {
    server.answer = [&child, vt](VARIANT* result, EXCEPINFO*) {
      child.AddRef();  // the result's own reference, which the caller clears
      result->vt = vt;
      // Set for VT_UNKNOWN too: the interface pointers share one place in the VARIANT's union, and
      // an IDispatch is an IUnknown.
      result->pdispVal = &child;
      return S_OK;
    };
    Value v = h.Invoke(160, CallKind::PropertyGet);
    Check(v.type == Value::Type::Object && child.references == 2, "an object result holds one reference");
    // The value keeps its own handle beside this copy, so both are reset before the count is
    // checked.
    Handle copy = v.object;
    // Cleared so that 161 can only come from the call that follows.
    child.lastId = 0;
    copy.Invoke(161, CallKind::PropertyGet);
    Check(child.lastId == 161, "calls on the result reach the object");
    copy.Reset();
    v.object.Reset();
    Check(child.references == 1, "dropping the result gives every reference back");
  }
}

// Each kind of failure must surface as an Error whose message holds the given text: the code in
// hexadecimal, such as 0x80004005 for E_FAIL, or the server's own description when it supplies
// one.
void FailuresThrow() {
  Scripted server;
  server.AddRef();
  Handle h = oskaran::engine::com::AdoptDispatch(&server);
  struct Case {
    const char* what;
    std::function<HRESULT(VARIANT*, EXCEPINFO*)> answer;
    const char* inMessage;
  };
  const Case cases[] = {
      {"a failed HRESULT", [](VARIANT*, EXCEPINFO*) { return E_FAIL; }, "0x80004005"},
      {"DISP_E_MEMBERNOTFOUND", [](VARIANT*, EXCEPINFO*) { return DISP_E_MEMBERNOTFOUND; }, "0x80020003"},
      {"DISP_E_EXCEPTION with its description",
       [](VARIANT*, EXCEPINFO* e) {
         e->scode = E_FAIL;
         // By the rules of IDispatch these strings pass to the caller, which has to free them.
         e->bstrSource = SysAllocString(L"server");
         e->bstrDescription = SysAllocString(L"cannot open the report");
         e->bstrHelpFile = SysAllocString(L"help.chm");
         return DISP_E_EXCEPTION;
       },
       "cannot open the report"},
  };
  for (const Case& c : cases) {
    server.answer = c.answer;
    // Stays false both when nothing is thrown and when the message lacks the text, so one check
    // covers the two.
    bool threw = false;
    try {
      h.Invoke(305, CallKind::Method);
    } catch (const Error& e) {
      threw = std::string(e.what()).find(c.inMessage) != std::string::npos;
    }
    Check(threw, c.what);
  }
  // All three failures went through this handle, so a reference kept by any of them would show
  // here.
  h.Reset();
  Check(server.references == 1, "a failed call keeps no reference");
}

}  // namespace

int main() {
  ArgumentsAreLaidOutLastFirst();
  ResultsConvert();
  EngineTextsAreNarrowedWhenWritten();
  ObjectsHoldOneReference();
  FailuresThrow();
  // Printed even when all is well, so a run that ended early can be told by the absence of this
  // line.
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
