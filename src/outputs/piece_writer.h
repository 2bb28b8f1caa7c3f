// Builds the pieces of a machine-readable output on the run's worker
// threads (util/ordered_executor.h) and writes them to the stream in the
// order they were handed over, so that the run's own thread only gathers
// what they hold. Pieces built are written as the next one is handed over,
// and all of them by Drain; where the run has no worker thread, each piece
// is built and written when handed over.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "util/ordered_executor.h"

namespace oskaran::outputs {

class PieceWriter {
 public:
  using Piece = std::function<std::string()>;

  PieceWriter(std::ostream& out, util::Executor& executor);
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  void Post(Piece piece);
  // Returns once every piece handed over is written; whether the stream
  // took them all.
  bool Drain();

 private:
  // A piece that could not be built (memory): none.
  using Built = std::optional<std::string>;

  void Write(Built built);

  std::ostream& out_;
  bool failed_ = false;  // a piece could not be built
  util::InOrder<Built> pieces_;
};

}  // namespace oskaran::outputs
