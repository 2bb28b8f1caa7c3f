#include "outputs/piece_writer.h"

#include <exception>

namespace oskaran::outputs {

void PieceWriter::Post(const Piece& piece) {
  // A piece that cannot be built (memory) fails the output, not the run.
  try {
    out_ << piece();
  } catch (const std::exception&) {
    failed_ = true;
    return;
  }
  // On to the file at once: the output is not kept whole in memory.
  out_.flush();
}

bool PieceWriter::Drain() {
  out_.flush();
  return !failed_ && static_cast<bool>(out_);
}

}  // namespace oskaran::outputs
