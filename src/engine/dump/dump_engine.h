// The report engine of the POSIX build: the model engine over report
// definition dumps (dump_reader.h), registered as the automation class that
// the runtime start creates.
#pragma once

#include "engine/object.h"

namespace oskaran::dump {

// A new application object whose OpenReport reads the report's dump.
engine::Handle CreateDumpApplication();

// Makes CreateDispatch("CrystalRuntime.Application") create one.
void RegisterDumpEngine();

}  // namespace oskaran::dump
