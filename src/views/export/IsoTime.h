// Times of the program in ISO 8601 with their offset from UTC:
// "2009-03-08T03:00:00-06:00", milliseconds where there are some, "Z" for
// no offset. The program's times are local standard time: loggers keep it
// all year (their records go on through the hour the clocks skip in spring
// and never repeat one in autumn), and a database that stores UTC is shown
// in it. So the offset is the zone's standard offset at that date, without
// daylight saving: every time names one instant, and they stay in order.
// The times of a database that stores UTC are written in UTC, with "Z".
#pragma once

#include <cstdint>
#include <string>

#include "foundation/TimeBase.h"

namespace kvq {

class TIsoTimes {
 public:
  // With `utc` the times are those of a database that stores UTC, shown in
  // local standard time (TDBViewDataCache::GmtOffset() before UTC): they
  // are written in UTC again.
  explicit TIsoTimes(bool utc = false);
  // Appends the text of `value` to `out`. The zone's standard offset is
  // looked up once a day of local time.
  void Append(std::string& out, DateTimeValue value);

 private:
  bool utc_ = false;
  std::int64_t utcOffsetMs_ = 0;  // UTC minus local standard time
  std::int64_t day_ = INT64_MIN;
  int offset_ = 0;  // seconds east of UTC
};

}  // namespace kvq
