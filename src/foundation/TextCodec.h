// Text as it comes from files other software wrote: UTF-8, or Windows-1252
// where older loggers and editors wrote bytes that are no UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace kvq {

// The character Windows-1252 gives byte `b`; 0 for the five bytes it leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
char32_t Windows1252Char(unsigned char b);

// The code point of the well-formed UTF-8 sequence at text[i] and its length
// in `length`; length 0 where the bytes there are no UTF-8 (no overlong
// forms, no surrogates, nothing past U+10FFFF).
char32_t DecodeUtf8(std::string_view text, std::size_t i, std::size_t& length);

// Appends code point `c` as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// True when `bytes` is well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

// `bytes` read as Windows-1252, as UTF-8. The five bytes it leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of
// the same number, so that two texts that differ still differ.
std::string Windows1252ToUtf8(std::string_view bytes);

// UTF-8 as it is; anything else read as Windows-1252.
std::string TextAsUtf8(std::string_view bytes);

// Upper case of UTF-8 text, letter by letter over all of Unicode ("Zürich-
// Süd" gives "ZÜRICH-SÜD"); a letter without a single upper-case letter
// ("ß") stays. Text that is no UTF-8 has only its ASCII letters raised.
std::string UpperCaseText(std::string_view text);

}  // namespace kvq
