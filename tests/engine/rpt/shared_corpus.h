// Where the shared corpus of real report files lies, and what a test does
// when it is absent: it skips, unless CI=true, where it fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace oskaran::testing {

inline std::filesystem::path SharedCorpus() {
  return std::filesystem::path(OSKARAN_SOURCE_DIR) / ".." / "shared" / "corpus";
}

inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) == "true";
}

// Skips the test (fails it under CI) when the shared corpus is absent.
#define OSKARAN_REQUIRE_SHARED_CORPUS()                                                                  \
  do {                                                                                                   \
    if (!std::filesystem::is_directory(::oskaran::testing::SharedCorpus())) {                            \
      if (::oskaran::testing::InCi()) FAIL() << "the shared corpus is absent under CI: "                 \
                                             << ::oskaran::testing::SharedCorpus().string();             \
      GTEST_SKIP() << "the shared corpus is absent (" << ::oskaran::testing::SharedCorpus().string()     \
                   << "): the real report files are not checked";                                        \
    }                                                                                                    \
  } while (false)

}  // namespace oskaran::testing
