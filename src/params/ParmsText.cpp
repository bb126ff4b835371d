#include "params/ParmsText.h"

#include <QDate>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "foundation/Directive.h"

namespace kvq {

namespace {

std::string Two(long long n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02lld", n);
  return buf;
}

// The whole days and the milliseconds of the day of a day count; the time of
// day of a negative count is its fraction's magnitude (day -1.25 is 06:00 of
// the day before day 0). A fraction that rounds to a whole day carries.
void SplitDayCount(double dayCount, long long& day, long long& ms) {
  const double whole = std::trunc(dayCount);
  day = static_cast<long long>(whole);
  ms = std::llround(std::fabs(dayCount - whole) * 86400000.0);
  if (ms >= 86400000) {
    ms = 0;
    day += dayCount < 0 ? -1 : 1;
  }
}

}  // namespace

std::string FixedText(double value, int decimals) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;
  // The 7 significant digits the fields keep, as decimal digits, so that the
  // rounding to `decimals` below goes half away from zero on what is shown
  // (3.465 shows 3.47, although the double is a hair below it).
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 6);
  const std::string_view text(buf, static_cast<std::size_t>(sci.ptr - buf));
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  const bool negative = value < 0;
  if (exponent >= 7) {  // more digits left of the point than are kept
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string m = digits.substr(0, 1);
    if (digits.size() > 1) m += "." + digits.substr(1);
    return (negative ? "-" : "") + m + "E" + std::to_string(exponent);
  }
  int keep = exponent + 1 + decimals;  // digits of value * 10^decimals
  if (keep < 0) {
    digits.clear();
  } else if (keep < static_cast<int>(digits.size())) {
    const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
    digits.resize(static_cast<std::size_t>(keep));
    if (up) {
      int i = keep - 1;
      while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
      if (i < 0) {
        digits.insert(digits.begin(), '1');
        ++exponent;
      } else {
        ++digits[static_cast<std::size_t>(i)];
      }
    }
  }
  keep = exponent + 1 + decimals;
  std::string scaled = keep <= 0 ? std::string() : digits.substr(0, static_cast<std::size_t>(keep));
  if (keep > static_cast<int>(scaled.size())) scaled.append(static_cast<std::size_t>(keep) - scaled.size(), '0');
  const std::size_t first = scaled.find_first_not_of('0');
  const bool zero = first == std::string::npos;
  scaled = zero ? std::string() : scaled.substr(first);
  if (scaled.size() < static_cast<std::size_t>(decimals) + 1)
    scaled.insert(0, static_cast<std::size_t>(decimals) + 1 - scaled.size(), '0');
  if (decimals > 0) scaled.insert(scaled.size() - static_cast<std::size_t>(decimals), ".");
  // a value that rounds to zero is shown without a sign
  return (negative && !zero ? "-" : "") + scaled;
}

std::string ClockText(std::int64_t seconds) {
  const long long s = seconds < 0 ? -static_cast<long long>(seconds) : static_cast<long long>(seconds);
  const std::string& sep = TimeSeparator();
  return Two(s / 3600) + sep + Two(s / 60 % 60) + sep + Two(s % 60);
}

std::string SignedClockText(std::int64_t seconds) { return (seconds < 0 ? "-" : "+") + ClockText(seconds); }

int SecondsOfDay(double dayCount) {
  long long day = 0, ms = 0;
  SplitDayCount(dayCount, day, ms);
  return static_cast<int>(ms / 1000);
}

std::string DateTimeShownText(double dayCount) {
  if (!std::isfinite(dayCount) || std::fabs(dayCount) > 3.0e6) return {};
  long long day = 0, ms = 0;
  SplitDayCount(dayCount, day, ms);
  const QDate date = QDate(1899, 12, 30).addDays(day);
  if (!date.isValid()) return {};
  const std::string& sep = DateSeparator();
  char year[16];
  std::snprintf(year, sizeof year, "%04d", date.year());
  return Two(date.month()) + sep + Two(date.day()) + sep + year + " " + ClockText(ms / 1000);
}

std::array<long long, 3> DegreesMinutesSeconds(double degrees) {
  if (!std::isfinite(degrees)) return {0, 0, 0};
  const long long total = std::llround(degrees * 3600.0);
  const long long within = total % 3600;  // signed like the value
  return {total / 3600, within / 60, within % 60};
}

std::vector<std::string> SplitList(std::string_view text, bool keepBlanks) {
  auto separates = [keepBlanks](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' && !(keepBlanks && c == ' ');
  };
  auto skipSpace = [&](std::size_t& p) {
    while (p < text.size() && separates(text[p])) ++p;
  };
  std::vector<std::string> items;
  std::size_t p = 0;
  skipSpace(p);
  while (p < text.size()) {
    std::string item;
    if (text[p] == '"') {
      ++p;
      while (p < text.size()) {
        if (text[p] == '"') {
          if (p + 1 < text.size() && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      while (p < text.size() && !separates(text[p]) && text[p] != ',') item += text[p++];
    }
    items.push_back(std::move(item));
    skipSpace(p);
    if (p < text.size() && text[p] == ',') {
      if (p + 1 == text.size()) items.emplace_back();
      ++p;
      skipSpace(p);
    }
  }
  return items;
}

}  // namespace kvq
