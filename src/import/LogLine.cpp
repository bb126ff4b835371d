#include "import/LogLine.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include "foundation/Directive.h"
#include "foundation/TextCodec.h"
#include "foundation/TimeBase.h"

namespace kvq {

namespace {

constexpr std::size_t kBlock = 1 << 20;

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

// A literal of the directive language: "%" doubled.
std::string Literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

int DaysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool ReadLogTimeWith(std::string_view text, TimeTag& time, const std::string& dateSeparator,
                     const std::string& timeSeparator) {
  // What "%J" reads, part by part ("%w" sep "%w" sep "%w" blank "%w" sep
  // "%w" sep "%w"), so that each part can be checked and nothing may
  // follow: "%J" alone takes 02/30/2024 for 1 March and a year 24 for 1984.
  const std::string parts = "%w" + Literal(dateSeparator) + "%w" + Literal(dateSeparator) + "%w %w" +
                            Literal(timeSeparator) + "%w" + Literal(timeSeparator) + "%w";
  std::uint16_t mo = 0, d = 0, y = 0, h = 0, mi = 0, s = 0;
  int position = 1;
  if (!ScanStrAt(text, position, parts, mo, d, y, h, mi, s) || position != static_cast<int>(text.size()) + 1)
    return false;
  if (y < 1985 || y > 2053 || mo < 1 || mo > 12 || d < 1 || d > DaysIn(y, mo) || h > 23 || mi > 59 || s > 59)
    return false;
  const TimeTag tag = EncodeTimeTag(y, mo, d, h, mi, s);
  // 2053 ends the time tags (19 January, 03:14:07): a later moment wraps
  const DateTimeParts back = DecodeTimeTag(tag);
  if (tag <= 0 || back != DateTimeParts{y, mo, d, h, mi, s}) return false;
  time = tag;
  return true;
}

}  // namespace

bool ReadLogTime(std::string_view text, TimeTag& time) {
  // the layout the manual gives, and the one the desktop program writes with
  // the locale's separators
  text = Trim(text);
  if (text.empty()) return false;
  return ReadLogTimeWith(text, time, DateSeparator(), TimeSeparator()) ||
         ((DateSeparator() != "/" || TimeSeparator() != ":") && ReadLogTimeWith(text, time, "/", ":"));
}


TLogLineKind ReadLogLine(std::string_view line, TLogValue& value, std::string* reason) {
  const auto refuse = [reason](const char* why) {
    if (reason) *reason = why;
    return TLogLineKind::Refused;
  };
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (Trim(line).empty() || line.front() == '!') return TLogLineKind::Skipped;

  // three fields, split at the commas outside quotes
  std::string fields[3];
  bool fieldQuoted[3] = {false, false, false};
  int count = 0;
  bool quoted = false, open = false;
  std::string current;
  const bool plain = line.find('"') == std::string_view::npos;
  if (plain) {
    // no quotes (nearly every line): the fields as they stand between commas
    for (std::size_t start = 0;;) {
      const std::size_t comma = line.find(',', start);
      if (count < 3)
        fields[count].assign(Trim(line.substr(start, comma == std::string_view::npos ? comma : comma - start)));
      ++count;
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  for (std::size_t i = 0; !plain && i <= line.size(); ++i) {
    if (i == line.size() || (!open && line[i] == ',')) {
      if (count < 3) {
        fields[count] = quoted ? current : std::string(Trim(current));
        fieldQuoted[count] = quoted;
      }
      ++count;
      current.clear();
      quoted = false;
      if (i == line.size()) break;
      continue;
    }
    const char c = line[i];
    if (c == '"' && !open && Trim(current).empty() && !quoted) {
      open = quoted = true;  // a quoted field; blanks before the quote dropped
      current.clear();
    } else if (c == '"' && open) {
      if (i + 1 < line.size() && line[i + 1] == '"') {
        current += '"';
        ++i;
      } else {
        open = false;
        // only blanks may follow the closing quote; the field ends there
        const std::size_t next = line.find(',', i + 1);
        const std::size_t end = next == std::string_view::npos ? line.size() : next;
        if (!Trim(line.substr(i + 1, end - i - 1)).empty()) return refuse("text after a closing quote");
        i = end - 1;
      }
    } else {
      current += c;
    }
  }
  if (open) return TLogLineKind::Open;
  if (count != 3) return refuse(count < 3 ? "fewer than three fields" : "more than three fields");

  if (!ReadLogTime(fields[0], value.Time)) return refuse("no valid date and time");

  // the station before the last ".", the sensor after it; a name some
  // older logger wrote in Windows-1252 read as such
  const std::string name = TextAsUtf8(fields[1]);
  if (name.find('.') == std::string::npos) return refuse("no STATION.SENSOR");
  std::string station, sensor;
  SplitSensorName(name, station, sensor);
  // a quoted name is taken as it stands, blanks and all, as the export
  // wrote it; an unquoted one loses the blanks around its parts and may
  // hold no control character
  if (!fieldQuoted[1]) {
    station = std::string(Trim(station));
    sensor = std::string(Trim(sensor));
    for (char c : name)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return refuse("a control character in STATION.SENSOR");
  } else if (name.find('\0') != std::string::npos) {
    return refuse("a NUL byte in STATION.SENSOR");
  }
  if (station.empty() || sensor.empty()) return refuse("an empty station or sensor");

  double v = 0.0;
  // a number, or no number as the export spells it ("NaN", "INF", "-INF");
  // another word, or a number too large for a double, is refused
  if (!ReadNonFiniteText(fields[2], v) && (!TryParseReal(Trim(fields[2]), v) || !std::isfinite(v)))
    return refuse("no number");

  value.Station = UpperCase(station);
  value.Sensor = UpperCase(sensor);
  value.Value = v;
  return TLogLineKind::Value;
}

TLogFileReader::~TLogFileReader() {
  if (file_) std::fclose(file_);
}

bool TLogFileReader::Open(const std::string& path, std::string* error) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  size_ = st.st_size;
  buffer_.resize(kBlock);
  return true;
}

bool TLogFileReader::Fill() {
  if (eof_ || !file_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // a line longer than the buffer makes it grow, up to the longest line kept
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  end_ += got;
  if (got == 0) {
    eof_ = true;
    failed_ = std::ferror(file_) != 0;
  }
  return got > 0;
}

bool TLogFileReader::Next(std::string_view& line, std::int64_t& number) {
  if (!file_) return false;
  tooLong_ = noLineEnd_ = false;
  std::size_t scanned = begin_;
  for (;;) {
    const char* start = buffer_.data() + scanned;
    const void* nl = std::memchr(start, '\n', end_ - scanned);
    if (nl) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data());
      line = std::string_view(buffer_.data() + begin_, at - begin_);
      position_ += static_cast<std::int64_t>(at + 1 - begin_);
      begin_ = at + 1;
      if (line.size() > kMaxLine) {
        // whole in the buffer, and too long all the same
        tooLong_ = true;
        line_.assign(line.data(), 256);
        line = line_;
        number = ++number_;
        return true;
      }
      break;
    }
    if (end_ - begin_ > kMaxLine) {
      // Too long to be a value: its first bytes are kept for the log, the
      // rest up to the next line end passed over without being held.
      tooLong_ = true;
      line_.assign(buffer_.data() + begin_, 256);
      position_ += static_cast<std::int64_t>(end_ - begin_);
      begin_ = end_ = 0;
      for (;;) {
        const std::size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        if (got == 0) {
          eof_ = true;
          failed_ = std::ferror(file_) != 0;
          break;
        }
        const void* nl = std::memchr(buffer_.data(), '\n', got);
        if (nl) {
          const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data());
          position_ += static_cast<std::int64_t>(at + 1);
          begin_ = at + 1;
          end_ = got;
          break;
        }
        position_ += static_cast<std::int64_t>(got);
      }
      line = line_;
      number = ++number_;
      return true;
    }
    const std::size_t seen = end_ - begin_;
    if (!Fill()) {
      if (begin_ == end_) return false;
      line = std::string_view(buffer_.data() + begin_, end_ - begin_);  // the last line, without a line end
      position_ += static_cast<std::int64_t>(end_ - begin_);
      begin_ = end_;
      noLineEnd_ = true;
      break;
    }
    scanned = begin_ + seen;
  }
  number = ++number_;
  if (number_ == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  crLf_ = !line.empty() && line.back() == '\r';
  if (crLf_) line.remove_suffix(1);
  return true;
}

}  // namespace kvq
