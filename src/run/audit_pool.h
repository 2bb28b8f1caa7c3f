// Audits a run's report files on the run's worker threads (run.executor),
// for an engine that can serve several (engine::Provider::AuditWorkers):
// each walk takes an application of its own to walk a whole file into its
// events (audit/file_events.h), and the run's thread hands those to the
// run's listeners in the order the files were given, each file once every
// file and walk error before it is handed over. The output is the same,
// byte for byte, as a walk of every file on the run's thread.
//
// The files in flight are bounded in number and in memory: walks begin in
// the files' order, as many at once as the workers, and only where the
// memory they are expected to hold leaves room (memory_admission.h), from
// what each walk told it held (audit::FileWalked::held).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audit/listener.h"
#include "run/run_context.h"

namespace oskaran::run {

class AuditPool {
 public:
  struct Bounds {
    unsigned workers = 1;
    unsigned files = 32;                               // given and not handed over
    std::uint64_t bytes = std::uint64_t{16} << 20;     // expected to be held by the walks under way
  };

  // Creates one application of engines per worker, as many as the run's
  // executor has threads at most; started() is false when none could be
  // created or no thread started.
  AuditPool(RunContext& run, engine::Provider& engines, Bounds bounds);
  // Drops what was not handed over and waits for the walks under way,
  // unless the run was asked to stop (platform/interrupts.h): those then
  // end on their own, and the run's executor waits for them no more.
  ~AuditPool();
  AuditPool(const AuditPool&) = delete;
  AuditPool& operator=(const AuditPool&) = delete;

  bool started() const;

  // A report file, in the walk's order, and its folder in use
  // (platform::System::UseFolder), kept until the file is walked. False
  // once the run log has failed: auditing more is lost work.
  bool File(const std::string& relative, const std::string& path, const platform::ListedNames* folder = nullptr,
            std::shared_ptr<const platform::Folder> in = nullptr);
  // An error of the folder walk, in its place among the files.
  void WalkError(const audit::ProcessingError& error);
  // Hands over everything given; false when the run log failed first.
  bool Finish();

  // The bounds for the run's engine: its workers, and none when it has
  // none or the machine has one core.
  static Bounds For(const engine::Provider& engines);
  // The bounds for that many workers.
  static Bounds WithWorkers(unsigned workers);

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace oskaran::run
