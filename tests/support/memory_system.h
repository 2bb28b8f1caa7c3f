// A system whose folders and files are held in memory: a run over it
// touches no disk for what it lists and reads. Paths are '/'-separated and
// named exactly as the run names them ("reports/a/X.rpt"). A folder lists
// its entries in the order they were added; a link to a folder lists as
// that folder and has its identity. Any listing or opening can be made to
// fail with a kind, and every listing, opening and identity lookup is
// counted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace oskaran::testing {

class MemorySystem : public platform::System {
 public:
  MemorySystem();

  // A file with these bytes; the folders above it are added as needed.
  void AddFile(const std::string& path, std::string bytes = {});
  void AddFolder(const std::string& path);
  // An entry of path's folder that leads to the folder target.
  void AddFolderLink(const std::string& path, const std::string& target);
  // The file at path has the identity of another file, elsewhere (the run
  // log's, say).
  void SetIdentity(const std::string& path, platform::FileId id);

  // The folder at path cannot be listed, for why.
  void FailListing(const std::string& path, platform::ListingEnd why);
  // The folder's listing ends so once its entries are listed.
  void EndListing(const std::string& path, platform::ListingEnd why);
  // The file at path cannot be opened, for why.
  void FailOpening(const std::string& path, platform::FileError why);

  int Listings(const std::string& path) const;
  int Openings(const std::string& path) const;
  int Identities(const std::string& path) const;  // lookups of its identity or index

  platform::FolderListing ListFolder(const std::string& path) override;
  std::unique_ptr<platform::ByteSource> OpenForReading(const std::string& path, platform::FileError& error) override;
  bool IdentityOf(const std::string& path, platform::FileId& id) override;
  bool IndexOf(const std::string& path, std::uint64_t& index) override;
  void SleepMilliseconds(std::uint32_t) override {}
  int Interruption() override { return 0; }

 private:
  struct Node {
    bool folder = false;
    std::string bytes;
    std::vector<std::string> entries;  // a folder's, in order
    std::optional<std::string> target;  // a link's folder
    platform::FileId id;
  };
  Node& Add(const std::string& path, bool folder);
  const Node* Find(const std::string& path) const;  // through a link

  std::map<std::string, Node> nodes_;
  std::map<std::string, platform::ListingEnd> failListing_, endListing_;
  std::map<std::string, platform::FileError> failOpening_;
  std::uint64_t nextIndex_ = 1;
  mutable std::mutex mutex_;  // openings and identities come from several threads
  std::map<std::string, int> listings_, openings_, identities_;
};

}  // namespace oskaran::testing
