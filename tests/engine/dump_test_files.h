// Files for the dump engine tests: whole-file writes (reads: ReadFile of
// the run harness; temporary directories: temp_dir.h).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "run_fixture.h"
#include "temp_dir.h"

namespace oskaran::testing {

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

}  // namespace oskaran::testing
