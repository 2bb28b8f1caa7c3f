// The writing side's conversions on any bytes: the narrow form of an
// engine text, and Visible, whose output holds no control character and
// reads back to exactly its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/narrow_text.h"
#include "outputs/run_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string narrow = oskaran::platform::NarrowEngineText(text);
  if (narrow.size() > text.size()) std::abort();
  const std::string shown = oskaran::outputs::Visible(text);
  std::string back;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    if (c < 0x20 || c == 0x7F) std::abort();
    if (c != '^') {
      back.push_back(shown[i]);
      continue;
    }
    if (++i == shown.size()) std::abort();
    back.push_back(shown[i] == '^' ? '^' : shown[i] == '~' ? '\x1E' : static_cast<char>(shown[i] ^ 0x40));
  }
  if (back != text) std::abort();
  return 0;
}
