#include "outputs/piece_writer.h"

#include <exception>
#include <system_error>
#include <utility>

namespace oskaran::outputs {

namespace {

// The buffer goes to the stream once it holds this much: large writes,
// few flushes.
constexpr std::size_t kWriteAt = std::size_t{256} << 10;
// Pieces handed over and not yet built, at most: a piece holds its
// file's detail.
constexpr std::size_t kMostWaiting = 16;

}  // namespace

PieceWriter::PieceWriter(std::ostream& out, bool ownThread) : out_(out) {
  if (!ownThread) return;
  try {
    thread_ = std::thread([this] { BuildAll(); });
  } catch (const std::system_error&) {
    // Built on the caller's thread instead.
  }
}

PieceWriter::~PieceWriter() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    dropping_ = true;
  }
  pieceCame_.notify_one();
  thread_.join();
}

void PieceWriter::Post(Piece piece) {
  if (!thread_.joinable()) {
    Build(piece);
    return;
  }
  bool wake = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (waiting_.size() >= kMostWaiting) {
      posterWaits_ = true;
      roomMade_.wait(lock);
    }
    posterWaits_ = false;
    waiting_.push_back(std::move(piece));
    wake = builderWaits_;
  }
  // Woken only when it waits: most pieces find the builder busy.
  if (wake) pieceCame_.notify_one();
}

void PieceWriter::PostText(std::string text) {
  Post([text = std::move(text)](JsonText&, std::string& out) { out.append(text); });
}

void PieceWriter::Build(const Piece& piece) {
  // A piece that cannot be built (memory) fails the output, not the run.
  try {
    json_.Clear();
    piece(json_, buffer_);
  } catch (const std::exception&) {
    failed_ = true;
  }
  if (buffer_.size() >= kWriteAt) WriteOut();
}

void PieceWriter::WriteOut() {
  // On to the file: the output is not kept whole in memory.
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  out_.flush();
  buffer_.clear();
}

void PieceWriter::BuildAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (waiting_.empty() && !ending_) {
      builderWaits_ = true;
      pieceCame_.wait(lock);
    }
    builderWaits_ = false;
    if (dropping_) return;
    if (waiting_.empty()) return;  // ending, every piece built
    Piece piece = std::move(waiting_.front());
    waiting_.pop_front();
    const bool wake = posterWaits_;
    lock.unlock();
    if (wake) roomMade_.notify_one();
    Build(piece);
    piece = nullptr;  // its detail freed before the next is waited for
    lock.lock();
  }
}

bool PieceWriter::Drain() {
  if (thread_.joinable()) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    pieceCame_.notify_one();
    thread_.join();
  }
  WriteOut();
  return !failed_ && static_cast<bool>(out_);
}

}  // namespace oskaran::outputs
