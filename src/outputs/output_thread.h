// Builds the pieces of a machine-readable output on threads of their own
// and writes them to the stream in the order they were handed over, each
// once built and every piece before it is written, so that the run's own
// thread only gathers what they hold. Where no thread can start, each
// piece is built and written when handed over.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace oskaran::outputs {

class OutputThread {
 public:
  using Piece = std::function<std::string()>;

  // builders: the threads that build pieces (at least one).
  explicit OutputThread(std::ostream& out, unsigned builders = DefaultBuilders());
  // Writes what is left.
  ~OutputThread();
  OutputThread(const OutputThread&) = delete;
  OutputThread& operator=(const OutputThread&) = delete;

  void Post(Piece piece);
  // Returns once every piece handed over is written; whether the stream
  // took them all.
  bool Drain();

  // Up to three, leaving a core to the run.
  static unsigned DefaultBuilders();

 private:
  void Work();

  static constexpr std::size_t kPiecesPerWake = 4;

  struct Built {
    std::string text;
    bool ready = false;
    bool failed = false;
  };

  std::ostream& out_;
  std::mutex mutex_;
  std::condition_variable idle_changed_;     // a piece to build, or stopping
  std::condition_variable written_changed_;  // pieces written, while draining
  std::deque<Piece> pending_;   // not begun, in order
  std::deque<Built> built_;     // begun and not written, in order
  std::uint64_t taken_ = 0;     // pieces begun
  std::uint64_t written_ = 0;   // pieces written (built_ holds those in between)
  bool failed_ = false;         // a piece could not be built
  bool stopping_ = false;
  bool draining_ = false;
  bool writing_ = false;        // a builder is writing to the stream
  unsigned idle_ = 0;           // builders waiting for a piece
  std::vector<std::thread> threads_;
};

}  // namespace oskaran::outputs
