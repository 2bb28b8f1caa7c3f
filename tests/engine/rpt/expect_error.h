// Checks that a call fails with an engine::Error whose message holds a text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/object.h"

namespace oskaran::testing {

template <typename Call>
::testing::AssertionResult FailsWith(Call&& call, std::string_view text) {
  try {
    call();
  } catch (const engine::Error& e) {
    if (std::string_view(e.what()).find(text) != std::string_view::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "error \"" << e.what() << "\" does not say \"" << text << "\"";
  }
  return ::testing::AssertionFailure() << "no error; expected one saying \"" << text << "\"";
}

}  // namespace oskaran::testing
