// CreateDispatch on POSIX, over the classes registered in this process.
#include "engine/dump/class_registry.h"

#include <map>

#include "engine/dispatch.h"

namespace oskaran::engine {

namespace {

// What COM answers for a ProgID it does not know, and for a creation that
// failed.
constexpr platform::HResult kREGDB_E_CLASSSTRING = static_cast<platform::HResult>(0x800401F3u);
constexpr platform::HResult kE_FAIL = static_cast<platform::HResult>(0x80004005u);

std::map<std::string, std::function<Handle()>>& Classes() {
  static std::map<std::string, std::function<Handle()>> classes;
  return classes;
}

}  // namespace

void RegisterClass(const std::string& progId, std::function<Handle()> factory) {
  Classes()[progId] = std::move(factory);
}

void UnregisterClass(const std::string& progId) { Classes().erase(progId); }

void UnregisterAllClasses() { Classes().clear(); }

platform::HResult CreateDispatch(const char* progId, Handle& out) {
  out.Reset();
  auto it = Classes().find(progId ? progId : "");
  if (it == Classes().end()) return kREGDB_E_CLASSSTRING;
  out = it->second();
  return out ? platform::kS_OK : kE_FAIL;
}

}  // namespace oskaran::engine
