/*
 * Narrows engine and system text from UTF-8 to code page 1252, but leaves console text as given.
 */
#include "platform/cp1252.h"
#include "platform/narrow_text.h"

namespace oskaran::platform {

std::string NarrowEngineText(std::string_view utf8) { return Utf8ToCp1252(utf8); }

std::string NarrowSystemText(std::string_view text) { return Utf8ToCp1252(text); }

// Copied byte for byte, so non-ASCII text can differ from NarrowSystemText's result.
std::string ConsoleSystemText(std::string_view text) { return std::string(text); }

}  // namespace oskaran::platform
