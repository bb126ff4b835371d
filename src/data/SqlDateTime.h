// Date-times in the station database. The program's date-times are day counts
// (DateTimeValue, day 0 = 1899-12-30) of local or UTC wall-clock time; the
// database keeps them without a zone. SQLite has no date-time type, so there
// they are stored as text in one fixed layout that sorts like the times
// ("2024-03-01 06:15:00.000"); PostgreSQL keeps them in `timestamp` columns
// and takes the same text for a parameter. Bind and read every date-time
// through these functions so that comparisons in SQL stay correct.
#pragma once

#include <QtCore/qglobal.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <array>
#include <utility>

#include "data/SqlDialect.h"
#include "foundation/TimeBase.h"

QT_FORWARD_DECLARE_CLASS(QSqlDatabase)
QT_FORWARD_DECLARE_CLASS(QSqlQuery)
QT_FORWARD_DECLARE_CLASS(QString)
QT_FORWARD_DECLARE_CLASS(QVariant)
QT_FORWARD_DECLARE_CLASS(QStringView)

namespace kvq {

// The kind of database behind an open connection, from its driver name.
TSqlDialect DialectOf(const QSqlDatabase& db);

// Whole milliseconds of a day count, rounded to the nearest.
std::int64_t DateTimeToMilliseconds(DateTimeValue value);
DateTimeValue MillisecondsToDateTime(std::int64_t ms);

// "yyyy-MM-dd HH:mm:ss.zzz" of a day count (rounded to the millisecond).
std::string DateTimeText(DateTimeValue value);

// Reads "yyyy-MM-dd", optionally followed by " " or "T" and "HH:mm",
// ":ss" and a fraction of up to 9 digits (rounded to the millisecond).
// False for anything else; `value` is then unchanged.
bool ParseDateTimeText(std::string_view text, DateTimeValue& value);
bool ParseDateTimeText(QStringView text, DateTimeValue& value);

// The parameter value for a date-time on `db`: the text layout above for
// SQLite and PostgreSQL, a zone-less QDateTime for other drivers.
QVariant DateTimeParam(const QSqlDatabase& db, DateTimeValue value);

// Statements that compare TIME_TAG, rewritten so that the database compares
// times as times. SQLite keeps TIME_TAG as text, and software other than
// this program writes other layouts ("2024-05-01 00:00:00" without
// milliseconds, "2024-05-01T00:00:00", "2024-05-01 00:00"), which compare
// wrongly as text against a bound: there each comparison reads the column
// through strftime. A range keeps the key's index by a text range of whole
// days (:KVQ_LO .. :KVQ_HI) and decides the rows of days between the
// bounds' days by their text alone; an equality looks at the texts of that
// minute in both layouts, with " " and with "T" (:KVQ_EQ_...). On PostgreSQL
// an equality "TIME_TAG = :TIME_TAG" becomes the half-millisecond window
// around the time (:KVQ_LO .. :KVQ_HI), so that a row with a
// sub-millisecond part is the row a view shows. Other drivers keep `sql`.
// Recognised: ":STARTTIME <= TIME_TAG", ":STARTTIME < TIME_TAG",
// "TIME_TAG <=:ENDTIME", "TIME_TAG <:ENDTIME", "TIME_TAG = :TIME_TAG",
// "TIME_TAG >= :TIME_TAG1", "TIME_TAG <= :TIME_TAG2".
QString TimesAsTimes(const QSqlDatabase& db, const char* sql);

// The same for a statement of SQLite's own interface on `table`, with ?NNN
// parameters: the condition that TIME_TAG is the time `timeParam` (the
// text DateTimeText writes) among the rows `key` selects (the station and
// sensor), narrowed by the parameters `boundsParam` to `boundsParam` + 3
// (SqliteTimeBounds), each range of them through the key's index.
std::string SqliteTimeEquals(const std::string& table, const std::string& key, int timeParam, int boundsParam);

// Binds the :KVQ_... bounds of a statement from TimesAsTimes (nothing when
// it has none): the times compared lie within [lo, hi] (an equality: lo).
void BindTimeBounds(QSqlQuery& q, const QSqlDatabase& db, DateTimeValue lo, DateTimeValue hi);

// The four texts SqliteTimeEquals narrows by, for the time `time`.
std::array<std::string, 4> SqliteTimeBounds(DateTimeValue time);

// SQLite: the texts of the :KVQ_LO, :KVQ_HI, :KVQ_LO_TOP and :KVQ_HI_BASE
// bounds of a range [lo, hi] of TimesAsTimes, by name.
std::array<std::pair<const char*, std::string>, 4> SqliteRangeBounds(DateTimeValue lo, DateTimeValue hi);

// Reads a date-time field as any driver delivers it (text in the layouts of
// ParseDateTimeText, QDateTime taken as wall-clock time, QDate, QTime as a
// time of day 0, a number as a day count). False for null or unreadable
// values; `value` is then unchanged.
bool FieldDateTime(const QVariant& field, DateTimeValue& value);

}  // namespace kvq
