// Reading log files: one value a line,
//   MM/DD/YYYY HH:MM:SS,STATION.SENSOR,value
// (the layout `kvq export --format log` and the graph's export write), with
// the regional date and time separators. Lines that are empty or begin with
// "!" are comments.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Types.h"

namespace kvq {

// One value read from a line.
struct TLogValue {
  std::string Station;  // before the last "." (may hold dots), blanks around it dropped, upper case
  std::string Sensor;   // after it, likewise
  TimeTag Time = 0;     // local time as written
  double Value = 0.0;
};

enum class TLogLineKind : std::uint8_t {
  Skipped,  // empty (or blank) or a comment: neither written nor refused
  Value,    // one value
  Refused,  // anything else: the reason says why
  Open,     // a quoted field goes on past the line end: join the next line
};

// Reads one line (its line end already gone; a CR left at its end is
// dropped). A value needs exactly three comma-separated fields: a date and
// time that "%J" reads with the regional separators, naming a real moment
// of the years 1985 to 2053 that a time tag can hold, each part within its
// range (blanks around the field allowed); a station and a sensor, split at
// the last "." (so a station ID may hold dots), neither empty nor holding a
// control character other than a line break; and a finite number with "."
// as its decimal sign that fills its whole field, or no number as the
// export spells it: "NaN", "INF", "-INF" ("12,5" is four fields, "nan",
// "1e400" and "12.5x" are refused). A field may be quoted ("...",
// a quote inside doubled), as the export writes a name holding a comma, a
// quote or a line break. A name that is no UTF-8 is read as Windows-1252.
// `reason` (may be null) gets why a line is refused.
TLogLineKind ReadLogLine(std::string_view line, TLogValue& value, std::string* reason = nullptr);

// Reads the date and time of a log line as above; false for anything that
// is not a complete, valid date and time within the range of a time tag.
bool ReadLogTime(std::string_view text, TimeTag& time);

// The lines of a log file, read in large blocks: LF or CR LF line ends, a
// last line without one, a UTF-8 byte order mark before the first line
// dropped. A line longer than kMaxLine bytes (its line end aside) is not
// kept whole: its first bytes come back with TooLong() set, the rest is
// passed over.
class TLogFileReader {
 public:
  TLogFileReader() = default;
  ~TLogFileReader();
  TLogFileReader(const TLogFileReader&) = delete;
  TLogFileReader& operator=(const TLogFileReader&) = delete;

  // Opens `path` for reading; false with the system's reason in `error`
  // (also for a folder).
  bool Open(const std::string& path, std::string* error);
  // The next line without its line end, valid until the next call, and its
  // 1-based number; false at the end of the file or when reading fails
  // (Failed() then says so).
  bool Next(std::string_view& line, std::int64_t& number);
  bool Failed() const { return failed_; }
  // The line Next() gave ended with CR LF (the CR is not in it).
  bool EndedWithCrLf() const { return crLf_; }
  // The line Next() gave is longer than kMaxLine (it holds the first bytes).
  bool TooLong() const { return tooLong_; }
  // The line Next() gave is the last and has no line end: a file copied
  // or read while it was being written may end in a cut line.
  bool NoLineEnd() const { return noLineEnd_; }
  static constexpr std::size_t kMaxLine = 1 << 20;
  // Bytes consumed so far, and the file's size when opened.
  std::int64_t Position() const { return position_; }
  std::int64_t Size() const { return size_; }

 private:
  bool Fill();

  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  std::string line_;  // the head of a line too long to keep
  std::size_t begin_ = 0, end_ = 0;  // unread bytes of buffer_
  bool eof_ = false;
  bool failed_ = false;
  bool tooLong_ = false;
  bool noLineEnd_ = false;
  bool crLf_ = false;
  std::int64_t number_ = 0;
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
};

}  // namespace kvq
