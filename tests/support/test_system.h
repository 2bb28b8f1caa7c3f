// The system of a test run: the real clock, folders and files, with what
// only a failing machine would produce at hand (a folder that cannot be
// listed, a listing that ends badly), waits that return at once and are
// recorded, and interruptions when a test asks for them (never the
// process's own signals).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace oskaran::testing {

class TestSystem : public platform::System {
 public:
  // Folders whose listing cannot begin, by path, and why.
  std::map<std::string, platform::ListingEnd> failListing;
  // When set, every listing ends so once its entries are listed, instead
  // of at the normal end.
  std::optional<platform::ListingEnd> listingEnd;
  // When set, what Interruption answers each time the run asks: the
  // signal that asks it to stop, or 0.
  std::function<int()> interruption;
  // Every wait asked for, in milliseconds.
  std::vector<std::uint32_t> waits;

  void SleepMilliseconds(std::uint32_t milliseconds) override { waits.push_back(milliseconds); }
  platform::FolderListing ListFolder(const std::string& path) override {
    platform::FolderListing listing;
    if (const auto it = failListing.find(path); it != failListing.end()) {
      listing.begun = false;
      listing.end = it->second;
      return listing;
    }
    listing = System::ListFolder(path);
    if (listing.begun && listingEnd) listing.end = *listingEnd;
    return listing;
  }
  int Interruption() override { return interruption ? interruption() : 0; }
};

// The real system, for the tests that read files as the tool does.
inline platform::System& RealSystem() {
  static platform::System system;
  return system;
}

}  // namespace oskaran::testing
