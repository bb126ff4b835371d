/*
 * Runs a parameter window's statement through Qt's SQL classes and turns each row's columns into
 * the texts, check states and list selections that the window shows. ReadParmsRows wraps
 * RunParmsQuery and catches the EDatabaseError that a column reader throws, turning it into a
 * failed result with the window's lead-in. A row callback can build a TColumnFiller over each
 * record. The filler indexes the record's column names once, in its constructor, and each of its
 * fill methods writes into the shared TParmsFields. An unreadable time of day is noted in
 * Unreadable; every other unreadable value throws.
 */
#include "params/ParmsQuery.h"

#include <QSqlQuery>

#include <algorithm>
#include <cmath>

#include "data/DatabaseError.h"
#include "data/SqlDateTime.h"
#include "data/SqlFailure.h"
#include "foundation/Directive.h"
#include "params/ParmsText.h"

namespace kvq {

bool RunParmsQuery(const QSqlDatabase& db, const char* sql, const TParmsBinds& binds,
                   const std::function<bool(const QSqlRecord&)>& row, std::string* error) {
  // This is checked before preparing, so a connection that is closed or was never opened gets a
  // plain message instead of a driver error.
  if (!db.isValid() || !db.isOpen()) {
    *error = "The database is not connected.";
    return false;
  }
  QSqlQuery q(db);
  // Each record is read once and in order, so the driver need not keep rows for scrolling back.
  q.setForwardOnly(true);
  if (!q.prepare(QString::fromLatin1(sql))) {
    *error = QueryFailureText(q);
    return false;
  }
  for (const auto& [name, value] : binds) q.bindValue(name, value);
  if (!q.exec()) {
    *error = QueryFailureText(q);
    return false;
  }
  while (q.next()) {
    // A callback that returns false stops the read and counts as success, and the failure check
    // below is skipped because the rows did not run out.
    if (!row(q.record())) return true;
  }
  // the rows may have ended because the connection went away
  if (QueryFailed(q)) {
    *error = QueryFailureText(q);
    return false;
  }
  return true;
}

TParmsResult ReadParmsRows(const QSqlDatabase& db, const char* sql, const TParmsBinds& binds, const char* context,
                           const std::function<bool(const QSqlRecord&)>& row) {
  std::string error;
  try {
    // Only EDatabaseError is caught here. Any other exception from the callback passes on to the
    // caller.
    if (!RunParmsQuery(db, sql, binds, row, &error)) return TParmsResult::Failed(context, error);
  } catch (const EDatabaseError& e) {
    return TParmsResult::Failed(context, e.what());
  }
  // A default result has both Success and Found set to true.
  return {};
}

namespace {

std::string Quoted(const QVariant& v) { return "'" + v.toString().toStdString() + "'"; }

// The value as a notice quotes it: its first 40 characters, control
// characters (and a NUL in a blob) as "?".
std::string QuotedShort(const QVariant& v) {
  QString text = v.toString();
  const bool cut = text.size() > 40;
  // The cut is made before control characters are replaced. Example: a 50-character value shows
  // its first 40 characters, then "..." inside the closing quote.
  text.truncate(40);
  for (QChar& c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char('?');
  return "'" + text.toStdString() + (cut ? "...'" : "'");
}

// A number of `min` to `max` digits at `at`, moving it on.
bool Digits(std::string_view text, std::size_t& at, std::size_t min, std::size_t max, int& value) {
  std::size_t n = 0;
  value = 0;
  while (at < text.size() && n < max && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0'), ++n;
  return n >= min;
}

// "H:MM" or "HH:MM", then ":SS" and ".fff" if they are there: the second of
// the day (the fraction dropped, as the controls show whole seconds).
bool BareClock(std::string_view text, int& seconds) {
  std::size_t at = 0;
  int h = 0, m = 0, s = 0, fraction = 0;
  // Example: "7:05:30" gives h 7, m 5 and s 30, so 25530 seconds. "7:5" fails because the minutes
  // need exactly two digits.
  if (!Digits(text, at, 1, 2, h) || at >= text.size() || text[at++] != ':' || !Digits(text, at, 2, 2, m)) return false;
  if (at < text.size() && text[at] == ':') {
    ++at;
    if (!Digits(text, at, 2, 2, s)) return false;
    // The ++at inside the call steps over the '.' before the fraction is read. A '.' with no digit
    // after it fails the whole text.
    if (at < text.size() && text[at] == '.' && !Digits(text, ++at, 1, 9, fraction)) return false;
  }
  // Anything left over, such as a trailing date part, rejects the text, so TimeOfDayOf goes on to
  // its other readings.
  if (at != text.size() || h > 23 || m > 59 || s > 59) return false;
  seconds = h * 3600 + m * 60 + s;
  return true;
}

}  // namespace

TColumnFiller::TColumnFiller(const QSqlRecord& record, TParmsFields& fields) : record_(record), fields_(fields) {
  index_.reserve(record.count());
  // Inserting from the last column back lets an earlier index overwrite a later one. Names are
  // upper-cased here and in Index, so lookups ignore case.
  for (int i = record.count() - 1; i >= 0; --i) index_.insert(record.fieldName(i).toUpper(), i);  // the first of twins wins
}

std::string TColumnFiller::TextOf(const char* column) const {
  const QVariant v = Value(column);
  return v.isNull() ? std::string() : v.toString().toStdString();
}

bool TColumnFiller::RealOf(const char* column, double& value) const {
  const QVariant v = Value(column);
  if (v.isNull()) return false;
  bool ok = false;
  value = v.toDouble(&ok);
  // A text that does not parse is rejected, and so is a stored NaN or infinity, so neither reaches
  // a control.
  if (!ok || !std::isfinite(value))
    throw EDatabaseError(Quoted(v) + " in " + column + " is not a valid floating point value");
  return true;
}

bool TColumnFiller::IntegerOf(const char* column, long long& value) const {
  const QVariant v = Value(column);
  if (v.isNull()) return false;
  bool ok = false;
  value = v.toLongLong(&ok);
  if (!ok) {
    // a float column holding a whole number
    const double d = v.toDouble(&ok);
    // Example: 12.0 stored as a float is accepted as 12. 12.5, NaN and magnitudes of 9e18 or more
    // are refused instead of being cast out of the long long range.
    if (ok && std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18) {
      value = static_cast<long long>(d);
      return true;
    }
    throw EDatabaseError(Quoted(v) + " in " + column + " is not a valid integer value");
  }
  return true;
}

bool TColumnFiller::DateTimeOf(const char* column, double& value) const {
  const QVariant v = Value(column);
  if (v.isNull()) return false;
  DateTimeValue t = 0;
  if (!FieldDateTime(v, t)) throw EDatabaseError(Quoted(v) + " in " + column + " is not a valid date and time");
  value = t;
  return true;
}

void TColumnFiller::Text(const char* column, const char* control) {
  if (Has(column)) fields_.Texts[control] = TextOf(column);
}

void TColumnFiller::Check(const char* column, const char* control) {
  // The comparison is exact and case-sensitive: "y" or " Y" leaves the box unchecked.
  if (Has(column)) fields_.Checks[control] = TextOf(column) == "Y";
}

void TColumnFiller::Code(const char* column, const char* control) {
  if (!Has(column)) return;
  // operator[] creates an empty list for a control not seen before. Its selection then stays -1,
  // because no code fits zero items.
  TChoice& list = fields_.Lists[control];
  long long code = 0;
  const bool set = IntegerOf(column, code);
  // Example: code 2 with five items selects the third item, while 5 or -1 selects none.
  list.Selected = set && code >= 0 && code < static_cast<long long>(list.Items.size()) ? static_cast<int>(code) : -1;
}

void TColumnFiller::Match(const char* column, const char* control) {
  if (!Has(column)) return;
  TChoice& list = fields_.Lists[control];
  // Null is tested on the raw value because TextOf also returns empty text for null, and
  // SelectText would then search for the empty text.
  if (Value(column).isNull())
    list.Selected = -1;
  else
    list.SelectText(TextOf(column));
}

void TColumnFiller::Number(const char* column, const char* control, int decimals) {
  if (!Has(column)) return;
  double v = 0;
  fields_.Texts[control] = RealOf(column, v) ? FixedText(v, decimals) : std::string();
}

void TColumnFiller::Seconds(const char* column, const char* control) {
  if (!Has(column)) return;
  long long s = 0;
  // A null value shows "00:00:00". A value that is not an integer throws from IntegerOf and stops
  // the rest of the row.
  fields_.Texts[control] = ClockText(IntegerOf(column, s) ? s : 0);
}

int TColumnFiller::TimeOfDayOf(const char* column) const {
  const QVariant v = Value(column);
  if (v.isNull()) return -2;
  // Only string values get the clock and day-count readings. Values of any other type go straight
  // to FieldDateTime.
  if (v.metaType().id() == QMetaType::QString) {
    const std::string text = v.toString().trimmed().toStdString();
    int seconds = 0;
    if (BareClock(text, seconds)) return seconds;
    // a number of days in a text column ("1.5" is noon)
    double days = 0;
    // SecondsOfDay keeps only the fraction, so "2.25" gives 21600 seconds, which is 06:00. A text
    // that is neither a clock nor a number falls through to FieldDateTime.
    if (TryParseReal(text, days) && std::isfinite(days)) return SecondsOfDay(days);
  }
  DateTimeValue t = 0;
  if (FieldDateTime(v, t)) return SecondsOfDay(t);
  // -1 marks a value that none of the readings accepted. The -2 above marks null, so callers can
  // tell the two apart.
  return -1;
}

void TColumnFiller::TimeOfDay(const char* column, const char* control, const char* nullText) {
  if (!Has(column)) return;
  const int seconds = TimeOfDayOf(column);
  if (seconds >= 0) {
    fields_.Texts[control] = ClockText(seconds);
  } else if (seconds == -2) {
    // For null (-2), nullText is shown when it is given, and "00:00:00" otherwise.
    fields_.Texts[control] = nullText ? std::string(nullText) : ClockText(0);
  } else {
    // shown empty; the load goes on with the other columns
    fields_.Texts[control] = std::string();
    // once, however many rows (decoding schemes) carry it
    std::string reason = QuotedShort(Value(column)) + " in " + column + " is not a time of day";
    // Duplicates are matched on the full reason, which names the column, so the same bad value in
    // another column is listed separately.
    if (std::find(fields_.Unreadable.begin(), fields_.Unreadable.end(), reason) == fields_.Unreadable.end())
      fields_.Unreadable.push_back(std::move(reason));
  }
}

void TColumnFiller::DateTime(const char* column, const char* control) {
  if (!Has(column)) return;
  double t = 0;
  // A value that is not a date and time throws from DateTimeOf, which stops the rest of the row.
  fields_.Texts[control] = DateTimeOf(column, t) ? DateTimeShownText(t) : std::string();
}

void TColumnFiller::Days(const char* column, const char* dayControl, const char* timeControl) {
  if (!Has(column)) return;
  double v = 0;
  if (!RealOf(column, v)) {
    // clear() on operator[] creates an empty entry when the control has none, so the day control
    // ends up empty either way.
    fields_.Texts[dayControl].clear();
    fields_.Texts[timeControl] = ClockText(0);
    return;
  }
  long long days = static_cast<long long>(std::trunc(v));
  // Example: -1.25 gives days -1 and seconds round(0.25 × 86400) = 21600, shown as "-1" and
  // "06:00:00".
  long long seconds = std::llround(std::fabs(v - std::trunc(v)) * 86400.0);
  // Example: 2.999999999 rounds to 86400 seconds, so it shows as day 3 and "00:00:00".
  if (seconds >= 86400) {  // a fraction that rounds to a whole day
    seconds = 0;
    days += v < 0 ? -1 : 1;
  }
  fields_.Texts[dayControl] = std::to_string(days);
  fields_.Texts[timeControl] = ClockText(seconds);
}

}  // namespace kvq
