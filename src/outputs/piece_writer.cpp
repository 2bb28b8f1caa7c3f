#include "outputs/piece_writer.h"

#include <exception>
#include <utility>

namespace oskaran::outputs {

namespace {

// A piece that cannot be built (memory) fails the output, not the run.
util::InOrder<std::optional<std::string>>::Options PieceOptions() {
  util::InOrder<std::optional<std::string>>::Options options;
  // Pieces need nothing of a worker's: the run's thread builds those not
  // begun while it waits for them.
  options.callerRuns = true;
  return options;
}

}  // namespace

PieceWriter::PieceWriter(std::ostream& out, util::Executor& executor)
    : out_(out), pieces_(executor, PieceOptions()) {}

void PieceWriter::Post(Piece piece) {
  pieces_.Push([piece = std::move(piece)](unsigned) -> Built {
    try {
      return piece();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  });
  while (pieces_.OldestDone()) Write(pieces_.Pop());
}

bool PieceWriter::Drain() {
  while (pieces_.size() != 0) Write(pieces_.Pop());
  out_.flush();
  return !failed_ && static_cast<bool>(out_);
}

void PieceWriter::Write(Built built) {
  if (!built) {
    failed_ = true;
    return;
  }
  out_ << *built;
  // On to the file at once: the output is not kept whole in memory.
  out_.flush();
}

}  // namespace oskaran::outputs
