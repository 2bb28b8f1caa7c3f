// Writes the pieces of a machine-readable output to the stream in the
// order they are handed over, each built when its turn comes. With a
// thread of its own, the pieces are built and written there: the run's
// thread hands a piece over and goes on, waiting only when the pieces not
// yet built are many. Without one (a run on its own thread alone, or a
// thread that could not start), each is built as it is handed over. The
// texts go to the stream through one buffer of bounded size, and the
// pieces waiting are bounded too: the output is never kept whole in
// memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "outputs/json_text.h"

namespace oskaran::outputs {

class PieceWriter {
 public:
  // Appends the piece's text to out. json: room to build it in, empty,
  // kept from one piece to the next.
  using Piece = std::function<void(JsonText& json, std::string& out)>;

  // ownThread: build and write on a thread of the writer's own.
  PieceWriter(std::ostream& out, bool ownThread);
  // Drops the pieces not yet built, if Drain was not called.
  ~PieceWriter();
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  void Post(Piece piece);
  // A piece whose text is known already.
  void PostText(std::string text);
  // Builds and writes every piece handed over; whether each could be
  // built and the stream took them all, once flushed. Once.
  bool Drain();

 private:
  void Build(const Piece& piece);
  void WriteOut();
  void BuildAll();  // the thread's own

  std::ostream& out_;
  JsonText json_{std::size_t{64} << 10};
  std::string buffer_;  // built, not yet written
  bool failed_ = false;  // a piece could not be built

  std::mutex mutex_;
  std::condition_variable pieceCame_;  // to the builder
  std::condition_variable roomMade_;   // to the caller of Post
  std::deque<Piece> waiting_;
  bool builderWaits_ = false;
  bool posterWaits_ = false;
  bool ending_ = false;    // no more pieces come
  bool dropping_ = false;  // the pieces waiting are not wanted
  std::thread thread_;
};

}  // namespace oskaran::outputs
