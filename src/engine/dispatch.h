// Creation of the automation object that a ProgID names. On Windows COM
// finds and creates it (com/com_creation.cpp); on POSIX the classes are
// those registered in this process (dump/class_registry.h). runtime.cpp
// asks the same way on both.
#pragma once

#include "engine/object.h"
#include "platform/platform.h"

namespace oskaran::engine {

// Creates the object registered under progId and keeps its dispatch
// interface in out. A failure HRESULT leaves out empty.
platform::HResult CreateDispatch(const char* progId, Handle& out);

}  // namespace oskaran::engine
