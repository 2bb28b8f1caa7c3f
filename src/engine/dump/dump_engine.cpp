#include "engine/dump/dump_engine.h"

#include "engine/dump/class_registry.h"
#include "engine/dump/dump_reader.h"
#include "engine/model/model_engine.h"
#include "engine/runtime.h"

namespace oskaran::dump {

engine::Handle CreateDumpApplication() { return model::CreateApplication(LoadReportDump); }

void RegisterDumpEngine() { engine::RegisterClass(engine::kRuntimeProgId, CreateDumpApplication); }

}  // namespace oskaran::dump
