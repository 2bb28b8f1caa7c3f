// Engine texts are UTF-8, however the engine got them (the report model
// holds UTF-8; the COM provider converts the runtime's wide text). They
// are compared in that form and converted to the narrow character set of
// the run log only where they are written: Windows-1252 on POSIX
// (cp1252.h), the ANSI code page on Windows. Either way a
// character that the narrow set cannot hold is written '?', with no
// best-fit replacement.
#pragma once

#include <string>
#include <string_view>

namespace oskaran::platform {

std::string NarrowEngineText(std::string_view utf8);

// A text the system gave (a file or folder name, an argument), UTF-8 on
// both builds, in the run log's character set: converted as engine texts
// are.
std::string NarrowSystemText(std::string_view text);

// The same text as the console shows it: as it is on POSIX; on Windows in
// the ANSI code page, as the console has always had names there.
std::string ConsoleSystemText(std::string_view text);

}  // namespace oskaran::platform
