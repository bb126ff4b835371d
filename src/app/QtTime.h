// Day counts (DateTimeValue: day 0 = 1899-12-30, the time of day as the
// fraction) to and from Qt's wall-clock dates and times, zone-less.
//
// How times relate in this program: a time tag counts the seconds of the
// local wall clock since 1984-12-31 00:00:00 (the clock as it reads, not
// the seconds that elapsed), and a day count is the same wall-clock time as
// days since 1899-12-30; the pickers, the settings files and the lists show
// that wall-clock time as it is. The base bias (UTC minus local standard
// time, daylight saving left out) only enters where the UseGMTData option
// turns a wall-clock time into UTC for the station database. So every
// conversion here is plain calendar arithmetic, exact on the days the clocks
// change: "Last 6 Hours" at 08:00 is 02:00 on any day. A wall-clock time the
// local zone skips (02:30 on a spring-forward day in New York) is kept and
// shown as written; the two instants of a repeated hour share their
// wall-clock times. Qt date-times made here carry UTC as a zone-less
// carrier, so that Qt never moves them across a local daylight-saving gap.
#pragma once

#include <QDateTime>

#include "foundation/TimeBase.h"

namespace kvq {

QDateTime ToQDateTime(DateTimeValue value);
DateTimeValue FromQDateTime(const QDateTime& dt);
DateTimeValue FromQDate(const QDate& date);  // the date at 00:00

// A date-time in the locale's short date and long time format, the time
// left out at exactly midnight (settings files, the LastUpdate column).
QString LocaleDateTimeText(DateTimeValue value);
// Reads such a text back (also a date alone); false when it is unreadable.
bool ParseLocaleDateTime(const QString& text, DateTimeValue& value);

}  // namespace kvq
