// The events of one report file's walk, kept so that the walk can run on
// another thread than the listeners: a worker walks the file into a
// FileEvents, and the run's thread later hands them to its listeners in
// the order they came.
#pragma once

#include <cstddef>
#include <vector>

#include "audit/listener.h"
#include "util/text_arena.h"

namespace oskaran::audit {

class FileEvents final : public Listener {
 public:
  // detail: what the listeners that the events go to answer to
  // WantsDetail; bounds: what they would refuse of a file (Bound). Past
  // any bound the walk is refused (std::length_error), as that listener
  // would have refused it.
  // whereUsed: what they answer to WantsWhereUsed.
  explicit FileEvents(bool detail, std::vector<FileBound> bounds = {}, bool whereUsed = false);

  // Keeps a copy of the event and of its texts.
  void On(const Event& event) override;
  bool WantsDetail() const override { return detail_; }
  bool WantsWhereUsed() const override { return whereUsed_; }

  // Hands the events to listener in order. A listener that refuses one
  // (throws a std::exception) between the file's beginning and its end has
  // the file abandoned there, as the walk does: error 4 with the reason,
  // then the file's end with the fields of the checks completed until
  // then. Any other throw goes to the caller, as from the walk.
  void Replay(Listener& listener) const;

 private:
  struct Bounded {
    FileBound bound;
    std::size_t weight = 0;
  };

  std::string_view Keep(std::string_view text) { return texts_.Store(text); }

  bool detail_;
  bool whereUsed_;
  std::vector<Bounded> bounds_;
  std::vector<Event> events_;
  util::TextArena texts_;  // the events' texts, which keep their addresses
};

}  // namespace oskaran::audit
