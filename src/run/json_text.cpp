#include "run/json_text.h"

#include "util/utf8.h"

namespace oskaran::run {

std::string_view JsonText::WellFormed(std::string_view text) {
  if (util::IsWellFormedUtf8(text)) return text;
  scratch_.clear();
  util::AppendWellFormedUtf8(text, scratch_);
  return scratch_;
}

}  // namespace oskaran::run
