#include "views/export/IsoTime.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace kvq {

void TIsoTimes::Append(std::string& out, DateTimeValue value) {
  const std::int64_t ms = MillisecondsOfDateTime(value);
  const std::int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  const int millis = static_cast<int>(ms - secs * 1000);
  const TimeTag tag = static_cast<TimeTag>(std::clamp<std::int64_t>(secs, INT32_MIN, INT32_MAX));
  const DateTimeParts t = DecodeTimeTag(tag);
  char text[64];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hours,
                        t.minutes, t.seconds);
  if (millis != 0) n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ".%03d", millis);
  out.append(text, static_cast<std::size_t>(n));
  const std::int64_t halfHour = secs >= 0 ? secs / 1800 : -((-secs + 1799) / 1800);
  if (halfHour != halfHour_) {
    halfHour_ = halfHour;
    const QDate date(t.year, t.month, t.day);
    const QTime time(t.hours, t.minutes, t.seconds);
    const QDateTime local(date, time, Qt::LocalTime);
    // a time the clocks skipped (the hour the clocks go forward) is read
    // with the offset in force before the change, as a logger that keeps
    // standard time wrote it
    const QDateTime before = QDateTime(date, QTime(0, 0), Qt::LocalTime).addSecs(
        std::max(0, t.hours * 3600 + t.minutes * 60 + t.seconds - 3 * 3600));
    if (standard_)
      offset_ = QTimeZone::systemTimeZone().standardTimeOffset(local.isValid() ? local : before);
    else if (local.isValid() && local.time() == time)
      offset_ = local.offsetFromUtc();
    else
      offset_ = before.isValid() ? before.offsetFromUtc() : QTimeZone::systemTimeZone().standardTimeOffset(local);
  }
  if (offset_ == 0) {
    out += 'Z';
    return;
  }
  const int minutes = (offset_ < 0 ? -offset_ : offset_) / 60;
  const int z = std::snprintf(text, sizeof text, "%c%02d:%02d", offset_ < 0 ? '-' : '+', minutes / 60, minutes % 60);
  out.append(text, static_cast<std::size_t>(z));
}

}  // namespace kvq
