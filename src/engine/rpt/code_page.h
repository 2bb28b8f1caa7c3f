// The 8-bit texts of versions 7 and 8 (a used field's clear name, every
// string of Database (TLV)) are in the document's code page, which the
// summary information's property set states. Everything else in a report
// file is UTF-8 already.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace oskaran::rpt {

// The code page property (id 1, a 16-bit integer) of the first section of
// a property set stream, or 0 when the stream states none or does not
// hold a property set that can be read: the reader then takes only ASCII
// texts.
std::uint16_t CodePageOf(std::span<const std::uint8_t> propertySet);

// text, in codePage, as UTF-8. ASCII passes in every code page; the others
// are read for code pages 874 (Thai), 1251 (Cyrillic) and 1252 (Western),
// the ones the designer's files were seen in, and 65001 (UTF-8, checked).
// A byte that the code page does not define, or any byte past ASCII in a
// code page not read, throws engine::Error (kUnsupportedFormat).
std::string EightBitToUtf8(std::string_view text, std::uint16_t codePage);

}  // namespace oskaran::rpt
