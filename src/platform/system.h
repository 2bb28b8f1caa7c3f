// The operating system as a run sees it: the wait, the clock, the folders
// and files the run reads (listed and opened here, for the scan and for
// every reader alike), the identities of paths and the signals that ask
// the run to stop, each a virtual call over the real one (platform.h,
// interrupts.h), so that a test can hand a run a system of its own: a
// tree held in memory, a folder that cannot be listed, a file that cannot
// be opened, waits that return at once, an interruption. The run is given
// one and passes it down; nothing keeps it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "platform/interrupts.h"
#include "platform/platform.h"
#include "platform/standard_streams.h"

namespace oskaran::platform {

// A folder that a system holds open while the scan goes through what is
// below it.
class Folder {
 public:
  virtual ~Folder() = default;
};

// A folder's listing and, where the system holds folders open, the folder.
struct ListedIn {
  FolderListing listing;
  std::unique_ptr<Folder> held;  // null: what is below it is reached by path
};

class System {
 public:
  System() = default;
  // closed: the standard streams that the program found closed.
  explicit System(ClosedStreams closed) : closed_(closed) {}
  virtual ~System() = default;

  // Which standard streams were closed when the program started (and are
  // now the null device).
  virtual ClosedStreams ClosedAtStart() { return closed_; }

  virtual void SleepMilliseconds(std::uint32_t milliseconds) { platform::SleepMilliseconds(milliseconds); }
  virtual SystemTime UtcNow() { return platform::UtcNow(); }

  // The entries of the folder at path (ListFolder).
  virtual FolderListing ListFolder(const std::string& path) { return platform::ListFolder(path); }
  // The folder name in parent, at path, listed; parent null, or a system
  // that reaches everything by path (the default, and so every test
  // system that lists by path), goes by path.
  virtual ListedIn ListFolderIn(const Folder* parent, const std::string& name, const std::string& path) {
    (void)parent;
    (void)name;
    return {ListFolder(path), nullptr};
  }
  // The identity of the entry name of parent, at path, as IdentityOf.
  virtual bool IdentityIn(const Folder* parent, const std::string& name, const std::string& path, FileId& id) {
    (void)parent;
    (void)name;
    return IdentityOf(path, id);
  }
  // The folder name in parent (or at path, parent null) kept open, where
  // the system holds folders, for as long as the handle lives: the files
  // opened and the identities and sizes asked of paths in it (path, then a
  // separator, then a name) are reached from it by name rather than along
  // the whole path again. Null where everything is reached by path (the
  // default) or when it cannot be opened, which changes nothing but the
  // cost. Called from the run's thread; the handle may be let go of on any.
  virtual std::shared_ptr<const Folder> UseFolder(const Folder* parent, const std::string& name,
                                                  const std::string& path) {
    (void)parent;
    (void)name;
    (void)path;
    return nullptr;
  }
  // The size of the file at path; false when it has none. Called from
  // several threads at once.
  virtual bool SizeOf(const std::string& path, std::uint64_t& size) {
    std::error_code error;
    // Names are UTF-8 on both systems.
    const std::u8string_view name(reinterpret_cast<const char8_t*>(path.data()), path.size());
    size = std::filesystem::file_size(std::filesystem::path(name), error);
    return !error;
  }
  // The file at path, or null with why in error (OpenForReading). Called
  // from several threads at once.
  virtual std::unique_ptr<ByteSource> OpenForReading(const std::string& path, FileError& error) {
    return platform::OpenForReading(path, error);
  }
  // Called from several threads at once.
  virtual bool IdentityOf(const std::string& path, FileId& id) { return platform::IdentityOf(path, id); }
  // Called from several threads at once.
  virtual bool IndexOf(const std::string& path, std::uint64_t& index) { return platform::IndexOf(path, index); }
  // The signal that asked the run to stop, or 0.
  virtual int Interruption() { return platform::Interruption(); }

 private:
  ClosedStreams closed_;
};

// The system the tool runs on. On POSIX it holds the folders it lists
// open, so that a deep tree costs no more per folder than a flat one.
class HostSystem : public System {
 public:
  using System::System;

#if !defined(_WIN32)
 public:
  ListedIn ListFolderIn(const Folder* parent, const std::string& name, const std::string& path) override {
    auto held = std::make_unique<Held>();
    ListedIn listed;
    held->folder = HoldFolder(parent ? static_cast<const Held*>(parent)->folder.get() : nullptr, name, path,
                              listed.listing);
    if (!held->folder) return listed;
    listed.listing = ListHeldFolder(*held->folder);
    listed.held = std::move(held);
    return listed;
  }
  bool IdentityIn(const Folder* parent, const std::string& name, const std::string& path, FileId& id) override {
    if (!parent) return IdentityOf(path, id);
    return platform::IdentityIn(*static_cast<const Held*>(parent)->folder, name, id);
  }
  std::shared_ptr<const Folder> UseFolder(const Folder* parent, const std::string& name,
                                          const std::string& path) override;
  bool SizeOf(const std::string& path, std::uint64_t& size) override;
  std::unique_ptr<ByteSource> OpenForReading(const std::string& path, FileError& error) override;
  bool IdentityOf(const std::string& path, FileId& id) override;
  bool IndexOf(const std::string& path, std::uint64_t& index) override;

 private:
  struct Held : Folder {
    HeldFolderPtr folder;
  };
  class InUse;
  // The folders in use, by path; each entry leaves with its folder, which
  // may outlive the system.
  struct InUseByPath {
    std::mutex mutex;
    std::unordered_map<std::string, std::weak_ptr<const InUse>> folders;
  };
  // The folder that path is in, when it is in use, and path's name in it.
  std::shared_ptr<const InUse> FolderOf(const std::string& path, std::string_view& name);

  std::shared_ptr<InUseByPath> inUse_ = std::make_shared<InUseByPath>();
#endif
};

// A file opened through a system, or why it could not be: what a reader is
// handed when its caller has opened the file already.
struct OpenedFile {
  std::unique_ptr<ByteSource> source;  // null when not opened
  FileError error;
};
inline OpenedFile OpenFile(System& system, const std::string& path) {
  OpenedFile file;
  file.source = system.OpenForReading(path, file.error);
  return file;
}

// Throws Interrupted once the run is asked to stop.
inline void StopIfInterrupted(System& system) {
  if (const int signal = system.Interruption(); signal != 0) throw Interrupted{signal};
}

}  // namespace oskaran::platform
