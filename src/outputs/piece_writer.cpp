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
  changed_.notify_all();
  thread_.join();
}

void PieceWriter::Post(Piece piece) {
  if (!thread_.joinable()) {
    Build(piece);
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < kMostWaiting; });
    waiting_.push_back(std::move(piece));
  }
  changed_.notify_all();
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
    changed_.wait(lock, [this] { return !waiting_.empty() || ending_; });
    if (dropping_) return;
    if (waiting_.empty()) return;  // ending, every piece built
    Piece piece = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    changed_.notify_all();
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
    changed_.notify_all();
    thread_.join();
  }
  WriteOut();
  return !failed_ && static_cast<bool>(out_);
}

}  // namespace oskaran::outputs
