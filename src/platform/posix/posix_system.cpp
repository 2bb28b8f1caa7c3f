// The host system on POSIX: folders held open, and what is asked of a path
// in a folder in use reached from it by name.
#include <utility>

#include "platform/system.h"

namespace oskaran::platform {

// A folder in use: held open under its path for as long as it lives.
class HostSystem::InUse final : public Held {
 public:
  InUse(std::shared_ptr<InUseByPath> byPath, std::string path) : byPath_(std::move(byPath)), path_(std::move(path)) {}
  ~InUse() override {
    std::lock_guard lock(byPath_->mutex);
    const auto it = byPath_->folders.find(path_);
    // A folder used again under the same path has its own entry.
    if (it != byPath_->folders.end() && it->second.expired()) byPath_->folders.erase(it);
  }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;

 private:
  const std::shared_ptr<InUseByPath> byPath_;
  const std::string path_;
};

std::shared_ptr<const Folder> HostSystem::UseFolder(const Folder* parent, const std::string& name,
                                                    const std::string& path) {
  FolderListing unused;
  HeldFolderPtr folder =
      HoldFolder(parent ? static_cast<const Held*>(parent)->folder.get() : nullptr, name, path, unused);
  if (!folder) return nullptr;
  auto used = std::make_shared<InUse>(inUse_, path);
  used->folder = std::move(folder);
  std::lock_guard lock(inUse_->mutex);
  inUse_->folders[path] = used;
  return used;
}

std::shared_ptr<const HostSystem::InUse> HostSystem::FolderOf(const std::string& path, std::string_view& name) {
  const std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return nullptr;
  std::shared_ptr<const InUse> folder;
  {
    std::lock_guard lock(inUse_->mutex);
    if (inUse_->folders.empty()) return nullptr;
    const auto it = inUse_->folders.find(path.substr(0, cut));
    if (it == inUse_->folders.end()) return nullptr;
    folder = it->second.lock();
  }
  name = std::string_view(path).substr(cut + 1);
  // A path that ends in a separator names the folder itself.
  return name.empty() ? nullptr : folder;
}

bool HostSystem::SizeOf(const std::string& path, std::uint64_t& size) {
  std::string_view name;
  if (const auto folder = FolderOf(path, name)) return SizeIn(*folder->folder, std::string(name), size);
  return System::SizeOf(path, size);
}

std::unique_ptr<ByteSource> HostSystem::OpenForReading(const std::string& path, FileError& error) {
  std::string_view name;
  if (const auto folder = FolderOf(path, name)) return OpenIn(*folder->folder, std::string(name), error);
  return System::OpenForReading(path, error);
}

bool HostSystem::IdentityOf(const std::string& path, FileId& id) {
  std::string_view name;
  if (const auto folder = FolderOf(path, name)) return platform::IdentityIn(*folder->folder, std::string(name), id);
  return System::IdentityOf(path, id);
}

bool HostSystem::IndexOf(const std::string& path, std::uint64_t& index) {
  FileId id;
  if (!IdentityOf(path, id)) return false;
  index = id.index;
  return true;
}

}  // namespace oskaran::platform
