// Engine texts are UTF-8, however the engine got them (the report model
// holds UTF-8; the COM provider converts the runtime's wide text). They
// are compared in that form and converted to the narrow character set of
// the run log only where they are written: Windows-1252 on POSIX
// (posix/cp1252.h), the ANSI code page on Windows. Either way a
// character that the narrow set cannot hold is written '?', with no
// best-fit replacement.
#pragma once

#include <string>
#include <string_view>

namespace oskaran::platform {

std::string NarrowEngineText(std::string_view utf8);

}  // namespace oskaran::platform
