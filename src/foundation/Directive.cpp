/*
 * Formats a list of arguments into text through a small directive language ("%", optional "0",
 * width, "." precision, a letter), and scans text back into typed targets through the same
 * language. It also holds helpers for comma-separated field lists, strict real-number parsing, CSV
 * quoting and ASCII case-insensitive comparison. FormatAppendList walks the format, copying
 * literal runs and turning each directive's next FormatArg into text. Scanner::Run walks the
 * format and the text together, consuming characters and storing through TargetList into the
 * ScanArg pointers. Both read the one set of date and time separators held by Reg(), so D, T and J
 * follow whatever SetRegionalSeparators last set. Upper-case letters mark comma-separated fields:
 * the formatter writes a comma before them, and the scanner skips past the next comma after them.
 */
#include "foundation/Directive.h"

#include "foundation/TextCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/TimeBase.h"

namespace kvq {

namespace {

// Caps width and precision while their digits are read, so a long digit run in a format cannot
// overflow int.
constexpr int kMaxWidth = 65535;

// Only ASCII a–z are changed; every other byte, including those above 0x7F, passes through, so
// every comparison built on Upper ignores ASCII case only.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// NUL counts as a line end because At() returns '\0' at the field limit and at the end of the
// text, which stops every loop that runs to a line end.
bool IsLineEnd(char c) { return c == '\0' || c == '\n' || c == '\r'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The regional date and time separators of the D, T and J sub-formats.
struct Regional {
  // These defaults are the same values SetRegionalSeparators restores when it is given empty text.
  std::string date = "/";
  std::string time = ":";
};

// A function-local static, built on first use, that the formatter, the scanner and the separator
// accessors all share.
Regional& Reg() {
  static Regional r;
  return r;
}

// NaN maps to 0 and values beyond the int32 range clamp to its ends (3e9 gives 2147483647, -3e9
// gives -2147483648), so the final cast only ever sees values in range; the fraction is cut toward
// zero.
std::int32_t SaturateToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Right-aligns text in `width` columns; longer text is written whole and never cut, so "12345" at
// width 3 stays "12345".
void PadLeft(std::string& out, std::string_view text, int width) {
  if (width > static_cast<int>(text.size())) out.append(width - text.size(), ' ');
  out += text;
}

// Removes zeros from the end of a fixed-point number while more than one
// character remains and the character before the last is not ".".
void StripTrailingZeros(std::string& out, std::size_t numberStart) {
  while (out.size() - numberStart > 1 && out.back() == '0' && out[out.size() - 2] != '.') out.pop_back();
}

// A fixed-point text is written without a sign when every digit is zero, so a
// tiny negative value shows as "0.00", never "-0.00".
void DropNegativeZero(char* begin, char*& end) {
  // Example: to_chars of -0.001 at precision 2 gives "-0.00"; every character after the sign is
  // '0' or '.', so the text is shifted left over the sign and end moves back by one, leaving
  // "0.00".
  if (begin == end || *begin != '-') return;
  for (char* p = begin + 1; p != end; ++p)
    if (*p != '0' && *p != '.') return;
  std::memmove(begin, begin + 1, static_cast<std::size_t>(end - begin - 1));
  --end;
}

// NaN writes nothing, not even padding; infinities write "INF" or "-INF", padded. The 420-byte
// buffer fits the largest double in fixed notation (about 309 integer digits) plus the at most
// nine decimals both callers allow. With strip, 1.5 at precision 9 becomes "1.500000000" and then
// "1.5".
void AppendFixed(std::string& out, double v, int precision, int width, bool strip) {
  if (std::isnan(v)) return;
  const std::size_t start = out.size();
  if (std::isinf(v)) {
    PadLeft(out, v < 0 ? "-INF" : "INF", width);
    return;
  }
  char buf[420];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  char* end = res.ptr;
  DropNegativeZero(buf, end);
  PadLeft(out, std::string_view(buf, static_cast<std::size_t>(end - buf)), width);
  if (strip) StripTrailingZeros(out, start);
}

// Thousandths as exact decimal text, rounded half away from zero.
void AppendThousandths(std::string& out, std::int64_t v, int precision, int width, bool strip) {
  // v holds a value times 1000. Example: v = -1234 at precision 2 gives a = 1234, div 10, scaled
  // 123, rest 4; 8 < 10, so no rounding up, giving "1.23" and then "-1.23". For v = 1235 the rest
  // is 5 and 10 >= 10, so the result rounds up to "1.24".
  const std::size_t start = out.size();
  const bool negative = v < 0;
  std::uint64_t a = negative ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v);
  // scale to `precision` decimals
  std::uint64_t whole = a / 1000, frac = a % 1000;  // frac in thousandths
  std::string digits;
  // At three or more decimals every thousandth is exact, so the text is "whole.fff" padded with
  // zeros; 1234 at precision 5 gives "1.23400".
  if (precision >= 3) {
    char f[4];
    std::snprintf(f, sizeof f, "%03u", static_cast<unsigned>(frac));
    digits = std::to_string(whole);
    digits += '.';
    digits += f;
    digits.append(static_cast<std::size_t>(precision - 3), '0');
    if (precision == 0) digits.pop_back();
  } else {
    // Below three decimals, div is the number of thousandths in one unit of the last kept decimal
    // and pow splits the rounded count into whole and fraction; precision 0 uses div 1000 and pow
    // 1.
    std::uint64_t div = precision == 2 ? 10 : precision == 1 ? 100 : 1000;
    std::uint64_t scaled = a / div, rest = a % div;
    if (rest * 2 >= div) ++scaled;
    std::uint64_t pow = precision == 2 ? 100 : precision == 1 ? 10 : 1;
    digits = std::to_string(scaled / pow);
    if (precision > 0) {
      std::string f = std::to_string(scaled % pow);
      digits += '.';
      // The fraction is printed without leading zeros, so they are put back to make `precision`
      // digits: scaled 105 with pow 100 gives "1" and "5", and the result is "1.05".
      digits.append(static_cast<std::size_t>(precision) - f.size(), '0');
      digits += f;
    }
  }
  // The minus sign is written only when a non-zero digit is shown; -4 thousandths at precision 2
  // rounds to "0.00" with no sign, as in AppendFixed.
  bool allZero = std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0' || c == '.'; });
  if (negative && !allZero) digits.insert(digits.begin(), '-');
  PadLeft(out, digits, width);
  if (strip) StripTrailingZeros(out, start);
}

// "%0Nw" of v: at least `width` digits, zero-filled, a minus sign in front.
void AppendZeroFilled(std::string& out, std::int64_t v, std::size_t width) {
  // The width counts the minus sign: -5 at width 3 gives the text "-5", then one filling zero
  // after the sign, "-05". 24 bytes hold any int64 in decimal.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  if (s.size() >= width) {
    out += s;
  } else if (v < 0) {
    out += '-';
    out.append(width - s.size(), '0');
    out += s.substr(1);
  } else {
    out.append(width - s.size(), '0');
    out += s;
  }
}

// The D, T and J sub-formats written directly (the hot path of every time stamp).
// Two digits of v (0..99) at p.
void PutTwoDigits(char* p, int v) {
  // Callers pass only 0..99, checked by the fast paths below.
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
}

// The fast path needs a one-character separator and parts that fit their fixed digits, and writes
// the ten bytes in one append. Any other case goes field by field with zero fill, where nothing is
// cut, so a year of 12345 prints all five digits.
void AppendDate(std::string& out, int month, int day, int year, const std::string& sep) {
  // the usual case in one append: "MM/DD/YYYY"
  if (sep.size() == 1 && month >= 0 && month <= 99 && day >= 0 && day <= 99 && year >= 0 && year <= 9999) {
    char b[10];
    PutTwoDigits(b, month);
    b[2] = sep[0];
    PutTwoDigits(b + 3, day);
    b[5] = sep[0];
    PutTwoDigits(b + 6, year / 100);
    PutTwoDigits(b + 8, year % 100);
    out.append(b, sizeof b);
    return;
  }
  AppendZeroFilled(out, month, 2);
  out += sep;
  AppendZeroFilled(out, day, 2);
  out += sep;
  AppendZeroFilled(out, year, 4);
}

// Same scheme as AppendDate. Hours above 99 from a large "%t" value take the slow path, so 360000
// seconds prints as "100:00:00".
void AppendTime(std::string& out, std::int64_t h, std::int64_t m, std::int64_t s, const std::string& sep) {
  if (sep.size() == 1 && h >= 0 && h <= 99 && m >= 0 && m <= 99 && s >= 0 && s <= 99) {
    char b[8];
    PutTwoDigits(b, static_cast<int>(h));
    b[2] = sep[0];
    PutTwoDigits(b + 3, static_cast<int>(m));
    b[5] = sep[0];
    PutTwoDigits(b + 6, static_cast<int>(s));
    out.append(b, sizeof b);
    return;
  }
  AppendZeroFilled(out, h, 2);
  out += sep;
  AppendZeroFilled(out, m, 2);
  out += sep;
  AppendZeroFilled(out, s, 2);
}

// Picks quotes so the scanner's '"' directive reads the text back. Text with a comma is wrapped in
// double quotes, or in single quotes if it also holds a double quote: a,b becomes "a,b" and a,"b
// becomes 'a,"b'. Text starting with a quote is wrapped in the other kind, so its first character
// is not taken as an opening quote. All other text is written bare.
void AppendQuoted(std::string& out, std::string_view s) {
  char q = 0;
  if (s.find(',') != std::string_view::npos)
    q = s.find('"') != std::string_view::npos ? '\'' : '"';
  else if (!s.empty() && s.front() == '"')
    q = '\'';
  else if (!s.empty() && s.front() == '\'')
    q = '"';
  if (q) out += q;
  out += s;
  if (q) out += q;
}

}  // namespace

// Negative decimals count as 0; more than nine are written with nine and trailing zeros stripped,
// the same rule the formatter uses for "%.Nr". Width 1 means no padding.
void AppendRealDirective(std::string& out, double v, int decimals) {
  decimals = std::max(decimals, 0);
  AppendFixed(out, v, std::min(decimals, 9), 1, decimals > 9);
}

void AppendZeroFilledDirective(std::string& out, std::int64_t v, std::size_t width) {
  AppendZeroFilled(out, v, width);
}

// ---- FormatArg -----------------------------------------------------------------

std::int32_t FormatArg::AsInteger() const {
  // Reals are cut toward zero and then saturated: -2.9 gives -2, 1e12 gives 2147483647, NaN gives
  // 0. Strings and all other kinds give 0.
  switch (kind_) {
    case Kind::Integer:
    case Kind::Boolean:
    case Kind::Character:
      return int_;
    case Kind::Real:
      return SaturateToInt32(std::trunc(real_));
    default:
      return 0;
  }
}

// Kinds with no number give NaN, which AppendFixed writes as nothing.
double FormatArg::AsReal() const {
  switch (kind_) {
    case Kind::Real:
      return real_;
    case Kind::Integer:
    case Kind::Boolean:
    case Kind::Character:
      return int_;
    default:
      return std::numeric_limits<double>::quiet_NaN();
  }
}

// A NaN real counts as false, as a zero does.
bool FormatArg::AsBoolean() const {
  switch (kind_) {
    case Kind::Real:
      return real_ != 0.0 && !std::isnan(real_);
    case Kind::Integer:
    case Kind::Boolean:
    case Kind::Character:
      return int_ != 0;
    default:
      return false;
  }
}

// A Character returns a one-byte view into this argument, so the view is valid only while the
// argument lives.
std::string_view FormatArg::AsString() const {
  if (kind_ == Kind::String) return str_;
  if (kind_ == Kind::Character) return std::string_view(&char_, 1);
  return {};
}

// Integers keep their low byte, so 0x141 gives 0x41; reals and strings give 0.
char FormatArg::AsCharacter() const {
  switch (kind_) {
    case Kind::Character:
      return char_;
    case Kind::Integer:
    case Kind::Boolean:
      return static_cast<char>(int_ & 0xFF);
    default:
      return 0;
  }
}

// ---- formatter ---------------------------------------------------------------

void FormatAppendList(std::string& out, std::string_view f, std::span<const FormatArg> args) {
  // A default-constructed argument returned once `args` is used up, so a directive beyond the end
  // never reads outside the span.
  static const FormatArg none;
  std::size_t ai = 0;
  // Each argument-taking directive calls next once; a "*" width and a "*" precision each take one
  // first, in that order, before the directive's own value.
  auto next = [&]() -> const FormatArg& { return ai < args.size() ? args[ai++] : none; };
  const Regional& reg = Reg();
  const std::size_t n = f.size();
  std::size_t i = 0;
  while (i < n) {
    // literal run
    std::size_t pct = f.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(f.substr(i));
      break;
    }
    out.append(f.substr(i, pct - i));
    i = pct + 1;
    // "%%" writes a single "%" and takes no argument.
    if (i < n && f[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    bool zero = false;
    std::size_t fieldStart = 0;
    // fieldStart marks where this directive's output begins, so the zero-fill pass at the end
    // touches only this field.
    if (i < n && f[i] == '0') {
      zero = true;
      fieldStart = out.size();
      ++i;
    }
    int width = 0;
    // A "*" width comes from the next argument; a negative one becomes 0 at the clamp below.
    if (i < n && f[i] == '*') {
      width = next().AsInteger();
      ++i;
    } else {
      while (i < n && IsDigit(f[i])) {
        width = std::min(width * 10 + (f[i] - '0'), kMaxWidth);
        ++i;
      }
    }
    // Without ".", or with "." followed by neither "*" nor digits, precision stays 6.
    int precision = 6;
    if (i < n && f[i] == '.') {
      ++i;
      if (i < n && f[i] == '*') {
        precision = next().AsInteger();
        ++i;
      } else if (i < n && IsDigit(f[i])) {
        precision = 0;
        while (i < n && IsDigit(f[i])) {
          precision = std::min(precision * 10 + (f[i] - '0'), kMaxWidth);
          ++i;
        }
      }
    }
    // More than nine decimals are written with nine and trailing zeros stripped, so "%.12r" of 2.5
    // gives "2.5".
    width = std::clamp(width, 0, kMaxWidth);
    precision = std::max(precision, 0);
    bool strip = false;
    if (precision > 9) {
      precision = 9;
      strip = true;
    }
    // A format that ends inside a directive writes nothing for it, though arguments already taken
    // by "*" stay used.
    if (i >= n) break;  // the format ended inside a directive
    const char letter = f[i++];
    // Upper-case letters start a new comma-separated field: with args 1 and 2, "%I%I" gives "1,2"
    // while "%i%i" gives "12". The test looks at all of `out`, including text the caller had there
    // before.
    if (letter >= 'A' && letter <= 'Z' && !out.empty()) out += ',';
    switch (Upper(letter)) {
      // Writes the single byte 0xA0 and takes no argument.
      case ' ':
        out += '\xA0';
        break;
      case '"':
        AppendQuoted(out, next().AsString());
        break;
      case 'B':
        out += next().AsBoolean() ? "Yes" : "No";
        break;
      // A string writes its first character (nothing when empty); None and Real write nothing;
      // other kinds write their low byte.
      case 'C': {
        const FormatArg& a = next();
        if (a.kind() == FormatArg::Kind::String) {
          if (!a.AsString().empty()) out += a.AsString().front();
        } else if (a.kind() != FormatArg::Kind::None && a.kind() != FormatArg::Kind::Real) {
          out += a.AsCharacter();
        }
        break;
      }
      case 'D': {
        // Only the low 16 bits are the day number, so 65537 prints the same date as 1.
        DateParts d = DecodeDayNumber(static_cast<DayNumber>(next().AsInteger() & 0xFFFF));
        AppendDate(out, d.month, d.day, d.year, reg.date);
        break;
      }
      // Always exactly `width` columns, cut or space-padded; width 0 writes nothing.
      case 'F': {
        std::string_view s = next().AsString();
        for (int k = 0; k < width; ++k) out += static_cast<std::size_t>(k) < s.size() ? s[k] : ' ';
        break;
      }
      case 'I':
      case 'L':
      // All three print the full int32; W is not limited to 0..65535 here.
      case 'W': {
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, next().AsInteger());
        PadLeft(out, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), width);
        break;
      }
      case 'J': {
        // A time tag is printed as date, one space, then time, with the regional separators.
        DateTimeParts t = DecodeTimeTag(next().AsInteger());
        AppendDate(out, t.month, t.day, t.year, reg.date);
        out += ' ';
        AppendTime(out, t.hours, t.minutes, t.seconds, reg.time);
        break;
      }
      case 'M':
        // The integer is thousandths: 1500 at precision 2 gives "1.50".
        AppendThousandths(out, next().AsInteger(), precision, width, strip);
        break;
      case 'N':
        // Writes CR LF; takes no argument.
        out += "\r\n";
        break;
      case 'P':
      // Left-aligned, padded on the right to `width`, never cut.
      case 'S': {
        std::string_view s = next().AsString();
        out += s;
        if (width > static_cast<int>(s.size())) out.append(width - s.size(), ' ');
        break;
      }
      case 'R':
      case 'X':
        // R and X are the same on output: fixed notation with `precision` decimals.
        AppendFixed(out, next().AsReal(), precision, width, strip);
        break;
      // Seconds as hh:mm:ss with a leading minus for negatives: 3725 gives "01:02:05" and -3725
      // gives "-01:02:05"; v is 64-bit, so negating any int32 fits.
      case 'T': {
        std::int64_t v = next().AsInteger();
        if (v < 0) {
          out += '-';
          v = -v;
        }
        AppendTime(out, v / 3600, v % 3600 / 60, v % 60, reg.time);
        break;
      }
      default:
        // Unknown letters still write the comma above when upper-case.
        break;  // unknown letters write nothing and take no argument
    }
    // Spaces in this field become zeros, and if the field then begins with '0', the first sign
    // found after it moves to the front. "%05i" of -42: padding gives "  -42", the swap gives
    // "00-42", and the sign is exchanged with the first zero, giving "-0042". Spaces inside "%s"
    // text are turned into zeros too.
    if (zero) {
      for (std::size_t k = fieldStart; k < out.size(); ++k)
        if (out[k] == ' ') out[k] = '0';
      if (fieldStart < out.size() && out[fieldStart] == '0') {
        for (std::size_t k = fieldStart + 1; k < out.size(); ++k) {
          if (out[k] == '+' || out[k] == '-') {
            out[fieldStart] = out[k];
            out[k] = '0';
            break;
          }
        }
      }
    }
  }
}

// Appends into a fresh string, so no comma is written before a leading upper-case directive.
std::string FormatList(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  FormatAppendList(out, format, args);
  return out;
}

// ---- scanner -------------------------------------------------------------------

namespace {

// Where scanned values go: the target list walked left to right.
class TargetList {
 public:
  explicit TargetList(std::span<const ScanArg> list) : list_(list) {}

  const ScanArg* Take() { return next_ < list_.size() ? &list_[next_++] : nullptr; }

  // An integer value for "*": a value entry, or the current value of a numeric target.
  int TakeValue() {
    const ScanArg* a = Take();
    return a ? CurrentInt(a) : 0;
  }

  // A Character target is read as an unsigned byte, 0..255; String targets give 0.
  static std::int32_t CurrentInt(const ScanArg* a) {
    if (!a) return 0;
    switch (a->kind()) {
      case ScanArg::Kind::Value:
        return a->value();
      case ScanArg::Kind::Int32:
        return *static_cast<std::int32_t*>(a->target());
      case ScanArg::Kind::UInt16:
        return *static_cast<std::uint16_t*>(a->target());
      case ScanArg::Kind::Float:
        return SaturateToInt32(*static_cast<float*>(a->target()));
      case ScanArg::Kind::Double:
        return SaturateToInt32(*static_cast<double*>(a->target()));
      case ScanArg::Kind::Boolean:
        return *static_cast<bool*>(a->target()) ? 1 : 0;
      case ScanArg::Kind::Character:
        return static_cast<unsigned char>(*static_cast<char*>(a->target()));
      default:
        return 0;
    }
  }

  // Only String targets are written; any other kind is left as it was.
  static void StoreString(const ScanArg* a, std::string_view v) {
    if (a && a->kind() == ScanArg::Kind::String) static_cast<std::string*>(a->target())->assign(v);
  }

  // Narrowing casts keep the low bits, so 70000 into a UInt16 stores 4464; String targets are left
  // as they were.
  static void StoreInt(const ScanArg* a, std::int64_t v) {
    if (!a) return;
    switch (a->kind()) {
      case ScanArg::Kind::Int32:
        *static_cast<std::int32_t*>(a->target()) = static_cast<std::int32_t>(v);
        break;
      case ScanArg::Kind::UInt16:
        *static_cast<std::uint16_t*>(a->target()) = static_cast<std::uint16_t>(v);
        break;
      case ScanArg::Kind::Float:
        *static_cast<float*>(a->target()) = static_cast<float>(v);
        break;
      case ScanArg::Kind::Double:
        *static_cast<double*>(a->target()) = static_cast<double>(v);
        break;
      case ScanArg::Kind::Boolean:
        *static_cast<bool*>(a->target()) = v != 0;
        break;
      case ScanArg::Kind::Character:
        *static_cast<char*>(a->target()) = static_cast<char>(v);
        break;
      default:
        break;
    }
  }

  // Integer-like targets get the value cut toward zero and saturated: 3.9 stores 3, and -1e10
  // stores INT32_MIN before the target's own cast.
  static void StoreReal(const ScanArg* a, double v) {
    if (!a) return;
    switch (a->kind()) {
      case ScanArg::Kind::Float:
        *static_cast<float*>(a->target()) = static_cast<float>(v);
        break;
      case ScanArg::Kind::Double:
        *static_cast<double*>(a->target()) = v;
        break;
      case ScanArg::Kind::Int32:
      case ScanArg::Kind::UInt16:
      case ScanArg::Kind::Boolean:
      case ScanArg::Kind::Character:
        StoreInt(a, SaturateToInt32(std::trunc(v)));
        break;
      default:
        break;
    }
  }

  // The all-ones pattern of a failed "%E".
  static void StoreMissingFloat(const ScanArg* a) {
    // A Float target gets every byte set to 0xFF, which is a NaN pattern under IEEE 754; a Double
    // gets a quiet NaN; other kinds are left as they were.
    if (!a) return;
    if (a->kind() == ScanArg::Kind::Float) {
      std::memset(a->target(), 0xFF, sizeof(float));
    } else if (a->kind() == ScanArg::Kind::Double) {
      *static_cast<double*>(a->target()) = std::numeric_limits<double>::quiet_NaN();
    }
  }

 private:
  // Borrowed, so the targets and the pointers inside them must outlive the scan.
  std::span<const ScanArg> list_;
  std::size_t next_ = 0;
};

// Holds the text, the 0-based read position and the limit of the current field. Run sets limit_
// before each directive and all readers go through At(), so a field width stops them.
class Scanner {
 public:
  Scanner(std::string_view text, std::size_t index) : t_(text), idx_(index) {}

  bool Run(std::string_view format, TargetList& targets);
  // The 0-based position of the first character not yet consumed.
  std::size_t index() const { return idx_; }

 private:
  // The character at i, or 0 at the end of the text or beyond the field limit.
  char At(std::size_t i) const { return i < limit_ ? t_[i] : '\0'; }
  // Ignores limit_; used after a field to skip to its comma even past the field's width.
  char Raw(std::size_t i) const { return i < t_.size() ? t_[i] : '\0'; }

  std::string_view Token(bool sign, bool real);
  // The scanner sub-formats of D and T ("%w" sep "%w" sep "%w") read in place,
  // exactly as a sub-scan with those formats would read them.
  bool ScanTriple(const std::string& sep, std::uint16_t& a, std::uint16_t& b, std::uint16_t& c);
  // "MM/DD/YYYY hh:mm:ss" exactly (the separators of `reg`, no digit after
  // it), read at once; false, nothing read, for any other text, which the
  // field by field reading then takes.
  bool ScanUsualDateTime(const Regional& reg, std::uint16_t& m, std::uint16_t& d, std::uint16_t& y, std::uint16_t& hh,
                         std::uint16_t& mi, std::uint16_t& ss);
  bool ScanWord(std::uint16_t& v);
  bool MatchLiteral(std::string_view literal);
  // Stops at the field limit as well as at a comma or line end, and leaves the comma unconsumed.
  std::string_view UpToCommaOrLineEnd() {
    const std::size_t start = idx_;
    while (!IsLineEnd(At(idx_)) && At(idx_) != ',') ++idx_;
    return t_.substr(start, idx_ - start);
  }

  std::string_view t_;
  std::size_t idx_;
  // Starts at 0, so At() returns '\0' until Run sets the limit for the first directive.
  std::size_t limit_ = 0;
};

// Reads a number token: [sign] digits [. digits [E [sign] digits]] for reals.
std::string_view Scanner::Token(bool sign, bool real) {
  // May return an empty or sign-only token; callers judge it. With `real`, "-12.5e3x" gives
  // "-12.5e3", while "1e" is taken whole and later refused by TryParseReal.
  const std::size_t start = idx_;
  if (sign && (At(idx_) == '+' || At(idx_) == '-')) ++idx_;
  while (IsDigit(At(idx_))) ++idx_;
  if (real) {
    if (At(idx_) == '.') {
      ++idx_;
      while (IsDigit(At(idx_))) ++idx_;
    }
    if (At(idx_) == 'E' || At(idx_) == 'e') {
      ++idx_;
      if (At(idx_) == '+' || At(idx_) == '-') ++idx_;
      while (IsDigit(At(idx_))) ++idx_;
    }
  }
  return t_.substr(start, idx_ - start);
}

// Fails on an empty token or as soon as the value passes 65535, so "65536" fails; the token still
// counts as consumed.
bool Scanner::ScanWord(std::uint16_t& v) {
  std::string_view tok = Token(false, false);
  std::uint32_t x = 0;
  for (char c : tok) {
    x = x * 10 + static_cast<std::uint32_t>(c - '0');
    if (x > 65535) return false;
  }
  if (tok.empty()) return false;
  v = static_cast<std::uint16_t>(x);
  return true;
}

// Compares while ignoring case. A mismatch still moves one character for that literal character,
// so the position advances by the literal's length (or to the end of the text) either way, just as
// a sub-scan of the literal would. It ignores limit_.
bool Scanner::MatchLiteral(std::string_view literal) {
  bool ok = true;
  for (char c : literal) {
    if (idx_ < t_.size() && Upper(t_[idx_]) == Upper(c)) {
      ++idx_;
    } else {
      ok = false;
      if (idx_ < t_.size()) ++idx_;
    }
  }
  return ok;
}

// All six fields sit at fixed offsets 0, 3, 6, 11, 14 and 17 of a 19-character text. Any check
// that fails returns before idx_ or the outputs change, so the caller can fall back to
// field-by-field reading.
bool Scanner::ScanUsualDateTime(const Regional& reg, std::uint16_t& m, std::uint16_t& d, std::uint16_t& y,
                                std::uint16_t& hh, std::uint16_t& mi, std::uint16_t& ss) {
  // Separators longer than one character cannot sit at fixed offsets, and fewer than 19 characters
  // cannot hold the layout.
  if (reg.date.size() != 1 || reg.time.size() != 1 || idx_ + 19 > t_.size()) return false;
  const char* p = t_.data() + idx_;
  if (p[2] != reg.date[0] || p[5] != reg.date[0] || p[10] != ' ' || p[13] != reg.time[0] || p[16] != reg.time[0])
    return false;
  // A digit straight after the seconds means the seconds have more than two digits, which only the
  // slow path reads.
  if (idx_ + 19 < t_.size() && IsDigit(p[19])) return false;
  std::uint16_t v[6];
  static constexpr int kAt[6] = {0, 3, 6, 11, 14, 17};
  for (int f = 0; f < 6; ++f) {
    const char* q = p + kAt[f];
    const int digits = f == 2 ? 4 : 2;
    std::uint16_t x = 0;
    for (int i = 0; i < digits; ++i) {
      if (!IsDigit(q[i])) return false;
      x = static_cast<std::uint16_t>(x * 10 + (q[i] - '0'));
    }
    v[f] = x;
  }
  m = v[0], d = v[1], y = v[2], hh = v[3], mi = v[4], ss = v[5];
  idx_ += 19;
  return true;
}

// Each part is tried even after an earlier one failed, so the position moves exactly as a full
// sub-scan would. limit_ is lifted for the sub-fields and put back afterwards.
bool Scanner::ScanTriple(const std::string& sep, std::uint16_t& a, std::uint16_t& b, std::uint16_t& c) {
  const std::size_t saved = limit_;
  limit_ = t_.size();  // the fields of a sub-scan have no width
  bool ok = ScanWord(a);
  ok = MatchLiteral(sep) && ok;
  ok = ScanWord(b) && ok;
  ok = MatchLiteral(sep) && ok;
  ok = ScanWord(c) && ok;
  limit_ = saved;
  return ok;
}

// Returns false only for failures outside "[" "]" sections; within a section (sections > 0)
// failures are ignored, which makes those parts optional.
bool Scanner::Run(std::string_view f, TargetList& targets) {
  const Regional& reg = Reg();
  bool result = true;
  int sections = 0;
  const std::size_t n = f.size();
  std::size_t i = 0;
  while (i < n) {
    const char fc = f[i++];
    bool failed = false;
    // A literal format character (or "%%") must match the text ignoring case; a mismatch still
    // consumes one text character to keep the format and text in step.
    if (fc != '%' || (i < n && f[i] == '%')) {
      if (fc == '%') ++i;  // "%%" is a literal "%"
      if (idx_ < t_.size() && Upper(t_[idx_]) == Upper(fc)) {
        ++idx_;
      } else {
        failed = true;
        if (idx_ < t_.size()) ++idx_;
      }
      if (failed && sections == 0) result = false;
      continue;
    }
    int width = 0;
    if (i < n && f[i] == '*') {
      width = targets.TakeValue();
      ++i;
    } else {
      while (i < n && IsDigit(f[i])) {
        width = std::min(width * 10 + (f[i] - '0'), kMaxWidth);
        ++i;
      }
    }
    // Precision has no effect when scanning, but a "*" there still uses up a target so the target
    // list lines up with the formatter's argument list.
    if (i < n && f[i] == '.') {
      ++i;
      if (i < n && f[i] == '*') {
        targets.TakeValue();
        ++i;
      } else {
        while (i < n && IsDigit(f[i])) ++i;
      }
    }
    if (i >= n) break;
    const char letter = f[i++];
    const std::size_t fieldStart = idx_;
    // A width caps how far this field reads: "%3i" on "12345" reads 123 and leaves "45" for the
    // next directive. Width 0 means up to the end of the text.
    limit_ = width > 0 ? std::min(t_.size(), fieldStart + static_cast<std::size_t>(width)) : t_.size();

    switch (Upper(letter)) {
      case '"': {
        // The format character after '"' is the terminator. Quoted text yields what lies between
        // the matching quotes, then skips to the terminator. Unquoted text yields everything up to
        // the terminator.
        const char term = i < n ? f[i++] : '\0';
        const ScanArg* target = targets.Take();
        std::string_view value;
        const char c = At(idx_);
        if (c == '"' || c == '\'') {
          ++idx_;
          const std::size_t start = idx_;
          while (!IsLineEnd(At(idx_)) && At(idx_) != c) ++idx_;
          value = t_.substr(start, idx_ - start);
          if (At(idx_) == c) ++idx_;
          while (!IsLineEnd(At(idx_)) && At(idx_) != term) ++idx_;
        } else {
          const std::size_t start = idx_;
          while (!IsLineEnd(At(idx_)) && At(idx_) != term) ++idx_;
          value = t_.substr(start, idx_ - start);
        }
        // Only a printable character is consumed here, which at this point is the terminator; a
        // line end or the field limit is left in place.
        if (static_cast<unsigned char>(At(idx_)) >= 0x20) ++idx_;
        TargetList::StoreString(target, value);
        break;
      }
      // Skips to the next format character, within the width, and consumes it; fails if it is not
      // found or the format ends after "?".
      case '?': {
        const bool hasTerm = i < n;
        const char term = hasTerm ? f[i++] : '\0';
        while (idx_ < limit_ && t_[idx_] != term) ++idx_;
        if (hasTerm && idx_ < limit_) {
          ++idx_;
        } else {
          failed = true;
        }
        break;
      }
      case 'B': {
        // Words are tried in table order and the first one matching in full wins, so "YES" is
        // tried before "Y"; the match is a prefix, so "Yesterday" reads as true. Text matching no
        // word stores false and fails.
        static constexpr std::pair<std::string_view, bool> kWords[] = {
            {"YES", true}, {"Y", true},      {"TRUE", true}, {"OK", true},    {"ON", true},   {"1", true},
            {"NO", false}, {"N", false},     {"FALSE", false}, {"BAD", false}, {"OFF", false}, {"0", false}};
        const ScanArg* target = targets.Take();
        bool value = false;
        failed = true;
        for (const auto& [word, v] : kWords) {
          std::size_t k = 0;
          while (k < word.size() && Upper(At(idx_ + k)) == word[k]) ++k;
          if (k == word.size()) {
            idx_ += k;
            value = v;
            failed = false;
            break;
          }
        }
        TargetList::StoreInt(target, value ? 1 : 0);
        break;
      }
      case 'C': {
        // Consumes one character inside the field limit; String targets get it as text, numeric
        // ones as an unsigned byte.
        const ScanArg* target = targets.Take();
        const char c = At(idx_);
        if (idx_ < limit_) ++idx_;
        if (target && target->kind() == ScanArg::Kind::String)
          TargetList::StoreString(target, std::string_view(&c, 1));
        else
          TargetList::StoreInt(target, static_cast<unsigned char>(c));
        break;
      }
      case 'D': {
        // Month, day and year, in that order, joined by the regional date separator and encoded as
        // a day number.
        const ScanArg* target = targets.Take();
        std::uint16_t m = 0, d = 0, y = 0;
        if (ScanTriple(reg.date, m, d, y))
          TargetList::StoreInt(target, EncodeDayNumber(y, m, d));
        else
          failed = true;
        break;
      }
      case 'E': {
        const ScanArg* target = targets.Take();
        // Takes the text up to a comma or line end and converts it through float even for Double
        // targets; a failed conversion leaves the NaN pattern in the target.
        std::string_view text = UpToCommaOrLineEnd();
        double v = 0;
        if (TryParseReal(text, v)) {
          TargetList::StoreReal(target, static_cast<float>(v));
        } else {
          TargetList::StoreMissingFloat(target);
          failed = true;
        }
        break;
      }
      case 'I':
      case 'L': {
        const ScanArg* target = targets.Take();
        // A leading '+' is removed because std::from_chars refuses it for integers. A lone sign,
        // trailing junk inside the width, or a value outside int32 fails.
        std::string_view tok = Token(true, false);
        std::int32_t v = 0;
        std::string_view digits = tok;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size())
          failed = true;
        else
          TargetList::StoreInt(target, v);
        break;
      }
      case 'J': {
        const ScanArg* target = targets.Take();
        std::uint16_t m = 0, d = 0, y = 0, hh = 0, mi = 0, ss = 0;
        // The fixed-width fast path is tried first; when it fails it has consumed nothing, so the
        // general date, space, time reading starts from the same place.
        if (ScanUsualDateTime(reg, m, d, y, hh, mi, ss)) {
          TargetList::StoreInt(target, EncodeTimeTag(y, m, d, hh, mi, ss));
          break;
        }
        bool ok = ScanTriple(reg.date, m, d, y);
        ok = MatchLiteral(" ") && ok;
        ok = ScanTriple(reg.time, hh, mi, ss) && ok;
        if (ok)
          TargetList::StoreInt(target, EncodeTimeTag(y, m, d, hh, mi, ss));
        else
          failed = true;
        break;
      }
      case 'M': {
        // The real is scaled by 1000 in float and cut toward zero, so "1.5" stores 1500. Products
        // outside the int32 range fail rather than wrap.
        const ScanArg* target = targets.Take();
        double v = 0;
        std::string_view tok = Token(true, true);
        if (!TryParseReal(tok, v)) {
          failed = true;
        } else {
          const float scaled = static_cast<float>(v) * 1000.0f;
          if (!std::isfinite(scaled) || scaled >= 2147483648.0f || scaled <= -2147483649.0f)
            failed = true;
          else
            TargetList::StoreInt(target, static_cast<std::int32_t>(scaled));
        }
        break;
      }
      case 'N':
        // Needs exactly CR followed by LF; a lone LF fails.
        if (At(idx_) == '\r' && At(idx_ + 1) == '\n')
          idx_ += 2;
        else
          failed = true;
        break;
      case 'P':
        // Stores the raw text up to a comma or line end, blanks included; never fails.
        TargetList::StoreString(targets.Take(), UpToCommaOrLineEnd());
        break;
      case 'Q': {
        const ScanArg* target = targets.Take();
        // The target's current value is the reference time for the expression; a Value entry has
        // no storage, so its reference is 0. This directive never fails.
        const TimeTag reference = TargetList::CurrentInt(target && target->kind() != ScanArg::Kind::Value ? target : nullptr);
        TargetList::StoreInt(target, EvaluateTimeExpression(UpToCommaOrLineEnd(), reference));
        break;
      }
      case 'R':
      case 'X': {
        // R rounds the value through float before storing, while X stores the double as read.
        const ScanArg* target = targets.Take();
        double v = 0;
        std::string_view tok = Token(true, true);
        if (tok.empty() || !TryParseReal(tok, v))
          failed = true;
        else if (Upper(letter) == 'R')
          TargetList::StoreReal(target, static_cast<float>(v));
        else
          TargetList::StoreReal(target, v);
        break;
      }
      case 'S': {
        // When a format character follows "%s", text is read up to that character within the
        // width, and the character is consumed if it lies inside the width. When "%s" ends the
        // format, text is read to the width limit or the end.
        const ScanArg* target = targets.Take();
        const std::size_t start = idx_;
        if (i < n) {
          const char term = f[i++];
          while (idx_ < limit_ && t_[idx_] != term) ++idx_;
          TargetList::StoreString(target, t_.substr(start, idx_ - start));
          if (idx_ < limit_) ++idx_;
        } else {
          idx_ = limit_;
          TargetList::StoreString(target, t_.substr(start, idx_ - start));
        }
        break;
      }
      case 'T': {
        // An optional sign, then hours, minutes and seconds turned into seconds, so "-01:02:05"
        // stores -3725.
        const ScanArg* target = targets.Take();
        bool negative = false;
        if (At(idx_) == '-' || At(idx_) == '+') {
          negative = At(idx_) == '-';
          ++idx_;
        }
        std::uint16_t h = 0, m = 0, s = 0;
        if (ScanTriple(reg.time, h, m, s)) {
          const std::int32_t v = h * 3600 + m * 60 + s;
          TargetList::StoreInt(target, negative ? -v : v);
        } else {
          failed = true;
        }
        break;
      }
      case 'V': {
        // The next format character is the quote character. Reading runs to an unquoted comma or a
        // line end, so with '"', the text "a,b",c stores "a,b" with its quotes kept.
        const char q = i < n ? f[i++] : '\0';
        const ScanArg* target = targets.Take();
        const std::size_t start = idx_;
        while (!IsLineEnd(At(idx_)) && At(idx_) != ',') {
          if (At(idx_) == q) {
            ++idx_;
            while (!IsLineEnd(At(idx_)) && At(idx_) != q) ++idx_;
            if (At(idx_) == q) ++idx_;
          } else {
            ++idx_;
          }
        }
        TargetList::StoreString(target, t_.substr(start, idx_ - start));
        break;
      }
      case 'W': {
        // Digits only, 0..65535; an empty token or a larger value fails.
        const ScanArg* target = targets.Take();
        std::string_view tok = Token(false, false);
        std::uint32_t v = 0;
        for (char c : tok) {
          v = v * 10 + static_cast<std::uint32_t>(c - '0');
          if (v > 65535) break;
        }
        if (tok.empty() || v > 65535)
          failed = true;
        else
          TargetList::StoreInt(target, v);
        break;
      }
      // Sections nest by count; a "]" without an open section is ignored.
      case '[':
        ++sections;
        break;
      case ']':
        if (sections > 0) --sections;
        break;
      case '_':
        while (idx_ < t_.size() && !(t_[idx_] >= '!' && t_[idx_] <= '~')) ++idx_;
        break;
      default:
        // An unknown letter takes no target, consumes nothing and fails.
        failed = true;
        break;
    }
    // After any upper-case directive the rest of its field is dropped up to and past the next
    // comma, ignoring the width. "%I" on "12abc,7" stores 12 and stops at "7".
    if (letter >= 'A' && letter <= 'Z') {
      while (!IsLineEnd(Raw(idx_)) && Raw(idx_) != ',') ++idx_;
      if (Raw(idx_) == ',') ++idx_;
    }
    if (failed && sections == 0) result = false;
  }
  return result;
}

}  // namespace

// position is 1-based both ways: 0 or less reads from the start, and values beyond the text are
// clamped. Afterwards it is the 1-based position of the next unread character. Example: "12,34"
// from 1 with "%I" reads 12, passes the comma and returns 4, which points at '3'.
bool ScanListAt(std::string_view text, int& position, std::string_view format, std::span<const ScanArg> targets) {
  std::size_t start = position <= 0 ? 0 : static_cast<std::size_t>(position - 1);
  start = std::min(start, text.size());
  TargetList list(targets);
  Scanner scanner(text, start);
  const bool ok = scanner.Run(format, list);
  position = static_cast<int>(scanner.index() + 1);
  return ok;
}

bool ScanList(std::string_view text, std::string_view format, std::span<const ScanArg> targets) {
  int position = 1;
  return ScanListAt(text, position, format, targets);
}

// ---- comma lists ---------------------------------------------------------------

namespace {

// The "%P" field at index i (0-based): the characters up to "," or line end;
// i moves past the comma when there is one.
std::string_view NextPField(std::string_view list, std::size_t& i) {
  const std::size_t start = i;
  while (i < list.size() && !IsLineEnd(list[i]) && list[i] != ',') ++i;
  std::string_view field = list.substr(start, i - start);
  if (i < list.size() && list[i] == ',') ++i;
  return field;
}

}  // namespace

// The 1-based index of the first field equal to name, ignoring ASCII case, or 0 when none is. "B"
// in "a,b,c" gives 2, and an empty name finds the empty field of "a,,c" at 2. A trailing comma
// adds no empty last field.
int FieldIndex(std::string_view name, std::string_view list) {
  std::size_t i = 0;
  int k = 0;
  while (i < list.size() && !IsLineEnd(list[i])) {
    ++k;
    if (SameText(NextPField(list, i), name)) return k;
  }
  return 0;
}

// "a,b," gives {"a","b"}, and an empty list or one starting with a line end gives no fields.
std::vector<std::string> CommaFields(std::string_view list) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < list.size() && !IsLineEnd(list[i])) fields.emplace_back(NextPField(list, i));
  return fields;
}

// Removes the first match and one comma next to it: the following comma when there is one,
// otherwise the one before. "b" from "a,b,c" leaves "a,c", "c" leaves "a,b", and "a" from "a"
// leaves "". The walk stops at any control character.
bool DeleteField(std::string_view name, std::string& list) {
  std::size_t i = 0;
  int k = 0;
  while (i < list.size() && static_cast<unsigned char>(list[i]) >= 0x20) {
    const std::size_t start = i;
    std::string_view field = NextPField(list, i);
    ++k;
    if (!SameText(field, name)) continue;
    const std::size_t end = start + field.size();
    if (end < list.size() && list[end] == ',')
      list.erase(start, end - start + 1);
    else if (k > 1)
      list.erase(start - 1, end - start + 1);
    else
      list.erase(start, end - start);
    return true;
  }
  return false;
}

// A text that IsNotAvailable accepts gives 0 and leaves position unchanged; otherwise one "%P"
// field is read and looked up in list.
int NextFieldIndex(std::string_view text, int& position, std::string_view list) {
  if (IsNotAvailable(text)) return 0;
  std::string field;
  ScanStrAt(text, position, "%P", field);
  return FieldIndex(field, list);
}

// Gives an empty view for finite values; the texts given are exactly those ReadNonFiniteText
// accepts.
std::string_view NonFiniteText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  return {};
}

// After trimming blanks, the match is exact and case-sensitive, so "nan" and "inf" are refused;
// value is left as it was on false.
bool ReadNonFiniteText(std::string_view text, double& value) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text == "NaN") value = std::numeric_limits<double>::quiet_NaN();
  else if (text == "INF") value = std::numeric_limits<double>::infinity();
  else if (text == "-INF") value = -std::numeric_limits<double>::infinity();
  else return false;
  return true;
}

// After trimming blanks, the whole rest must be [sign] digits [. digits] [E [sign] digits] with at
// least one mantissa digit. ".5" and "5." are accepted; "e5", "1e" and "inf" are refused. The sign
// is handled here because from_chars refuses '+'. value is left as it was on false.
bool TryParseReal(std::string_view s, double& value) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  std::size_t end = s.size();
  while (end > i && IsBlank(s[end - 1])) --end;
  s = s.substr(i, end - i);
  if (s.empty()) return false;
  bool negative = false;
  std::size_t k = 0;
  if (s[k] == '+' || s[k] == '-') {
    negative = s[k] == '-';
    ++k;
  }
  const std::size_t numberStart = k;
  std::size_t digits = 0;
  while (k < s.size() && IsDigit(s[k])) ++k, ++digits;
  if (k < s.size() && s[k] == '.') {
    ++k;
    while (k < s.size() && IsDigit(s[k])) ++k, ++digits;
  }
  if (digits == 0) return false;
  if (k < s.size() && (s[k] == 'E' || s[k] == 'e')) {
    ++k;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    std::size_t expDigits = 0;
    while (k < s.size() && IsDigit(s[k])) ++k, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (k != s.size()) return false;
  double v = 0;
  auto r = std::from_chars(s.data() + numberStart, s.data() + s.size(), v, std::chars_format::general);
  // Out of range with a negative exponent is underflow and reads as 0, keeping the sign, so
  // "1e-400" gives 0; any other out-of-range value, such as "1e400", is refused.
  if (r.ec == std::errc::result_out_of_range) {
    // underflow reads as 0; overflow is not a number we can hold
    const std::string_view mant = s.substr(numberStart);
    const std::size_t e = mant.find_first_of("eE");
    if (e == std::string_view::npos || mant[e + 1] != '-') return false;
    v = 0;
  } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    return false;
  }
  value = negative ? -v : v;
  return true;
}

// Empty text gives the fallback. "12.5\r\n" fails as a whole, and the retry on the part before the
// CR gives 12.5.
double TextToReal(std::string_view text, double fallback) {
  if (text.empty()) return fallback;
  double v = 0;
  if (TryParseReal(text, v)) return v;
  // A conversion that fails exactly at a CR reads the part before it. Blanks
  // are allowed after the number, so the CR is the first character rejected
  // exactly when the part before it converts.
  const std::size_t cr = text.find('\r');
  if (cr != std::string_view::npos && TryParseReal(text.substr(0, cr), v)) return v;
  return fallback;
}

// ---- regional separators -------------------------------------------------------

void SetRegionalSeparators(std::string_view dateSeparator, std::string_view timeSeparator) {
  // Empty text restores "/" or ":". The change applies to all later formatting and scanning, and
  // separators longer than one character turn off the fixed-width fast paths.
  Regional& r = Reg();
  r.date = dateSeparator.empty() ? "/" : std::string(dateSeparator);
  r.time = timeSeparator.empty() ? ":" : std::string(timeSeparator);
}

const std::string& DateSeparator() { return Reg().date; }
const std::string& TimeSeparator() { return Reg().time; }

// Equal length and equal bytes after ASCII upper-casing.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (Upper(a[k]) != Upper(b[k])) return false;
  return true;
}

// Orders by ASCII upper-cased bytes compared as unsigned, then by length. Two texts are equivalent
// exactly when SameText holds, so it suits ordered containers with case-insensitive keys.
bool TextLess::operator()(std::string_view a, std::string_view b) const {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;  // sorted keys share long prefixes
    const char x = Upper(a[i]), y = Upper(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

std::string UpperCase(std::string_view s) { return UpperCaseText(s); }

// Quotes only text holding a comma, quote, CR or LF, doubling each quote inside: a"b becomes
// "a""b". Other text, empty text included, is appended as it is.
void AppendCsvField(std::string& line, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    line += text;
    return;
  }
  line += '"';
  for (char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

std::string CsvField(std::string_view text) {
  std::string field;
  AppendCsvField(field, text);
  return field;
}

// Splits at the last dot: "st.a.temp" gives station "st.a" and sensor "temp". Without a dot the
// station is the whole name and the sensor is empty.
void SplitSensorName(std::string_view name, std::string& station, std::string& sensor) {
  const std::size_t dot = name.rfind('.');
  station = std::string(name.substr(0, dot));
  sensor = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

}  // namespace kvq
