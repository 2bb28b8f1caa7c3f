#include "outputs/output_thread.h"

#include <algorithm>
#include <system_error>

namespace oskaran::outputs {

namespace {

// A piece that cannot be built (memory) fails the output, not the run.
bool Build(const OutputThread::Piece& piece, std::string& text) {
  try {
    text = piece();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

unsigned OutputThread::DefaultBuilders() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 3u);
}

OutputThread::OutputThread(std::ostream& out, unsigned builders) : out_(out) {
  try {
    for (unsigned i = 0; i < std::max(builders, 1u); ++i) threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Fewer threads, or none: pieces are then built as they are handed over.
  }
}

OutputThread::~OutputThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  idle_changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void OutputThread::Post(Piece piece) {
  if (threads_.empty()) {
    std::string text;
    if (Build(piece, text))
      out_ << text;
    else
      failed_ = true;
    return;
  }
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(piece));
    // Waking a builder costs the run's thread a system call, and most
    // pieces take less to build: one is woken for a few pieces at once.
    // None is woken while all are busy, since each looks for more before
    // it waits; Drain wakes them for the last.
    wake = idle_ > 0 && pending_.size() >= kPiecesPerWake;
  }
  if (wake) idle_changed_.notify_one();
}

bool OutputThread::Drain() {
  std::unique_lock lock(mutex_);
  draining_ = true;
  if (!pending_.empty()) idle_changed_.notify_all();
  written_changed_.wait(lock, [this] { return pending_.empty() && built_.empty() && !writing_; });
  draining_ = false;
  out_.flush();
  return !failed_ && static_cast<bool>(out_);
}

void OutputThread::Work() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    idle_changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    --idle_;
    if (pending_.empty()) return;
    Piece piece = std::move(pending_.front());
    pending_.pop_front();
    const std::uint64_t number = taken_++;
    built_.emplace_back();
    lock.unlock();
    std::string text;
    const bool built = Build(piece, text);
    piece = nullptr;  // what it held is freed outside the lock
    lock.lock();
    Built& slot = built_[number - written_];
    slot.text = std::move(text);
    slot.failed = !built;
    slot.ready = true;
    if (writing_) continue;  // the writer takes it in turn
    // The oldest pieces that are ready are written in order by one builder
    // at a time, outside the lock, so that handing over never waits on the
    // stream.
    writing_ = true;
    while (!built_.empty() && built_.front().ready) {
      std::vector<std::string> texts;
      while (!built_.empty() && built_.front().ready) {
        if (built_.front().failed)
          failed_ = true;
        else
          texts.push_back(std::move(built_.front().text));
        built_.pop_front();
        ++written_;
      }
      lock.unlock();
      for (const std::string& t : texts) out_ << t;
      // On to the file at once: the output is not kept whole in memory.
      if (!texts.empty()) out_.flush();
      texts.clear();
      lock.lock();
    }
    writing_ = false;
    if (draining_) written_changed_.notify_all();
  }
}

}  // namespace oskaran::outputs
