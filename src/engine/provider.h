// Where a run's report engine comes from: the automation object that a
// ProgID names, and the files that opening a report reads. COM finds the
// installed runtime on Windows (com/com_provider.h); the POSIX build reads
// the files itself (files/file_engine.h); tests bring engines of their own.
// The run is given one and passes it down. A provider of a runtime may
// have an engine of files beside it (RuntimeOrNative), which the run uses
// when asked to or when the runtime cannot be created.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/object.h"
#include "platform/platform.h"

namespace oskaran::engine {

// What COM answers for a ProgID it does not know, and for a creation that
// failed.
inline constexpr platform::HResult kREGDB_E_CLASSSTRING = static_cast<platform::HResult>(0x800401F3u);
inline constexpr platform::HResult kE_FAIL = static_cast<platform::HResult>(0x80004005u);

class Provider {
 public:
  virtual ~Provider() = default;

  // Makes the calling thread ready to create and use the engine's objects
  // (COM on the thread, for the runtime): false when it cannot be. Each
  // start that succeeded is matched by one StopOnThread, on that thread.
  virtual bool StartOnThread() { return true; }
  virtual void StopOnThread() {}

  // Creates the object registered under progId and keeps its dispatch
  // interface in out. A failure HRESULT leaves out empty.
  virtual platform::HResult CreateDispatch(const char* progId, Handle& out) = 0;

  // The files that opening the report at reportPath reads: the run refuses
  // a run log that is one of them. The report file alone, unless the
  // engine reads more. folder: the names of the report's folder as the
  // scan listed them, when known, so that a file beside it that is not
  // there is not looked for.
  virtual std::vector<std::string> FilesRead(const std::string& reportPath,
                                             const platform::ListedNames* folder = nullptr) const {
    (void)folder;
    return {reportPath};
  }

  // How many applications may audit at once, each on a worker thread:
  // none for an engine that serves one caller (the runtime). Each is
  // created on the caller's thread by CreateWorkerDispatch, then used by
  // one worker thread at a time, and reads the reports it opens itself.
  virtual unsigned AuditWorkers() const { return 0; }
  virtual platform::HResult CreateWorkerDispatch(const char* /*progId*/, Handle& out) {
    out.Reset();
    return kE_FAIL;
  }

  // The engine that reads the report files itself beside this one, or
  // none when this is the only engine.
  virtual Provider* NativeEngine() { return nullptr; }

  // The reports opened from now on also tell where they use their
  // database (operations.h, WhereUsedOf), where the engine can: asked by
  // the run before its applications are created, when an output lists
  // uses. Unasked, nothing more is read.
  virtual void ReadWhereUsed() {}
};

// The runtime, with the engine of files beside it (the Windows build).
class RuntimeOrNative final : public Provider {
 public:
  RuntimeOrNative(Provider& runtime, Provider& native) : runtime_(runtime), native_(native) {}

  bool StartOnThread() override { return runtime_.StartOnThread(); }
  void StopOnThread() override { runtime_.StopOnThread(); }
  platform::HResult CreateDispatch(const char* progId, Handle& out) override {
    return runtime_.CreateDispatch(progId, out);
  }
  std::vector<std::string> FilesRead(const std::string& reportPath,
                                     const platform::ListedNames* folder = nullptr) const override {
    return runtime_.FilesRead(reportPath, folder);
  }
  Provider* NativeEngine() override { return &native_; }
  // The runtime does not tell.
  void ReadWhereUsed() override { native_.ReadWhereUsed(); }

 private:
  Provider& runtime_;
  Provider& native_;
};

}  // namespace oskaran::engine
