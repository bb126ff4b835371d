/*
 * Refreshes the LastUpdate times of the cached station sensors from KV_SITES over the program's
 * connection. One prepared statement is reused for each station, and its answers are cached in a
 * map so that every sensor of a station costs a single query.
 */
#include "app/LastUpdates.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <map>
#include <optional>

#include "data/DBConnect.h"
#include "data/SqlFailure.h"
#include "data/DataDef.h"
#include "data/SqlDateTime.h"
#include "foundation/Messages.h"

namespace kvq {

bool RefreshLastUpdates(TStationSensorCache& entries) {
  std::string error;
  if (!DBConnection().Connect(&error)) {
    ShowError(error);
    return false;
  }
  QSqlQuery q(DBConnection().Database());
  q.setForwardOnly(true);
  if (!q.prepare(QStringLiteral("SELECT LAST_UPDATE FROM KV_SITES WHERE (KV_SITES.STATION_ID = :StationID) "))) {
    ShowError(QueryFailureText(q));
    return false;
  }
  // a station has many sensors: ask once per station (nullopt: no row)
  std::map<std::string, std::optional<DateTimeValue>> known;
  for (int i = 0; i < entries.Count(); ++i) {
    TStationSensorItem* e = entries.Items(i);
    // The uppercased ID serves as both the bound value and the cache key, so "ab1" and "AB1" share
    // one query.
    const QString station = QString::fromStdString(e->StationID).toUpper();
    auto it = known.find(station.toStdString());
    if (it == known.end()) {
      q.bindValue(QStringLiteral(":StationID"), station);
      if (!q.exec()) {
        ShowError(QueryFailureText(q));
        return false;
      }
      std::optional<DateTimeValue> value;
      if (q.next()) {
        DateTimeValue when = 0;
        // A row whose value is NULL or unreadable gives -1.0; with no row, value stays nullopt and
        // the entry is left alone.
        value = FieldDateTime(q.value(0), when) ? when : -1.0;
      }
      // a station's row lost with the connection is not a station without one
      if (QueryFailed(q)) {
        ShowError(QueryFailureText(q));
        return false;
      }
      // Releases the result set before the statement runs again for the next station.
      q.finish();
      it = known.emplace(station.toStdString(), value).first;
    }
    if (it->second) e->LastUpdate = *it->second;
  }
  return true;
}

}  // namespace kvq
