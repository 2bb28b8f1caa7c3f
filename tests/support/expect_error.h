// Checks that a call fails with an engine::Error of the given kind whose
// message holds a text: the kind tells why it failed, the text where.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/object.h"

namespace oskaran::testing {

template <typename Call>
::testing::AssertionResult FailsWith(Call&& call, engine::ErrorKind kind, std::string_view text = {}) {
  try {
    call();
  } catch (const engine::Error& e) {
    if (e.kind() != kind)
      return ::testing::AssertionFailure() << "error \"" << e.what() << "\" is " << engine::ErrorKindName(e.kind())
                                           << ", not " << engine::ErrorKindName(kind);
    if (std::string_view(e.what()).find(text) != std::string_view::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "error \"" << e.what() << "\" does not say \"" << text << "\"";
  }
  return ::testing::AssertionFailure() << "no error; expected one (" << engine::ErrorKindName(kind) << ") saying \""
                                       << text << "\"";
}

// A compound file cut to size bytes fails as cut: inside a 512-byte
// sector it is told as truncated; between sectors it reads as damage or as
// a stream cut short.
template <typename Call>
::testing::AssertionResult FailsAsCut(Call&& call, std::size_t size) {
  try {
    call();
  } catch (const engine::Error& e) {
    const bool between = size % 512 == 0;
    if (e.kind() == engine::ErrorKind::kTruncated || (between && e.kind() == engine::ErrorKind::kMalformed))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cut at " << size << ": error \"" << e.what() << "\" is "
                                         << engine::ErrorKindName(e.kind());
  }
  return ::testing::AssertionFailure() << "cut at " << size << ": no error";
}

}  // namespace oskaran::testing
