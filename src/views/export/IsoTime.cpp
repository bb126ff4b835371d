/*
 * Turns program times into ISO 8601 text. Each value goes to milliseconds, is shifted back to UTC
 * when the database stores UTC, and is split into whole seconds and a millisecond rest. It is then
 * printed with the zone's standard offset. That offset is cached per local day in day_ and
 * offset_, so a run of times in order looks the zone up once a day.
 */
#include "views/export/IsoTime.h"

#include <QDateTime>
#include <QTimeZone>

#include "data/DBCache.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdio>

namespace kvq {

TIsoTimes::TIsoTimes(bool utc)
    : utc_(utc), utcOffsetMs_(utc ? std::llround(TDBViewDataCache::GmtOffset() * 86400000.0) : 0) {}

void TIsoTimes::Append(std::string& out, DateTimeValue value) {
  // back to the time the database stores, to the millisecond
  const std::int64_t ms = MillisecondsOfDateTime(value) + (utc_ ? utcOffsetMs_ : 0);
  // Floor division keeps the millisecond rest in 0..999 before the epoch too: -1500 ms gives -2 s
  // and 500 ms.
  const std::int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  const int millis = static_cast<int>(ms - secs * 1000);
  const TimeTag tag = static_cast<TimeTag>(std::clamp<std::int64_t>(secs, INT32_MIN, INT32_MAX));
  const DateTimeParts t = DecodeTimeTag(tag);
  char text[64];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hours,
                        t.minutes, t.seconds);
  if (millis != 0) n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ".%03d", millis);
  out.append(text, static_cast<std::size_t>(n));
  const std::int64_t day = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  if (day != day_) {
    day_ = day;
    const QDateTime noon(QDate(t.year, t.month, t.day), QTime(12, 0), QTimeZone::utc());
    offset_ = QTimeZone::systemTimeZone().standardTimeOffset(noon);
  }
  if (utc_ || offset_ == 0) {
    out += 'Z';
    return;
  }
  const int minutes = (offset_ < 0 ? -offset_ : offset_) / 60;
  const int z = std::snprintf(text, sizeof text, "%c%02d:%02d", offset_ < 0 ? '-' : '+', minutes / 60, minutes % 60);
  out.append(text, static_cast<std::size_t>(z));
}

}  // namespace kvq
