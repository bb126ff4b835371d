/*
 * Turns bytes written by other software into UTF-8 and raises UTF-8 text to upper case. DecodeUtf8
 * is the one check of well-formed UTF-8: IsUtf8 walks the text with it, and UpperCaseText uses it
 * to step through characters. TextAsUtf8 passes valid UTF-8 through unchanged; otherwise each byte
 * goes through Windows1252Char and AppendUtf8. Non-ASCII upper-casing uses one UTF-8 locale that
 * the whole process shares, created on first use; without one, only ASCII letters change.
 */
#include "foundation/TextCodec.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace kvq {

namespace {

// Windows-1252's characters at 0x80..0x9F (0: not defined there).
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Built once, under C++'s rule that a function-local static is initialised once; never freed. It
// may be null when neither locale is installed, and UpperCaseText then raises ASCII letters only.
locale_t Utf8Locale() {
  // C.UTF-8 carries Unicode's case mappings whatever the user's locale
  static const locale_t locale = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

}  // namespace

// Bytes outside 0x80..0x9F map to the code point of the same number (0xE9 gives U+00E9); bytes
// inside index the table at b - 0x80.
char32_t Windows1252Char(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b; }

// No check is made: `c` must be at most U+10FFFF and not a surrogate. U+00E9 gives 0xC0|3 = 0xC3,
// then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// `i` must be below s.size(). `length` is zeroed first, so every early return reports "no UTF-8".
char32_t DecodeUtf8(std::string_view s, std::size_t i, std::size_t& length) {
  length = 0;
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(i);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  // 0x80..0xBF are continuation bytes, 0xC0 and 0xC1 could only start overlong two-byte forms, and
  // leads above 0xF4 go past U+10FFFF.
  if (lead < 0xC2 || lead > 0xF4) return 0;
  const std::size_t n = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text fails here instead of reading past it.
  if (i + n > s.size()) return 0;
  char32_t c = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  // overlong forms, surrogates, past U+10FFFF
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  length = n;
  return c;
}

// An empty text counts as UTF-8. The comma expression decodes first, then tests the length, which
// is 0 on failure.
bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0, n = 0; i < bytes.size(); i += n)
    if (DecodeUtf8(bytes, i, n), n == 0) return false;
  return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // the undefined five keep their number, so that texts that differ still do
    const char32_t c = Windows1252Char(b);
    // Byte 0x81 has no character, so it stays U+0081 and is written as 0xC2 0x81.
    AppendUtf8(out, c != 0 ? c : b);
  }
  return out;
}

std::string TextAsUtf8(std::string_view bytes) {
  return IsUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
}

std::string UpperCaseText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool ascii = true;
  for (const char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  const locale_t locale = ascii ? static_cast<locale_t>(0) : Utf8Locale();
  // Non-ASCII text with no locale, or that is not UTF-8, gets ASCII-only raising, so its bytes are
  // never decoded.
  if (ascii || !locale || !IsUtf8(text)) {
    for (const char ch : text) out += ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    return out;
  }
  // The text was checked as UTF-8, so `n` is never 0 and the loop always advances.
  for (std::size_t i = 0, n = 0; i < text.size(); i += n) {
    const char32_t c = DecodeUtf8(text, i, n);
    const wint_t upper = ::towupper_l(static_cast<wint_t>(c), locale);
    // A result of 0 or above U+10FFFF cannot be encoded, so the original character is kept.
    AppendUtf8(out, upper > 0 && upper <= 0x10FFFF ? static_cast<char32_t>(upper) : c);
  }
  return out;
}

}  // namespace kvq
