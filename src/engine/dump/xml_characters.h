// The check of a report dump's characters before it is parsed, one pass
// over every byte, 16 at a time where the machine allows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace oskaran::dump {

// Gives the reason text holds a character that XML does not allow, written
// or referred to, or nothing. Such a document is not well-formed; read on,
// a reference to NUL would end its text there and drop what follows. A NUL
// byte anywhere is told before any other fault. References are sought
// where the parser decodes them, in character data and attribute values:
// comments, CDATA sections and processing instructions are passed over.
std::optional<std::string> CheckCharacters(std::string_view text);

}  // namespace oskaran::dump
