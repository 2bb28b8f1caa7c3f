// The files of ../shared (real report dumps and their expected run logs)
// lie outside the project. A test that needs them and finds them absent is
// skipped with the reason; under CI=true it fails instead, so that a
// pipeline without them cannot pass on skipped tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace oskaran::testing {

// The project's ../shared directory.
inline std::filesystem::path SharedDirectory() {
  return std::filesystem::path(OSKARAN_SOURCE_DIR) / ".." / "shared";
}

inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

// Call as "return SharedFilesMissing(...)" from the test body.
inline void SharedFilesMissing(const std::string& what) {
  if (InCi())
    ADD_FAILURE() << what << " is absent, and CI=true requires it";
  else
    GTEST_SKIP() << what << " is absent: this test checks nothing here";
}

}  // namespace oskaran::testing
