// UTF-8 to Windows-1252, the narrow character set of the Windows build:
// how the POSIX build writes engine texts to the run log.
//
// - U+0000 to U+007F and U+00A0 to U+00FF keep their value as one byte.
// - The 27 characters that Windows-1252 places at 0x80 to 0x9F (the euro
//   sign, the curly quotes, the dashes, Š, Œ, Ÿ, ...) take those bytes.
// - U+0081, U+008D, U+008F, U+0090 and U+009D take the byte of the same
//   value, as the Windows table for code page 1252 does.
// - Every other character becomes one '?', whatever the length of its UTF-8
//   form: there is no best-fit replacement ('Ł' is '?', not 'L').
// - Bytes that are not well-formed UTF-8 (a stray continuation byte, a cut
//   sequence, an overlong form, an encoded surrogate, a value above
//   U+10FFFF) become one '?' per maximal ill-formed part, the way the
//   Unicode standard recommends substituting them.
#pragma once

#include <string>
#include <string_view>

namespace oskaran::platform {

std::string Utf8ToCp1252(std::string_view utf8);

// Windows-1252 to UTF-8, every byte to the character that the same table
// gives it (0x81, 0x8D, 0x8F, 0x90 and 0x9D to the C1 controls), so that
// Utf8ToCp1252 gives the bytes back.
std::string Cp1252ToUtf8(std::string_view text);

}  // namespace oskaran::platform
