// The files of ../shared (real report files and dumps, their expected run
// logs) lie outside the project. A test that needs them and finds them
// absent is skipped with the reason; under CI=true it fails instead, so that
// a pipeline without them cannot pass on skipped tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace oskaran::testing {

// The project's ../shared directory, and its corpus of real reports.
inline std::filesystem::path SharedDirectory() {
  return std::filesystem::path(OSKARAN_SOURCE_DIR) / ".." / "shared";
}
inline std::filesystem::path SharedCorpus() { return SharedDirectory() / "corpus"; }

inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) == "true";
}

// Call as "return SharedFilesMissing(...)" from the test body.
inline void SharedFilesMissing(const std::string& what) {
  if (InCi())
    ADD_FAILURE() << what << " is absent, and CI=true requires it";
  else
    GTEST_SKIP() << what << " is absent: this test checks nothing here";
}

// Leaves the test through SharedFilesMissing when the shared corpus is
// absent.
#define OSKARAN_REQUIRE_SHARED_CORPUS()                                                  \
  do {                                                                                   \
    if (!std::filesystem::is_directory(::oskaran::testing::SharedCorpus()))              \
      return ::oskaran::testing::SharedFilesMissing(                                     \
          "the shared corpus (" + ::oskaran::testing::SharedCorpus().string() + ")");    \
  } while (false)

}  // namespace oskaran::testing
