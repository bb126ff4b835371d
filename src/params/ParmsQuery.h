// Running the parameter windows' statements and reading their columns into
// the shown texts. Used by the two models only.
#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QVariant>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "params/ParmsFields.h"

namespace kvq {

using TParmsBinds = std::vector<std::pair<QString, QVariant>>;

// Runs `sql` on `db` with `binds` and calls `row` with each row's record
// until it returns false or the rows end. False with the database's message
// in `error` when the statement fails, also half-way through the rows; an
// exception thrown by `row` (a value that cannot be read) passes through.
bool RunParmsQuery(const QSqlDatabase& db, const char* sql, const TParmsBinds& binds,
                   const std::function<bool(const QSqlRecord&)>& row, std::string* error);

// RunParmsQuery for a model's load: a failing statement, or a value that
// cannot be read, gives the failure with the window's lead-in `context`.
TParmsResult ReadParmsRows(const QSqlDatabase& db, const char* sql, const TParmsBinds& binds, const char* context,
                           const std::function<bool(const QSqlRecord&)>& row);

// Fills controls from the columns of one row. A column that the row does not
// have leaves its control as it is. A value that cannot be read as its kind
// throws EDatabaseError with a message naming it.
class TColumnFiller {
 public:
  TColumnFiller(const QSqlRecord& record, TParmsFields& fields);

  bool Has(const char* column) const { return Index(column) >= 0; }
  QVariant Value(const char* column) const {
    const int i = Index(column);
    return i >= 0 ? record_.value(i) : QVariant();
  }

  // The column's text; empty for null.
  std::string TextOf(const char* column) const;
  // The column as a float, integer or day count; false for null.
  bool RealOf(const char* column, double& value) const;
  bool IntegerOf(const char* column, long long& value) const;
  bool DateTimeOf(const char* column, double& value) const;
  // The column as a time of day, however other software stored it: a bare
  // "HH:MM[:SS[.fff]]" (SQLite's time()), a date and time (its time part),
  // the database's time type, or a number of days (its fraction). The
  // second of the day; false for null. Unreadable: -1.
  int TimeOfDayOf(const char* column) const;

  void Text(const char* column, const char* control);
  // "Y" checks, anything else (and null) unchecks.
  void Check(const char* column, const char* control);
  // The integer selects that item; null or out of range selects none.
  void Code(const char* column, const char* control);
  // The text selects the item equal to it without regard to case.
  void Match(const char* column, const char* control);
  // Fixed-point with `decimals`; null empties.
  void Number(const char* column, const char* control, int decimals);
  // Whole seconds as "hh:nn:ss"; null "00:00:00".
  void Seconds(const char* column, const char* control);
  // The time of day (TimeOfDayOf) as "hh:nn:ss"; null shows `nullText`. A
  // value that is no time of day leaves the control empty and is noted in
  // the fields' Unreadable, and the rest of the record is filled.
  void TimeOfDay(const char* column, const char* control, const char* nullText = nullptr);
  // "mm/dd/yyyy hh:nn:ss"; null empties.
  void DateTime(const char* column, const char* control);
  // A float number of days: the whole days in `dayControl`, the rest of the
  // day as "hh:nn:ss" in `timeControl`; null empties the one and shows
  // "00:00:00" in the other.
  void Days(const char* column, const char* dayControl, const char* timeControl);

 private:
  // The column's place in the record, letter case ignored; -1 when absent.
  // A row has about a hundred columns: they are looked up in a table made
  // once, not searched one by one.
  int Index(const char* column) const { return index_.value(QString::fromLatin1(column).toUpper(), -1); }

  const QSqlRecord& record_;
  TParmsFields& fields_;
  QHash<QString, int> index_;
};

}  // namespace kvq
