// Writes the pieces of a machine-readable output to the stream in the
// order they are handed over, each built as it is handed over, on the
// run's thread: that thread mostly waits for the workers' walks, and
// building the pieces on the workers instead took from the walks.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace oskaran::outputs {

class PieceWriter {
 public:
  using Piece = std::function<std::string()>;

  explicit PieceWriter(std::ostream& out) : out_(out) {}

  void Post(const Piece& piece);
  // Whether the stream took every piece, once flushed.
  bool Drain();

 private:
  std::ostream& out_;
  bool failed_ = false;  // a piece could not be built
};

}  // namespace oskaran::outputs
