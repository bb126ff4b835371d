#include "data/DBCache.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTimeZone>
#include <QVariant>
#include <algorithm>
#include <limits>
#include <map>

#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "data/DatabaseError.h"
#include "data/SqlDateTime.h"
#include "data/SqlFailure.h"
#include "data/TimeValueRows.h"
#include "foundation/Directive.h"
#include "foundation/Messages.h"

namespace kvq {

namespace {

// Queries by time boundary code: 0 "Start >= and <= End", 1 "Start >= and < End",
// 2 "Start > and <= End".
const char* const kSensorQueries[3] = {
    "SELECT * FROM KV_DATA1 WHERE (STATION_ID=:STATION_ID) AND (SENSORNAME=:SENSORNAME) AND (:STARTTIME <= "
    "TIME_TAG) AND (TIME_TAG <=:ENDTIME) ORDER BY TIME_TAG ",
    "SELECT * FROM KV_DATA1 WHERE (STATION_ID=:STATION_ID) AND (SENSORNAME=:SENSORNAME) AND (:STARTTIME <= "
    "TIME_TAG) AND (TIME_TAG <:ENDTIME) ORDER BY TIME_TAG ",
    "SELECT * FROM KV_DATA1 WHERE (STATION_ID=:STATION_ID) AND (SENSORNAME=:SENSORNAME) AND (:STARTTIME < "
    "TIME_TAG) AND (TIME_TAG <=:ENDTIME) ORDER BY TIME_TAG ",
};

const char* const kPostProcessedQueries[3] = {
    "SELECT * FROM KV_PPDATA1 WHERE (STATION_ID=:STATION_ID) AND (SENSORNAME=:SENSORNAME) AND "
    "(DATA_LABEL=:DATA_LABEL) AND (:STARTTIME <= TIME_TAG) AND (TIME_TAG <=:ENDTIME) ORDER BY TIME_TAG ",
    "SELECT * FROM KV_PPDATA1 WHERE (STATION_ID=:STATION_ID) AND (SENSORNAME=:SENSORNAME) AND "
    "(DATA_LABEL=:DATA_LABEL) AND (:STARTTIME <= TIME_TAG) AND (TIME_TAG <:ENDTIME) ORDER BY TIME_TAG ",
    "SELECT * FROM KV_PPDATA1 WHERE (STATION_ID=:STATION_ID) AND (SENSORNAME=:SENSORNAME) AND "
    "(DATA_LABEL=:DATA_LABEL) AND (:STARTTIME < TIME_TAG) AND (TIME_TAG <=:ENDTIME) ORDER BY TIME_TAG ",
};

const char kReferenceQuery[] =
    "SELECT REFERENCE_1, REFERENCE_2 FROM KV_SITESENSORS WHERE (STE_STATION_ID=:STATION_ID) AND "
    "(SENSORNAME=:SENSORNAME) ";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A query on the program's connection, forward only (rows are read once).
QSqlQuery NewQuery(const QSqlDatabase& db) {
  QSqlQuery q(db);
  q.setForwardOnly(true);
  return q;
}

void PrepareOrRaise(QSqlQuery& q, const QString& sql) {
  if (!q.prepare(sql)) throw EDatabaseError(QueryFailureText(q));
}

void ExecOrRaise(QSqlQuery& q) {
  if (!q.exec()) throw EDatabaseError(QueryFailureText(q));
}

// The program's connection, reopened when it went away. False with the
// reason in `error` when there is none.
bool HaveDatabase(QSqlDatabase& db, std::string& error) {
  if (!DBConnection().Connect(&error)) return false;
  db = DBConnection().Database();
  return true;
}

}  // namespace

TDBViewDataCacheItem& TDBViewDataCache::ItemFor(const std::string& station, const std::string& sensor) {
  // as the database compares them: "lake" and "LAKE" are two stations
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if ((*it)->Station == station && (*it)->Sensor == sensor) return **it;
  }
  items_.push_back(std::make_unique<TDBViewDataCacheItem>(station, sensor));
  return *items_.back();
}

TDBViewDataCacheItem& TDBViewDataCache::ItemFor(const std::string& station, const std::string& sensor,
                                                const std::string& label) {
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if ((*it)->Station == station && (*it)->Sensor == sensor && (*it)->Label == label)
      return **it;
  }
  items_.push_back(std::make_unique<TDBViewDataCacheItem>(station, sensor, label));
  return *items_.back();
}

void TDBViewDataCache::Clear() {
  items_.clear();
  RangeStart = 0;
  RangeEnd = 0;
}

void TDBViewDataCache::LoadSensorData(const TDataFileStationSensor& request) { Load(request, false); }

void TDBViewDataCache::LoadPostProcessedData(const TDataFileStationSensor& request) { Load(request, true); }

// The statements of a load or a later look, each prepared once at its first
// use (so that a broken sensor table fails the load only after the first
// sensor's values are in).
struct TDBViewDataCache::TQueries {
  TQueries(const QSqlDatabase& database, bool postProcessed, int boundary)
      : db(database),
        text(TimesAsTimes(db, postProcessed ? kPostProcessedQueries[boundary] : kSensorQueries[boundary])),
        data(NewQuery(db)),
        references(NewQuery(db)) {}
  QSqlDatabase db;
  QString text;
  // SQLite's and PostgreSQL's rows come through their own interfaces
  // (ReadNativeTimeValueRows); `data` serves the other drivers
  QSqlQuery data;
  bool dataPrepared = false;
  QSqlQuery references;
  bool referencesPrepared = false;
};

void TDBViewDataCache::Load(const TDataFileStationSensor& request, bool postProcessed) {
  Clear();
  if (!DBConnection().Connect()) throw EDatabaseError("Error connecting database.");
  RangeStart = request.Start;
  RangeEnd = request.End;
  postProcessed_ = postProcessed;
  useGMT_ = request.UseGMT;
  const int boundary = request.TimeBoundary >= 0 && request.TimeBoundary <= 2 ? request.TimeBoundary : 0;
  const DateTimeValue lo = TimeTagToDateTime(request.Start), hi = TimeTagToDateTime(request.End);
  TQueries queries(DBConnection().Database(), postProcessed, boundary);
  // entry by entry: a failure leaves the entries read before it, and none after
  for (int g = 0; g < request.ItemCount(); ++g) {
    const TDataFileStationSensorItem& group = *request.Items(g);
    for (std::size_t k = 0; k < group.Stations.size() && k < group.Sensors.size(); ++k) {
      const std::string& station = group.Stations[k];
      const std::string& sensor = group.Sensors[k];
      const std::string label = k < group.Labels.size() ? group.Labels[k] : std::string();
      Fill(postProcessed ? ItemFor(station, sensor, label) : ItemFor(station, sensor), lo, hi, queries, true);
    }
  }
}

int TDBViewDataCache::Follow() {
  if (items_.empty()) return 0;
  if (!DBConnection().Connect()) throw EDatabaseError("Error connecting database.");
  // to the end of the time base: whatever the collection software writes
  const DateTimeValue far = TimeTagToDateTime(std::numeric_limits<TimeTag>::max());
  int added = 0;
  DateTimeValue newest = TimeTagToDateTime(RangeEnd);
  const QSqlDatabase db = DBConnection().Database();
  TQueries after(db, postProcessed_, 2), all(db, postProcessed_, 0);
  for (const auto& item : items_) {
    const std::size_t before = item->Times.size();
    // the rows after the last one read (all from the start for an entry
    // without any)
    if (before > 0)
      Fill(*item, item->Times.back(), far, after, false);
    else
      Fill(*item, TimeTagToDateTime(RangeStart), far, all, false);
    added += static_cast<int>(item->Times.size() - before);
    if (!item->Times.empty()) newest = std::max(newest, item->Times.back());
  }
  RangeEnd = std::max(RangeEnd, SecondOfDateTime(newest));
  return added;
}

namespace {

// The rows still to come up to `hi` when `count` rows spanned `first` to
// `last`: a little more than their spacing promises, at most eight million
// (rows dense at first and sparse later must not claim the memory of a
// dense range).
std::size_t ExpectedRows(DateTimeValue first, DateTimeValue last, std::size_t count, DateTimeValue hi) {
  const double spacing = (last - first) / static_cast<double>(count - 1);
  const double rows = (hi - last) / spacing;
  constexpr double kMost = 8'000'000;
  return rows > 0 ? static_cast<std::size_t>(std::min(kMost, rows * 1.02 + 16)) : 0;
}

}  // namespace

void TDBViewDataCache::Fill(TDBViewDataCacheItem& item, DateTimeValue from, DateTimeValue to, TQueries& queries,
                            bool whole) {
  const QSqlDatabase& db = queries.db;
  const bool postProcessed = postProcessed_;
  const double offset = useGMT_ ? GmtOffset() : 0.0;
  const QVariant start = DateTimeParam(db, from + offset);
  const QVariant end = DateTimeParam(db, to + offset);
  const char* table = postProcessed ? "KV_PPDATA1" : "KV_DATA1";
  const char* valueColumn = postProcessed ? "PP_VALUE" : "ED_VALUE";
  const DateTimeValue lo = from + offset;
  const DateTimeValue hi = to + offset;
  const std::size_t before = item.Times.size();
  try {
    // Whole milliseconds, as the database keeps them, so that a time read
    // here and the same time computed elsewhere are the same number.
    // After the first rows, room is made for as many as their spacing
    // promises up to `hi`, so that the lists are not copied as they grow.
    constexpr std::size_t kProbe = 1024;
    DateTimeValue firstRow = 0;
    const auto append = [&item, &firstRow, offset, before, hi](DateTimeValue time, double value) {
      const std::size_t read = item.Times.size() - before;
      if (read == 0) firstRow = time;
      if (read == kProbe && time > firstRow)
        item.Reserve(item.Times.size() + ExpectedRows(firstRow, time, kProbe, hi));
      item.Append(MillisecondsToDateTime(DateTimeToMilliseconds(time - offset)), value);
    };
    const std::string what = FormatStr("%s for %s.%s", table, item.Station, item.Sensor);
    if (!ReadNativeTimeValueRows(db, queries.text.toStdString(),
                                 RowRangeParams(db, item.Station, item.Sensor, item.Label, lo, hi), valueColumn, what,
                                 append)) {
      QSqlQuery& data = queries.data;
      if (!queries.dataPrepared) {
        PrepareOrRaise(data, queries.text);
        queries.dataPrepared = true;
      }
      data.bindValue(QStringLiteral(":STATION_ID"), Q(item.Station));
      data.bindValue(QStringLiteral(":SENSORNAME"), Q(item.Sensor));
      if (postProcessed) data.bindValue(QStringLiteral(":DATA_LABEL"), Q(item.Label));
      data.bindValue(QStringLiteral(":STARTTIME"), start);
      data.bindValue(QStringLiteral(":ENDTIME"), end);
      BindTimeBounds(data, db, lo, hi);
      ExecOrRaise(data);
      ReadTimeValueRows(data, valueColumn, what, append);
      data.finish();
    }
  } catch (const EDatabaseError& e) {
    // Part of the rows would pass for all of them: a whole load keeps none;
    // a later look keeps what was read before it
    item.Times.resize(whole ? 0 : before);
    item.Values.resize(whole ? 0 : before);
    item.LoadError = e.what();
    throw;
  }
  SortByTime(item.Times, item.Values);
  item.Compact();
  if (postProcessed || !whole) return;

  item.Reference1 = 0.0;
  item.Reference2 = 0.0;
  QSqlQuery& references = queries.references;
  try {
    if (!queries.referencesPrepared) {
      PrepareOrRaise(references, QString::fromLatin1(kReferenceQuery));
      queries.referencesPrepared = true;
    }
    references.bindValue(QStringLiteral(":STATION_ID"), Q(item.Station));
    references.bindValue(QStringLiteral(":SENSORNAME"), Q(item.Sensor));
    ExecOrRaise(references);
    if (references.next()) {
      if (!references.isNull(0)) item.Reference1 = references.value(0).toDouble();
      if (!references.isNull(1)) item.Reference2 = references.value(1).toDouble();
    }
    if (QueryFailed(references)) throw EDatabaseError(QueryFailureText(references));
    references.finish();
  } catch (const EDatabaseError& e) {
    item.LoadError = e.what();
    throw;
  }
}

TBatchOutcome TDBViewDataCache::WriteValues(const std::vector<TValueWrite>& writes, bool postProcessed,
                                            bool useGMT, const std::string& action) {
  TBatchOutcome outcome;
  QSqlDatabase db;
  if (!writes.empty() && !HaveDatabase(db, outcome.Error)) return outcome;
  std::vector<TValueWrite> stored = writes;
  const double offset = useGMT ? GmtOffset() : 0.0;
  for (TValueWrite& w : stored) w.Time = MillisecondsToDateTime(DateTimeToMilliseconds(w.Time + offset));
  outcome = WriteValueBatch(db, stored, postProcessed, action);
  if (!outcome.Written) return outcome;
  // once a data source: its corrections cannot be taken back
  static std::string saidFor;
  const std::string source =
      DBConnection().Alias + '\n' + db.hostName().toStdString() + '\n' + db.databaseName().toStdString();
  if (!writes.empty() && !outcome.Journalled && saidFor != source) {
    saidFor = source;
    ShowInfo(kNotJournalled);
  }
  // the deleted points leave each entry in one pass
  std::map<TDBViewDataCacheItem*, std::vector<DateTimeValue>> gone;
  for (const TValueWrite& w : writes) {
    TDBViewDataCacheItem& item = postProcessed ? ItemFor(w.Station, w.Sensor, w.Label) : ItemFor(w.Station, w.Sensor);
    if (w.Delete)
      gone[&item].push_back(w.Time);
    else
      item.Put(w.Time, w.Value);
  }
  for (auto& [item, times] : gone) item->RemoveAll(std::move(times));
  return outcome;
}

TDBViewDataCache::TStoredRange TDBViewDataCache::StoredRange() const {
  if (!DBConnection().Connect()) throw EDatabaseError("Error connecting database.");
  TStoredRange range;
  range.Offset = useGMT_ ? GmtOffset() : 0.0;
  range.Lo = TimeTagToDateTime(RangeStart) + range.Offset;
  range.Hi = TimeTagToDateTime(RangeEnd) + range.Offset;
  return range;
}

void TDBViewDataCache::Originals(const TDBViewDataCacheItem& item, std::vector<DateTimeValue>& times,
                                 std::vector<double>& values, bool removedToo) {
  times.clear();
  values.clear();
  if (postProcessed_) return;
  const TStoredRange range = StoredRange();
  const QSqlDatabase db = DBConnection().Database();
  static const char kOriginals[] =
      "SELECT TIME_TAG, ORIG_VALUE FROM KV_DATA1 WHERE (STATION_ID=:STATION_ID) AND (SENSORNAME=:SENSORNAME) AND "
      "(:STARTTIME <= TIME_TAG) AND (TIME_TAG <=:ENDTIME) AND ED_VALUE IS NOT NULL AND ORIG_VALUE <> ED_VALUE "
      "ORDER BY TIME_TAG ";
  static const char kOriginalsAndRemoved[] =
      "SELECT TIME_TAG, ORIG_VALUE FROM KV_DATA1 WHERE (STATION_ID=:STATION_ID) AND (SENSORNAME=:SENSORNAME) AND "
      "(:STARTTIME <= TIME_TAG) AND (TIME_TAG <=:ENDTIME) AND ORIG_VALUE IS NOT NULL AND "
      "(ED_VALUE IS NULL OR ORIG_VALUE <> ED_VALUE) ORDER BY TIME_TAG ";
  ReadNativeTimeValueRows(db, TimesAsTimes(db, removedToo ? kOriginalsAndRemoved : kOriginals).toStdString(),
                          RowRangeParams(db, item.Station, item.Sensor, {}, range.Lo, range.Hi), "ORIG_VALUE",
                          FormatStr("KV_DATA1 for %s.%s", item.Station, item.Sensor),
                          [&](DateTimeValue time, double value) {
                            times.push_back(MillisecondsToDateTime(DateTimeToMilliseconds(time - range.Offset)));
                            values.push_back(value);
                          });
  SortByTime(times, values);
}

void TDBViewDataCache::Flags(const TDBViewDataCacheItem& item, std::vector<TPointFlags>& flags, bool everyRow) {
  flags.clear();
  if (postProcessed_) return;
  const TStoredRange range = StoredRange();
  const QSqlDatabase db = DBConnection().Database();
  // a row of a flag class: a value corrected since it was stored, an alarm
  // flag set, a general flag with a text
  static const char kColumns[] =
      "SELECT TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE, FLAG1, FLAG2, FLAG3, FLAG4, HIGH_HIGH_FLAG, HIGH_FLAG, "
      "LOW_FLAG, LOW_LOW_FLAG, ROC_FLAG, NO_CHG_FLAG FROM KV_DATA1 WHERE (STATION_ID=:STATION_ID) AND "
      "(SENSORNAME=:SENSORNAME) AND (:STARTTIME <= TIME_TAG) AND (TIME_TAG <=:ENDTIME) AND ED_VALUE IS NOT NULL ";
  const std::string sql = std::string(kColumns) +
                          (everyRow ? std::string() : "AND " + FlagClassesCondition(kAllFlagClasses) + " ") +
                          "ORDER BY TIME_TAG ";
  QSqlQuery q(db);
  q.setForwardOnly(true);
  PrepareOrRaise(q, TimesAsTimes(db, sql.c_str()));
  q.bindValue(QStringLiteral(":STATION_ID"), Q(item.Station));
  q.bindValue(QStringLiteral(":SENSORNAME"), Q(item.Sensor));
  q.bindValue(QStringLiteral(":STARTTIME"), DateTimeParam(db, range.Lo));
  q.bindValue(QStringLiteral(":ENDTIME"), DateTimeParam(db, range.Hi));
  BindTimeBounds(q, db, range.Lo, range.Hi);
  ExecOrRaise(q);
  const std::string what = FormatStr("KV_DATA1 for %s.%s", item.Station, item.Sensor);
  const auto text = [&q](int column) {
    const QVariant v = q.value(column);
    return v.isNull() ? std::string() : v.toString().toStdString();
  };
  while (q.next()) {
    TPointFlags f;
    DateTimeValue time = 0;
    if (!FieldDateTime(q.value(0), time)) throw EDatabaseError("The time of a row of " + what + " cannot be read.");
    f.Time = MillisecondsToDateTime(DateTimeToMilliseconds(time - range.Offset));
    f.Source = text(1);
    bool ok = true;
    const double value = q.value(3).toDouble(&ok);
    if (!q.value(2).isNull()) {
      bool originalOk = false;
      f.Original = q.value(2).toDouble(&originalOk);
      f.HasOriginal = originalOk;
      if (originalOk && ok && f.Original != value) f.Classes |= kFlagCorrected;
    }
    for (int k = 0; k < 4; ++k) {
      f.Flags[k] = GeneralFlagText(text(4 + k));  // blanks alone are no flag
      if (!f.Flags[k].empty()) f.Classes |= kFlagMarked;
    }
    for (int b = 0; b < 6; ++b)
      if (AlarmFlagSet(text(8 + b), q.value(8 + b).isNull())) f.Alarms |= static_cast<std::uint8_t>(1u << b);
    if (f.Alarms) f.Classes |= kFlagAlarm;
    if (everyRow || f.Classes) flags.push_back(std::move(f));
  }
  if (QueryFailed(q)) throw EDatabaseError(what + ": " + QueryFailureText(q));
  std::stable_sort(flags.begin(), flags.end(),
                   [](const TPointFlags& a, const TPointFlags& b) { return a.Time < b.Time; });
}

double TDBViewDataCache::GmtOffset() {
  const QTimeZone zone = QTimeZone::systemTimeZone();
  if (!zone.isValid()) return 0.0;
  // Seconds east of UTC without daylight saving; the bias is UTC minus local
  // standard time in minutes.
  const int east = zone.standardTimeOffset(QDateTime::currentDateTimeUtc());
  const double biasMinutes = -east / 60.0;
  return biasMinutes / 1440.0;
}

TDBViewDataCache& ViewDataCache() {
  static TDBViewDataCache cache;
  return cache;
}

}  // namespace kvq
