// The working directory of a fuzz target that runs the whole tool: made
// once under the temporary folder, with an empty reports/ folder; and the
// system and engine its runs are given, as the program's main makes them.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/files/file_engine.h"
#include "platform/system.h"

namespace oskaran::fuzz {

inline const std::filesystem::path& ScratchDirectory() {
  static const std::filesystem::path path = [] {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "oskaran-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    fs::create_directory(fs::path(pattern) / "reports");
    fs::current_path(pattern);
    return fs::path(pattern);
  }();
  return path;
}

inline platform::System& RunSystem() {
  static platform::System system;
  return system;
}

// Without an engine no report is ever read.
inline files::FileEngine& RunEngine() {
  static files::FileEngine engine = [] {
    files::KeepFreedMemory();
    return files::FileEngine(RunSystem());
  }();
  return engine;
}

}  // namespace oskaran::fuzz
