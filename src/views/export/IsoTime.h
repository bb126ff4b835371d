// Times of the program (local civil time, or local standard time for a
// database that stores UTC) in ISO 8601 with their offset from UTC:
// "2009-03-08T03:00:00-05:00", milliseconds where there are some, "Z" for
// no offset.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/TimeBase.h"

namespace kvq {

class TIsoTimes {
 public:
  // `standardTime`: the times are local standard time all year.
  explicit TIsoTimes(bool standardTime = false) : standard_(standardTime) {}
  // Appends the text of `value` to `out`. The system's offset is looked up
  // once per half hour of local time (zones change their offset on the hour
  // or the half hour).
  void Append(std::string& out, DateTimeValue value);
  std::string Text(DateTimeValue value) {
    std::string text;
    Append(text, value);
    return text;
  }

 private:
  bool standard_;
  std::int64_t halfHour_ = INT64_MIN;
  int offset_ = 0;  // seconds east of UTC
};

}  // namespace kvq
