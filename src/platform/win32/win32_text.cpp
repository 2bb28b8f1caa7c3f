#include "platform/win32/win32_headers.h"

#include <string>

#include "platform/narrow_text.h"

namespace oskaran::platform {

std::string NarrowEngineText(std::string_view utf8) {
  // A system whose narrow set is UTF-8 takes the text as it is.
  if (utf8.empty() || GetACP() == CP_UTF8) return std::string(utf8);
  const int length = static_cast<int>(utf8.size());
  const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (wide <= 0) return std::string(utf8.size(), '?');
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, &text[0], wide);
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), wide, nullptr, 0, "?", nullptr);
  if (size <= 0) return std::string(utf8.size(), '?');
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), wide, &out[0], size, "?", nullptr);
  return out;
}

// Names are UTF-8, as engine texts are.
std::string NarrowSystemText(std::string_view text) { return NarrowEngineText(text); }

std::string ConsoleSystemText(std::string_view text) { return NarrowEngineText(text); }

}  // namespace oskaran::platform
