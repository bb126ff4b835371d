#include "app/QtTime.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace kvq {

namespace {
const QDate kDayZero(1899, 12, 30);
}

QDateTime ToQDateTime(DateTimeValue value) {
  // whole milliseconds first, so that 23:59:59.9996 becomes the next day
  const qint64 total = std::llround(value * 86400000.0);
  const qint64 days = total >= 0 ? total / 86400000 : -((-total + 86400000 - 1) / 86400000);
  const int ms = static_cast<int>(total - days * 86400000);
  return QDateTime(kDayZero.addDays(days), QTime::fromMSecsSinceStartOfDay(ms), Qt::UTC);
}

DateTimeValue FromQDate(const QDate& date) { return static_cast<double>(kDayZero.daysTo(date)); }

DateTimeValue FromQDateTime(const QDateTime& dt) {
  return FromQDate(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

namespace {

// The locale's long time format without its time zone: the stored texts are
// wall-clock times.
QString LongTimeFormat(const QLocale& locale) {
  QString f = locale.timeFormat(QLocale::LongFormat);
  f.remove(QRegularExpression(QStringLiteral("\\s*t+")));
  return f.trimmed();
}

// The locale's short date with a four-digit year, so that the text reads
// back as the same date in any century.
QString ShortDateFormat(const QLocale& locale) {
  QString f = locale.dateFormat(QLocale::ShortFormat);
  if (!f.contains(QStringLiteral("yyyy"))) f.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
  return f;
}

}  // namespace

QString LocaleDateTimeText(DateTimeValue value) {
  const QLocale locale = QLocale::system();
  const QDateTime dt = ToQDateTime(value);
  QString text = locale.toString(dt.date(), ShortDateFormat(locale));
  if (dt.time() != QTime(0, 0)) text += QLatin1Char(' ') + locale.toString(dt.time(), LongTimeFormat(locale));
  return text;
}

bool ParseLocaleDateTime(const QString& text, DateTimeValue& value) {
  const QLocale locale = QLocale::system();
  const QString t = text.simplified();
  const QString dateFormat = ShortDateFormat(locale);
  // Date and time are read apart: as one local date-time, Qt would move a
  // time in a daylight-saving gap (or refuse it).
  const int dateWords = static_cast<int>(dateFormat.simplified().count(QLatin1Char(' '))) + 1;
  const QStringList words = t.split(QLatin1Char(' '));
  const QDate d = locale.toDate(words.mid(0, dateWords).join(QLatin1Char(' ')), dateFormat);
  if (!d.isValid()) return false;
  QTime time(0, 0);
  if (words.size() > dateWords) {
    time = locale.toTime(words.mid(dateWords).join(QLatin1Char(' ')), LongTimeFormat(locale));
    if (!time.isValid()) return false;
  }
  value = FromQDate(d) + time.msecsSinceStartOfDay() / 86400000.0;
  return true;
}

}  // namespace kvq
