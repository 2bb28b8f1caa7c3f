// The system of a test run: the real clock and file search, with what only
// a Windows machine would produce at hand (a refused COM start, a search
// that ends badly), waits that return at once and are recorded, a count of
// COM starts not yet matched by a close, and interruptions when a test
// asks for them (never the process's own signals).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <optional>
#include <vector>

#include "platform/system.h"

namespace oskaran::testing {

class TestSystem : public platform::System {
 public:
  // When set, ComInitialize answers this instead of S_OK / S_FALSE.
  std::optional<platform::HResult> comInitializeResult;
  // When set, FindNext ends the search with this code instead of
  // ERROR_NO_MORE_FILES once the entries run out.
  std::optional<std::uint32_t> findNextEndCode;
  // Searches that fail to start, by pattern, with their code.
  std::map<std::string, std::uint32_t> failFindFirst;
  // When set, what Interruption answers each time the run asks: the
  // signal that asks it to stop, or 0.
  std::function<int()> interruption;
  // Every wait asked for, in milliseconds.
  std::vector<std::uint32_t> waits;
  int comDepth = 0;

  platform::HResult ComInitialize(std::uint32_t) override {
    const platform::HResult hr = comInitializeResult.value_or(comDepth == 0 ? platform::kS_OK : platform::kS_FALSE);
    if (hr >= 0) ++comDepth;
    return hr;
  }
  void ComUninitialize() override {
    if (comDepth > 0) --comDepth;
  }
  void SleepMilliseconds(std::uint32_t milliseconds) override { waits.push_back(milliseconds); }
  platform::FileSearchHandle FindFirst(const std::string& pattern, platform::FindData& data,
                                       std::uint32_t& error) override {
    if (const auto it = failFindFirst.find(pattern); it != failFindFirst.end()) {
      error = it->second;
      return nullptr;
    }
    return System::FindFirst(pattern, data, error);
  }
  int Interruption() override { return interruption ? interruption() : 0; }
  bool FindNext(platform::FileSearch& search, platform::FindData& data, std::uint32_t& error) override {
    if (System::FindNext(search, data, error)) return true;
    if (findNextEndCode) error = *findNextEndCode;
    return false;
  }
};

}  // namespace oskaran::testing
