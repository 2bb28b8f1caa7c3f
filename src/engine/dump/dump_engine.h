// The report engine of the POSIX build: the model engine over report
// definition dumps (dump_reader.h), registered as the automation class that
// the runtime start creates.
#pragma once

#include <string>
#include <vector>

#include "engine/object.h"

namespace oskaran::dump {

// A new application object whose OpenReport reads the report's dump.
engine::Handle CreateDumpApplication();

// What opening the report at reportPath may read: the file, and the dump
// beside it.
std::vector<std::string> FilesReadFor(const std::string& reportPath);

// Makes CreateDispatch("CrystalRuntime.Application") create one, and tells
// the run which files its reports are read from.
void RegisterDumpEngine();

}  // namespace oskaran::dump
