/*
 * Answers folder listings, file openings and identity lookups from a map of nodes keyed by full
 * path. The setup methods fill that map and the planned failures without taking the mutex, so
 * setup has to be over before several threads ask. The queries leave the nodes alone and lock just
 * for their counters. Listing and opening resolve links through Find, while an identity lookup
 * reads the node at the path itself.
 */
#include "memory_system.h"

#include <cerrno>
#include <cstring>
#include <span>

namespace oskaran::testing {

namespace {

// No device of the machine has this number.
constexpr std::uint64_t kMemoryVolume = 0x4D454D4F5259ull;

std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The root is the empty path and has to exist first: Add climbs from parent to parent until it
// meets a known node, and Parent("reports") is "".
MemorySystem::MemorySystem() { nodes_[""].folder = true; }

MemorySystem::Node& MemorySystem::Add(const std::string& path, bool folder) {
  // A known path comes back unchanged, its folder flag included, so adding it twice puts no second
  // name in its parent's entries.
  if (const auto it = nodes_.find(path); it != nodes_.end()) return it->second;
  const std::string parent = Parent(path);
  // Missing parents are made first and so get the lower indexes: in a new system, adding "a/X.rpt"
  // gives "a" index 1 and the file index 2.
  Add(parent, true).entries.push_back(NameOf(path));
  Node& node = nodes_[path];
  node.folder = folder;
  node.id = {kMemoryVolume, nextIndex_++};
  return node;
}

void MemorySystem::AddFile(const std::string& path, std::string bytes) { Add(path, false).bytes = std::move(bytes); }

void MemorySystem::AddFolder(const std::string& path) { Add(path, true); }

void MemorySystem::AddFolderLink(const std::string& path, const std::string& target) {
  Node& link = Add(path, true);
  link.target = target;
  // The identity is copied now, so a later SetIdentity on the target does not reach the link. at()
  // throws if the target has not been added yet.
  link.id = nodes_.at(target).id;
}

void MemorySystem::SetIdentity(const std::string& path, platform::FileId id) { nodes_.at(path).id = id; }

void MemorySystem::FailListing(const std::string& path, platform::ListingEnd why) { failListing_[path] = why; }

void MemorySystem::EndListing(const std::string& path, platform::ListingEnd why) { endListing_[path] = why; }

void MemorySystem::FailOpening(const std::string& path, platform::FileError why) {
  failOpening_[path] = std::move(why);
}

int MemorySystem::Listings(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = listings_.find(path);
  return it == listings_.end() ? 0 : it->second;
}

int MemorySystem::Openings(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = openings_.find(path);
  return it == openings_.end() ? 0 : it->second;
}

const MemorySystem::Node* MemorySystem::Find(const std::string& path) const {
  const auto it = nodes_.find(path);
  if (it == nodes_.end()) return nullptr;
  // Only a link that ends the path is followed; a path going on below a link is looked up as
  // written.
  return it->second.target ? Find(*it->second.target) : &it->second;
}

platform::FolderListing MemorySystem::ListFolder(const std::string& path) {
  {
    // Counted before the outcome is known, so failed listings count too.
    std::lock_guard lock(mutex_);
    ++listings_[path];
  }
  platform::FolderListing listing;
  const Node* node = Find(path);
  // A planned failure wins over the real state of the folder. Without one, a missing path and a
  // plain file both give kNotFound.
  if (const auto it = failListing_.find(path); it != failListing_.end() || !node || !node->folder) {
    listing.begun = false;
    listing.end = it != failListing_.end() ? it->second : platform::ListingEnd::kNotFound;
    return listing;
  }
  for (const std::string& name : node->entries) {
    // Names at the root get no leading slash, because the keys have none.
    const Node* entry = Find(path.empty() ? name : path + "/" + name);
    listing.entries.push_back({name, entry && entry->folder});
  }
  if (const auto it = endListing_.find(path); it != endListing_.end()) listing.end = it->second;
  return listing;
}

std::unique_ptr<platform::ByteSource> MemorySystem::OpenForReading(const std::string& path,
                                                                   platform::FileError& error) {
  {
    std::lock_guard lock(mutex_);
    ++openings_[path];
  }
  if (const auto it = failOpening_.find(path); it != failOpening_.end()) {
    error = it->second;
    return nullptr;
  }
  const Node* node = Find(path);
  if (!node) {
    error = {platform::PathFailure::kNotFound, std::strerror(ENOENT)};
    return nullptr;
  }
  if (node->folder) {
    error = {platform::PathFailure::kNotAFile, "not a regular file"};
    return nullptr;
  }
  return std::make_unique<platform::MemorySource>(
      std::span(reinterpret_cast<const std::uint8_t*>(node->bytes.data()), node->bytes.size()));
}

int MemorySystem::Identities(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = identities_.find(path);
  return it == identities_.end() ? 0 : it->second;
}

bool MemorySystem::IndexOf(const std::string& path, std::uint64_t& index) {
  platform::FileId id;
  if (!IdentityOf(path, id)) return false;  // counted there
  index = id.index;
  return true;
}

bool MemorySystem::IdentityOf(const std::string& path, platform::FileId& id) {
  {
    std::lock_guard lock(mutex_);
    ++identities_[path];
  }
  // Not through Find: a link answers with the identity it holds itself, which AddFolderLink copied
  // from its target.
  const auto it = nodes_.find(path);
  if (it == nodes_.end()) return false;
  id = it->second.id;
  return true;
}

}  // namespace oskaran::testing
