#include "data/DataMgr.h"

#include "data/PointFlags.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "data/DBConnect.h"
#include "data/DatabaseError.h"
#include "data/SqlDateTime.h"
#include "data/SqlFailure.h"
#include "data/EditJournal.h"
#include "data/PointFlags.h"
#include "data/TimeValueRows.h"
#include "foundation/Directive.h"
#include "foundation/TimeBase.h"
#include "store/Dayfile.h"
#include "store/FileSrvr.h"
#include "store/GenClient.h"
#include "store/ReplyCache.h"

namespace kvq {

namespace {

// The layout key of a file whose description could not be read under one
// layout: it matches no reply.
constexpr std::uint64_t kUnsettledLayout = ~std::uint64_t{0};

// A database raw reply holds at most this many values (65532 bytes).
constexpr std::size_t kMaxRawValues = 16383;

const char kSensorRowsQuery[] =
    "SELECT * FROM KV_DATA1 WHERE (STATION_ID=:STATION_ID) AND (SENSORNAME=:SENSORNAME) AND (:STARTTIME <= "
    "TIME_TAG) AND (TIME_TAG <=:ENDTIME) ORDER BY TIME_TAG ";

TimeTag Clamp(std::int64_t v) { return static_cast<TimeTag>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

TimeTag TodayStart() {
  const TimeTag now = NowTimeTag();
  return now - now % 86400;
}

void PutTag(std::string& raw, TimeTag t) {
  char b[4];
  std::memcpy(b, &t, 4);
  raw.assign(b, 4);
}

TimeTag GetTag(const std::string& raw) {
  TimeTag t = 0;
  if (raw.size() >= 4) std::memcpy(&t, raw.data(), 4);
  return t;
}

// A value of a raw reply: missing for the marker and anything not a number.
bool ValueAt(const std::string& raw, std::size_t index, double& value) {
  std::uint32_t bits;
  std::memcpy(&bits, raw.data() + 4 + index * 4, 4);
  float f;
  std::memcpy(&f, &bits, 4);
  value = f;
  return bits != kMissingValueBits && !std::isnan(f);
}

// Runs the sensor statement for STATION.SENSOR `name` between two time tags
// on the program's connection and hands every row with a value to `row`.
// Raises EDatabaseError on any failure, also one after some rows.
void ReadSensorRows(const std::string& name, TimeTag from, TimeTag to, std::uint8_t excluded,
                    const std::function<void(DateTimeValue time, double value)>& row) {
  std::string station, sensorName;
  SplitSensorName(name, station, sensorName);
  const QSqlDatabase db = DBConnection().Database();
  // the rows of every second from `from` to `to`, the fractions of the
  // last one too
  const DateTimeValue first = TimeTagToDateTime(from);
  const DateTimeValue last = MillisecondsToDateTime(DateTimeToMilliseconds(TimeTagToDateTime(to)) + 999);
  // values of an excluded flag class are left out by the statement itself
  std::string text = kSensorRowsQuery;
  if (excluded)
    text.insert(text.find("ORDER BY"), "AND NOT " + FlagClassesCondition(excluded) + " ");
  const QString sql = TimesAsTimes(db, text.c_str());
  // SQLite's and PostgreSQL's rows through their own interfaces: a variant
  // a field costs more than the rest of the read
  if (ReadNativeTimeValueRows(db, sql.toStdString(), RowRangeParams(db, station, sensorName, {}, first, last),
                              "ED_VALUE", "KV_DATA1 for " + name, row))
    return;
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.prepare(sql)) throw EDatabaseError(QueryFailureText(q));
  q.bindValue(QStringLiteral(":STATION_ID"), QString::fromStdString(station));
  q.bindValue(QStringLiteral(":SENSORNAME"), QString::fromStdString(sensorName));
  q.bindValue(QStringLiteral(":STARTTIME"), DateTimeParam(db, first));
  q.bindValue(QStringLiteral(":ENDTIME"), DateTimeParam(db, last));
  BindTimeBounds(q, db, first, last);
  if (!q.exec()) throw EDatabaseError(QueryFailureText(q));
  ReadTimeValueRows(q, "ED_VALUE", "KV_DATA1 for " + name,
                    [&row](DateTimeValue when, double value) { row(when, value); });
}

// Hands the rows of `name` from `from` to `to` to `row` in the order of
// their exact times, each counted in the second that holds it. The
// statement orders rows by their stored text, in which other software's
// layouts can put a day's rows out of time order, while every later day's
// text sorts after them. A time read to the millisecond lies within half a
// millisecond of its text, so once a row at t has come, none still to come
// is earlier than the start of the day of t - 0.5 ms: the rows before that
// are put in order and passed on, and no more than about a day's rows are
// held.
void ReadSensorRowsInOrder(const std::string& name, TimeTag from, TimeTag to, std::uint8_t excluded,
                           const std::function<void(TimeTag second, double value)>& row) {
  constexpr double kHalfMillisecond = 0.5 / 86400000.0;
  std::vector<DateTimeValue> times;
  std::vector<double> values;
  double settled = -std::numeric_limits<double>::infinity();  // every row before it passed on
  const auto pass = [&](double before) {
    SortByTime(times, values);
    const std::size_t n =
        static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), before) - times.begin());
    for (std::size_t i = 0; i < n; ++i) row(SecondOfDateTime(times[i]), values[i]);
    times.erase(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(n));
    values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
  };
  ReadSensorRows(name, from, to, excluded, [&](DateTimeValue t, double value) {
    // (the statement's order rules this out; a row passed on is never
    // followed by an earlier one)
    if (t < settled) throw EDatabaseError(FormatStr("The rows of %s do not come in the order of their days.", name));
    if (const double day = std::floor(t - kHalfMillisecond); day > settled) {
      pass(day);
      settled = day;
    }
    times.push_back(t);
    values.push_back(value);
  });
  pass(std::numeric_limits<double>::infinity());
}

// The sensors of a FORMAT reply ("%P%W" pairs: name, decimals). A name
// holding a comma (files written before such names were refused) arrives
// split; its parts are joined again up to the decimals that close it: a
// whole number followed by the next full name (one with a ".") or the end.
std::vector<std::pair<std::string, std::uint16_t>> SensorsOfFormat(const std::string& reply) {
  std::vector<std::string> fields;
  int pos = 1;
  while (pos <= static_cast<int>(reply.size())) {
    std::string field;
    const int before = pos;
    ScanStrAt(reply, pos, "%P", field);
    if (pos == before) break;
    fields.push_back(std::move(field));
  }
  auto wholeNumber = [](const std::string& t) {
    return !t.empty() && t.size() <= 5 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  std::vector<std::pair<std::string, std::uint16_t>> sensors;
  std::string name;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const bool closes = !name.empty() && wholeNumber(fields[i]) &&
                        (i + 1 == fields.size() || fields[i + 1].find('.') != std::string::npos);
    if (closes) {
      sensors.emplace_back(name, static_cast<std::uint16_t>(std::stoi(fields[i])));
      name.clear();
    } else {
      name += name.empty() ? fields[i] : "," + fields[i];
    }
  }
  return sensors;
}

}  // namespace

namespace datamgr {

TimeTag TDataFile::GridOf(TimeTag t) const { return GridValueOf(t, Interval, TimeOffset, EndOfInterval); }

TimeTag TDataFile::TagOfGrid(TimeTag g) const { return TimeTagOfGrid(g, Interval, TimeOffset, EndOfInterval); }

}  // namespace datamgr

int FollowPollMilliseconds(std::int32_t smallestInterval) {
  return std::clamp<std::int32_t>(smallestInterval > 0 ? smallestInterval : 60, 2, 60) * 1000;
}

TDataMgr::TDataMgr() : client_(std::make_unique<TGenClient>()) {}

TDataMgr::~TDataMgr() = default;

void TDataMgr::Reset() {
  retired_.clear();
  // replies of files opened before may be out of date by now
  if (TCache* cache = client_->Cache()) cache->Clear();
  files_.clear();
  requested_.clear();
  failures_.clear();
  connectionLost_.clear();
  CacheByteLimit = 1000000;
  SourceType = 0;
}

void TDataMgr::AddDataFile(const std::string& name) {
  auto it = std::lower_bound(files_.begin(), files_.end(), name,
                             [](const auto& f, const std::string& n) { return TextLess()(f->Name, n); });
  if (it != files_.end() && SameText((*it)->Name, name)) return;
  auto file = std::make_unique<datamgr::TDataFile>();
  file->Name = name;
  files_.insert(it, std::move(file));
}

void TDataMgr::AddRequested(const std::string& name, TSensor* sensor) { requested_.push_back({name, sensor}); }

bool TDataMgr::OpenBinarySource(TFileServer& server, const std::string& programName) {
  if (SourceType != 0) return false;
  std::string list;
  for (const auto& f : files_) AddToFileList(list, f->Name);
  server.Settings().FileList = list;
  client_->PointAt(&server);
  std::string error;
  const bool opened = server.Initialize(programName, error);
  client_->SetCaching(true);
  for (auto& f : files_) {
    f->Sensors.clear();
    // the change count first: a change after it is seen by the next look
    server.FileGeneration(f->Name, f->Generation);
    Describe(*f);
  }
  return opened;
}

void TDataMgr::Describe(datamgr::TDataFile& f) {
  TGenServer* server = client_->Server();
  std::uint64_t info = 0, format = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // INFO and FORMAT each look at the file: they describe one layout only
    // when the file had the same one at both looks
    ReadInfo(f);
    if (!server || !server->FileLayout(f.Name, info)) info = 0;
    ReadSensors(f);
    if (!server || !server->FileLayout(f.Name, format)) format = 0;
    if (info == format) break;
  }
  // still restructured under every look: no reply is taken apart by this
  // description (its reads fail, naming the file)
  f.LayoutKey = info == format ? format : kUnsettledLayout;
}

void TDataMgr::ReadInfo(datamgr::TDataFile& f) {
  std::string reply;
  if (!client_->Execute(FormatStr("INFO,%\"", f.Name), reply, 0)) return;
  std::string name;
  DayNumber startDay = 0;
  TimeTag end = 0, offset = 0, interval = 0;
  bool endOfInterval = false;
  std::uint16_t count = 0;
  ScanStr(reply, "%\",%D%J%T%T%B%W", name, startDay, end, offset, interval, endOfInterval, count);
  f.GroupName = name;
  f.StartDay = startDay;
  f.Interval = interval;
  // the whole offset, as the file maps its times (it may exceed an interval)
  f.TimeOffset = offset;
  f.EndOfInterval = endOfInterval;
  f.SensorCount = count;
  if (interval > 0 && interval < end) end -= interval;
  f.FirstTime = f.TagOfGrid(static_cast<TimeTag>(startDay) * 86400);
  f.EndTime = f.TagOfGrid(end);
}

void TDataMgr::ReadSensors(datamgr::TDataFile& f) {
  // Another program may have restructured the file (CHANGE): the sensors
  // take their columns from its table as it is now. A sensor keeps its
  // object (requests and views hold it); one the file no longer has keeps
  // it too, without a file, and delivers nothing.
  std::string reply;
  if (!client_->Execute(FormatStr("FORMAT,%\"", f.Name), reply, 0)) return;
  auto old = std::move(f.Sensors);
  f.Sensors.clear();
  for (auto& [name, digits] : SensorsOfFormat(reply)) {
    if (f.SensorCount > 0 && f.Sensors.size() >= f.SensorCount) break;
    auto it = std::find_if(old.begin(), old.end(), [&](const auto& e) { return e.second && SameText(e.first, name); });
    std::unique_ptr<TSensor> sensor = it != old.end() ? std::move(it->second) : std::make_unique<TSensor>();
    sensor->File = &f;
    sensor->Column = static_cast<std::uint16_t>(f.Sensors.size());
    sensor->Digits = digits;
    sensor->Interval = f.Interval;
    sensor->Offset = f.Interval > 0 ? f.TimeOffset % f.Interval : f.TimeOffset;
    f.Sensors.emplace_back(std::move(name), std::move(sensor));
  }
  if (f.SensorCount == 0) f.SensorCount = static_cast<std::uint16_t>(f.Sensors.size());
  for (auto& [name, sensor] : old)
    if (sensor) {
      sensor->File = nullptr;
      sensor->Selected = false;
      retired_.push_back(std::move(sensor));
    }
}

bool TDataMgr::CatchUpFile(datamgr::TDataFile& f) {
  TGenServer* server = client_->Server();
  std::uint64_t generation = 0;
  if (!server || !server->FileGeneration(f.Name, generation) || generation == f.Generation) return false;
  f.Generation = generation;
  if (TCache* cache = client_->Cache()) cache->DropRaw(f.Name);
  Describe(f);
  return true;
}

bool TDataMgr::CatchUp() {
  if (SourceType != 0 || !client_->Server()) return false;
  bool changed = false;
  for (auto& f : files_) changed = CatchUpFile(*f) || changed;
  if (changed) ComputeRange();
  return changed;
}

std::vector<TDataMgr::TLostFile> TDataMgr::LostFiles() const {
  std::vector<TLostFile> lost;
  TGenServer* server = client_->Server();
  if (SourceType != 0 || !server) return lost;
  for (const auto& f : files_) {
    if (SelectedSensors(*f).empty()) continue;
    TLostFile l;
    if (server->FileLost(f->Name, l.Path, l.Removed)) {
      l.Name = f->Name;
      lost.push_back(std::move(l));
    }
  }
  return lost;
}

void TDataMgr::PrepareRequest() {
  failures_.clear();
  connectionLost_.clear();
  if (SourceType == 1) {
    std::int32_t smallest = 0, largest = 0;
    bool first = true;
    for (std::size_t i = 0; i < requested_.size(); ++i) {
      TSensor* s = requested_[i].Sensor;
      if (!s) continue;
      s->Failed = false;
      s->Selected = true;
      s->RequestIndex = static_cast<std::uint16_t>(i);
      smallest = first ? s->Interval : std::min(smallest, s->Interval);
      largest = first ? s->Interval : std::max(largest, s->Interval);
      first = false;
    }
    MinInterval = smallest > 0 ? smallest : 900;
    MaxInterval = largest > 0 ? std::max(largest, MinInterval) : std::max(900, MinInterval);
    RangeStart = TodayStart();
    RangeEnd = RangeStart + 86400;
    return;
  }
  CatchUp();
  for (auto& f : files_)
    for (auto& [name, s] : f->Sensors) s->Selected = s->Failed = false;
  bool found = false;
  for (std::size_t i = 0; i < requested_.size(); ++i) {
    requested_[i].Sensor = nullptr;
    for (auto& f : files_) {
      auto it = std::find_if(f->Sensors.begin(), f->Sensors.end(),
                             [&](const auto& e) { return SameText(e.first, requested_[i].Name); });
      if (it == f->Sensors.end()) continue;
      TSensor* s = it->second.get();
      s->Selected = true;
      s->RequestIndex = static_cast<std::uint16_t>(i);
      requested_[i].Sensor = s;
      found = true;
      break;
    }
  }
  if (!found || !ComputeRange()) {
    RangeStart = TodayStart();
    RangeEnd = RangeStart + 86400;
    MinInterval = MaxInterval = 900;
  }
}

bool TDataMgr::ComputeRange() {
  bool first = true;
  for (const auto& f : files_) {
    if (std::none_of(f->Sensors.begin(), f->Sensors.end(), [](const auto& e) { return e.second->Selected; }))
      continue;
    RangeStart = first ? f->FirstTime : std::min(RangeStart, f->FirstTime);
    RangeEnd = first ? f->EndTime : std::max(RangeEnd, f->EndTime);
    MinInterval = first ? f->Interval : std::min(MinInterval, f->Interval);
    MaxInterval = first ? f->Interval : std::max(MaxInterval, f->Interval);
    first = false;
  }
  return !first;
}

TimeTag TDataMgr::NextBoundary(TimeTag t, std::int32_t interval, std::int32_t offset) {
  TimeTag result;
  if (interval == 0) {
    result = t - 1;
  } else {
    const std::int64_t k = (static_cast<std::int64_t>(t) - 1 + interval - offset) / interval;
    result = Clamp(offset + static_cast<std::int64_t>(interval) * k);
  }
  if (OnNextBoundary) OnNextBoundary(*this, t, interval, offset, result);
  return result;
}

TimeTag TDataMgr::PrevBoundary(TimeTag t, std::int32_t interval, std::int32_t offset) {
  TimeTag result;
  if (interval == 0) {
    result = t + 1;
  } else {
    const std::int64_t k = (static_cast<std::int64_t>(t) - offset) / interval;
    result = Clamp(offset + static_cast<std::int64_t>(interval) * k);
  }
  if (OnPrevBoundary) OnPrevBoundary(*this, t, interval, offset, result);
  return result;
}

bool TDataMgr::Report(TSensor& sensor, TimeTag time, double value, bool missing) {
  ++reports_;
  if (OnValue) OnValue(*this, sensor.RequestIndex, time, value, missing, stop_);
  sensor.Processed = true;
  return stop_;
}

void TDataMgr::Retrieve(TimeTag start, TimeTag end, bool intervalMode, std::int32_t offset, std::int32_t interval) {
  stop_ = false;
  connectionLost_.clear();
  for (auto& r : requested_)
    if (r.Sensor) r.Sensor->HasData = r.Sensor->Processed = false;
  if (SourceType == 0) {
    // what is stored now: files changed since the last look are read afresh
    CatchUp();
    for (auto& f : files_) {
      // changed by another program while the files before it were read:
      // described again, and read as it is now
      if (f != files_.front() && !SelectedSensors(*f).empty() && CatchUpFile(*f)) ComputeRange();
      for (int attempt = 1; !stop_ && !SelectedSensors(*f).empty(); ++attempt) {
        if (RetrieveFile(*f, start, end, intervalMode, offset, interval) == TFileRead::Done) break;
        // Changed by another program after that look, before anything of
        // it was passed on: read as it is now. (A file restructured over
        // and over fails.)
        if (attempt == 3) {
          for (TSensor* sensor : SelectedSensors(*f)) Fail(*sensor, NameOf(*sensor), LayoutChangedText(f->Name), true);
          break;
        }
        if (!CatchUpFile(*f)) {
          if (TCache* cache = client_->Cache()) cache->DropRaw(f->Name);
          Describe(*f);
        }
        ComputeRange();
      }
      if (stop_) break;
    }
  } else if (SourceType == 1) {
    for (auto& r : requested_) {
      // a sensor whose rows could not be read delivers nothing: no value
      // and no empty interval that would pass for a sensor without data
      if (r.Sensor && !r.Sensor->Failed)
        RetrieveDbSensor(*r.Sensor, r.Name, start, end, intervalMode, offset, interval);
      if (stop_) break;
    }
  }
}

std::vector<TSensor*> TDataMgr::SelectedSensors(const datamgr::TDataFile& file) {
  std::vector<TSensor*> selected;
  for (const auto& [name, sensor] : file.Sensors)
    if (sensor->Selected) selected.push_back(sensor.get());
  return selected;
}

void TDataMgr::FailRead(const datamgr::TDataFile& file, const std::vector<TSensor*>& selected, TimeTag from) {
  const std::string message = FormatStr("Unable to read the data file %p from %j.", file.Name, from);
  for (TSensor* sensor : selected) Fail(*sensor, NameOf(*sensor), message);
}

bool TDataMgr::ReadAgain(TRawRead why, const datamgr::TDataFile& file, std::uint64_t reportsBefore) {
  if (reports_ != reportsBefore) return false;
  if (why == TRawRead::LayoutChanged) return true;
  // a file split or moved to a later start since it was described: its
  // first records are gone, the others are read as it is now
  std::uint64_t generation = 0;
  TGenServer* server = client_->Server();
  return server && server->FileGeneration(file.Name, generation) && generation != file.Generation;
}

void TDataMgr::ReadBroke(TRawRead why, const datamgr::TDataFile& file, const std::vector<TSensor*>& selected,
                         TimeTag from) {
  if (why != TRawRead::LayoutChanged) {
    FailRead(file, selected, from);
    return;
  }
  // what was passed on was read under the old layout: it stands, and the
  // read ends here
  for (TSensor* sensor : selected) Fail(*sensor, NameOf(*sensor), LayoutChangedText(file.Name), true);
}

TDataMgr::TFileRead TDataMgr::RetrieveFileIntervals(datamgr::TDataFile& file, TimeTag s, TimeTag e,
                                                    std::int32_t offset, std::int32_t interval) {
  if (file.Sensors.empty() || file.Interval <= 0 || e < s) return TFileRead::Done;
  const std::uint64_t reportsBefore = reports_;
  if (interval <= 0) interval = file.Interval;
  const std::vector<TSensor*> selected = SelectedSensors(file);
  for (TSensor* sensor : selected) sensor->Statistics.Reset(), sensor->HasData = false;
  // Every interval [b, next b) whose start lies from the one holding s to
  // the one holding e, labelled at its start, from the records at or after
  // s up to its end: the last interval is read whole.
  TimeTag intervalStart = PrevBoundary(s, interval, offset);
  const TimeTag lastStart = PrevBoundary(e, interval, offset);
  TimeTag boundary = NextBoundary(Clamp(static_cast<std::int64_t>(intervalStart) + 1), interval, offset);
  const TimeTag lastEnd = NextBoundary(Clamp(static_cast<std::int64_t>(lastStart) + 1), interval, offset);
  // Reports the interval at intervalStart for every sensor and opens the next.
  const auto close = [&] {
    for (TSensor* sensor : selected) {
      if (Report(*sensor, intervalStart, 0, sensor->Statistics.Count == 0)) return false;
      sensor->Statistics.Reset();
    }
    intervalStart = boundary;
    const TimeTag next = NextBoundary(Clamp(static_cast<std::int64_t>(boundary) + 1), interval, offset);
    boundary = next > boundary ? next : std::numeric_limits<TimeTag>::max();  // the end of the time base
    return true;
  };
  // the records from the first at or after s to the last before lastEnd
  TimeTag from = file.TagOfGrid(file.GridOf(s));
  if (from < s) from = Clamp(static_cast<std::int64_t>(from) + file.Interval);
  from = std::max(from, file.FirstTime);
  TimeTag to = lastEnd > lastStart ? Clamp(static_cast<std::int64_t>(lastEnd) - 1) : e;
  TimeTag last = file.TagOfGrid(file.GridOf(to));
  if (last > to) last = Clamp(static_cast<std::int64_t>(last) - file.Interval);
  last = std::min(last, file.EndTime);
  const std::size_t perRecord = file.SensorCount;
  // A range larger than the cache would only pass through it, pushing out
  // what it held: its replies are read without being kept.
  const std::int64_t rangeBytes =
      (std::max<std::int64_t>(0, static_cast<std::int64_t>(last) - from) / file.Interval + 1) * file.RecordSize();
  const bool keep = rangeBytes <= CacheByteLimit;
  // the selected sensors' columns and accumulators, for the statistics
  // kernel: all of them in one pass over the records
  std::vector<std::uint16_t> columns;
  std::vector<TStatistics*> stats;
  for (TSensor* sensor : selected) columns.push_back(sensor->Column), stats.push_back(&sensor->Statistics);
  std::string raw;
  bool going = true;
  for (TimeTag at = from; going && !stop_ && at <= last;) {
    if (const TRawRead got = ReadRaw(file, at, last, raw, keep); got != TRawRead::Read) {
      if (ReadAgain(got, file, reportsBefore)) return TFileRead::Restart;
      // the intervals whose records were all read before it stand
      while (going && !stop_ && boundary <= at && intervalStart <= lastStart) going = close();
      ReadBroke(got, file, selected, at);
      return TFileRead::Done;
    }
    const TimeTag continuation = GetTag(raw);
    const std::size_t records = (raw.size() - 4) / (perRecord * 4);
    if (records > 0)
      for (TSensor* sensor : selected) sensor->HasData = true;
    const char* base = raw.data() + 4;
    std::size_t r = 0;
    TimeTag t = at;
    while (r < records && t <= last) {
      while (t >= boundary && going) going = close();
      if (!going || stop_) break;
      // the records before the next boundary feed the statistics, all
      // sensors in one pass
      std::size_t end = r;
      TimeTag te = t;
      while (end < records && te < boundary && te <= last) ++end, te += file.Interval;
      AddRecordRun(base + r * perRecord * 4, perRecord, end - r, t, file.Interval, columns.data(), stats.data(),
                   stats.size());
      r = end;
      t = te;
    }
    if (continuation == 0 || continuation > last || continuation <= at) break;
    at = continuation;
  }
  // the intervals up to the last, those after the file's records empty
  while (going && !stop_ && intervalStart <= lastStart) {
    const TimeTag before = intervalStart;
    going = close() && intervalStart > before;
  }
  return TFileRead::Done;
}

TDataMgr::TFileRead TDataMgr::RetrieveFile(datamgr::TDataFile& file, TimeTag s, TimeTag e, bool intervalMode,
                                           std::int32_t offset, std::int32_t interval) {
  if (intervalMode) return RetrieveFileIntervals(file, s, e, offset, interval);
  if (file.Sensors.empty() || file.Interval <= 0 || file.EndTime < s || e < file.FirstTime || e < s)
    return TFileRead::Done;
  const std::uint64_t reportsBefore = reports_;
  if (interval == 0) {
    // the file's own records, every one: its own grid, offset included
    interval = file.Interval;
    offset = static_cast<std::int32_t>(
        (static_cast<std::int64_t>(file.TimeOffset) + (file.EndOfInterval ? file.Interval : 0)) % file.Interval);
  }
  // the first sample at or after s, the record before the range and the
  // one after it (a line reaches the edges)
  TimeTag nextSample = NextBoundary(s, interval, offset);
  s = std::max<TimeTag>(Clamp(static_cast<std::int64_t>(file.TagOfGrid(file.GridOf(s))) - file.Interval), file.FirstTime);
  e = std::min<TimeTag>(Clamp(static_cast<std::int64_t>(file.TagOfGrid(file.GridOf(e))) + file.Interval), file.EndTime);
  const std::vector<TSensor*> selected = SelectedSensors(file);
  if (interval == file.Interval) nextSample = s;  // every record, the one before the range too
  const std::size_t perRecord = file.SensorCount;
  std::string raw;
  for (TSensor* sensor : selected) sensor->HasData = false;
  while (!stop_) {
    if (const TRawRead got = ReadRaw(file, s, e, raw); got != TRawRead::Read) {
      // A continuation that points past the file's end only says that the
      // last reply was full; a read within the file that fails is a failure.
      if (got == TRawRead::LayoutChanged || s <= file.EndTime) {
        if (ReadAgain(got, file, reportsBefore)) return TFileRead::Restart;
        ReadBroke(got, file, selected, s);
        return TFileRead::Done;
      }
      break;
    }
    const TimeTag continuation = GetTag(raw);
    const std::size_t records = (raw.size() - 4) / (perRecord * 4);
    if (records > 0)
      for (TSensor* sensor : selected) sensor->HasData = true;
    const char* base = raw.data() + 4;
    TimeTag t = s;
    for (std::size_t r = 0; r < records && !stop_; ++r, t += file.Interval) {
      if (t < nextSample) continue;
      nextSample = NextBoundary(t + 1, interval, offset);
      for (TSensor* sensor : selected) {
        float v;
        std::memcpy(&v, base + (r * perRecord + sensor->Column) * 4, 4);
        const bool missing = std::isnan(v);  // the missing-value pattern is a not-a-number too
        if (Report(*sensor, t, missing ? 0.0 : v, missing)) break;
      }
    }
    // a reply that ends with the file's last record may still name the time
    // after it; there is nothing more to read
    if (continuation == 0 || stop_ || continuation > file.EndTime) break;
    s = continuation;
  }
  return TFileRead::Done;
}

void TDataMgr::RetrieveDbSensor(TSensor& sensor, const std::string& name, TimeTag s, TimeTag e, bool intervalMode,
                                std::int32_t offset, std::int32_t interval) {
  if (e < s) return;
  // Stations often report hourly while their sensors record every 15
  // minutes, and other software stores rows off any grid: every row comes
  // at its own time, in time order, and counts in the statistics.
  const TimeTag from = std::max(s, sensor.FirstTime);
  if (!intervalMode) {
    // The rows are passed on once the sensor is read whole: a read that
    // breaks off passes on none, rather than a part that would pass for all.
    const TimeTag to = std::min(e, sensor.LastTime);
    std::vector<DateTimeValue> exact;
    std::vector<double> values;
    if (!RunDbRead(sensor, name, [&] {
          if (from > to) return;
          ReadSensorRows(name, from, to, ExcludedFlags, [&](DateTimeValue t, double value) {
            exact.push_back(t);
            values.push_back(value);
          });
          // rows in other software's layouts come apart from the others
          SortByTime(exact, values);
          if (!AsOfUtc.empty()) {
            // as they stood then: the journal's changes since taken back
            std::string station, sensorName;
            SplitSensorName(name, station, sensorName);
            const DateTimeValue last = MillisecondsToDateTime(DateTimeToMilliseconds(TimeTagToDateTime(to)) + 999);
            RebuildAsOf(exact, values,
                        JournalSince(DBConnection().Database(), station, sensorName, TimeTagToDateTime(from), last,
                                     AsOfUtc));
          }
        }))
      return;
    std::vector<TimeTag> times;
    times.reserve(exact.size());
    for (DateTimeValue t : exact) times.push_back(SecondOfDateTime(t));
    // with an interval, the first row at or after each boundary
    TimeTag nextSample = interval > 0 ? NextBoundary(s, interval, offset) : s;
    for (std::size_t r = 0; r < times.size() && !stop_; ++r) {
      sensor.HasData = true;
      if (interval > 0) {
        if (times[r] < nextSample) continue;
        nextSample = NextBoundary(times[r] + 1, interval, offset);
      }
      if (Report(sensor, times[r], values[r], false)) return;
    }
    return;
  }
  const std::int32_t step = interval > 0 ? interval : (sensor.Interval > 0 ? sensor.Interval : 900);
  sensor.Statistics.Reset();
  // Every interval from the one holding s to the one holding e, labelled
  // at its start, from the rows at or after s to its end: the last
  // interval is read whole.
  TimeTag intervalStart = PrevBoundary(s, step, offset);
  const TimeTag lastStart = PrevBoundary(e, step, offset);
  TimeTag boundary = NextBoundary(Clamp(static_cast<std::int64_t>(intervalStart) + 1), step, offset);
  const TimeTag lastEnd = NextBoundary(Clamp(static_cast<std::int64_t>(lastStart) + 1), step, offset);
  bool done = false;
  // Closes the interval at intervalStart and opens the next one.
  auto close = [&] {
    if (Report(sensor, intervalStart, 0, sensor.Statistics.Count == 0)) return false;
    sensor.Statistics.Reset();
    if (boundary <= intervalStart) return false;  // the end of the time base
    intervalStart = boundary;
    const TimeTag next = NextBoundary(Clamp(static_cast<std::int64_t>(boundary) + 1), step, offset);
    boundary = next > boundary ? next : std::numeric_limits<TimeTag>::max();
    return true;
  };
  // The rows stream past once, none kept: the intervals are passed on as
  // they close, up to the last interval's end (all rows when that end is
  // past the time base).
  const TimeTag to = std::min(lastEnd > lastStart ? lastEnd - 1 : std::numeric_limits<TimeTag>::max(), sensor.LastTime);
  // A read that breaks off passes on nothing more: not the interval it
  // broke off in, and no empty interval that would pass for one without data.
  if (!RunDbRead(sensor, name, [&] {
        if (from > to) return;
        ReadSensorRowsInOrder(name, from, to, ExcludedFlags, [&](TimeTag t, double value) {
          if (done || stop_) return;
          sensor.HasData = true;
          while (t >= boundary)
            if (!close()) {
              done = true;
              return;
            }
          sensor.Statistics.Add(t, value);
        });
      }))
    return;
  // the intervals after the last row hold nothing
  while (!done && !stop_ && intervalStart <= lastStart)
    if (!close()) return;
}

TRawCacheItem* TDataMgr::FindCachedRaw(const datamgr::TDataFile& file, TimeTag t) {
  TCache* cache = client_->Cache();
  if (!cache || file.Sensors.empty() || file.Interval <= 0) return nullptr;
  // a raw reply holds at most 4096 bytes of records: an earlier start cannot reach t
  const std::int64_t span = static_cast<std::int64_t>(kMaxRecordBytes / file.RecordSize() + 1) * file.Interval;
  return cache->FindRaw(file.Name, Clamp(static_cast<std::int64_t>(t) - span), t, [&](TRawCacheItem& item) {
    if (!item.EndKnown) {
      const std::int64_t records =
          static_cast<std::int64_t>(item.Text.size() - 4) / static_cast<std::int64_t>(file.RecordSize());
      item.EndTime = Clamp(static_cast<std::int64_t>(item.StartTime) + file.Interval * (records - 1));
      item.EndKnown = true;
    }
    return item.StartTime <= t && t <= item.EndTime;
  });
}

void TDataMgr::TrimCache() {
  TCache* cache = client_->Cache();
  if (!cache || CachedRawBytes() < CacheByteLimit) return;
  for (int draw = 0; draw < 100 && cache->Count() > 0; ++draw) {
    const int i = cache->RandomIndex();
    if (dynamic_cast<TRawCacheItem*>(cache->Item(i))) cache->Delete(i);
    if (CachedRawBytes() < CacheByteLimit * 9 / 10) break;
  }
}

TDataMgr::TRawRead TDataMgr::ReadRaw(const datamgr::TDataFile& file, TimeTag s, TimeTag e, std::string& raw,
                                     bool keep) {
  if (TRawCacheItem* item = FindCachedRaw(file, s)) {
    const std::size_t recordSize = file.RecordSize();
    const std::int64_t first = (static_cast<std::int64_t>(file.GridOf(s)) - file.GridOf(item->StartTime)) / file.Interval;
    const TimeTag last = std::min(item->EndTime, e);
    std::int64_t count = (static_cast<std::int64_t>(file.GridOf(last)) - file.GridOf(s)) / file.Interval + 1;
    count = std::max<std::int64_t>(0, std::min<std::int64_t>(count, static_cast<std::int64_t>(kMaxRawValues / file.SensorCount)));
    const TimeTag after = file.TagOfGrid(Clamp(static_cast<std::int64_t>(file.GridOf(s)) + count * file.Interval));
    PutTag(raw, (item->EndTime < e || after <= last) ? after : 0);
    raw.append(item->Text, 4 + static_cast<std::size_t>(first) * recordSize, static_cast<std::size_t>(count) * recordSize);
    return TRawRead::Read;
  }
  TrimCache();
  TCache* cache = client_->Cache();
  if (cache) cache->SetItemClass(TCacheItemClass::Raw), cache->AddOnStore = keep;
  const bool ok = client_->Execute(FormatStr("RAW,%\",%j,%j", file.Name, s, e), raw, 1);
  if (cache) cache->SetItemClass(TCacheItemClass::Plain), cache->AddOnStore = true;
  // Records of another layout than the description's would be taken apart
  // by the wrong columns, interval or offset: neither this reply nor any
  // cached one of the file is used (a failed reply tells by the layout the
  // store found when it failed).
  const std::uint64_t layout = client_->ReplyLayout();
  if (layout != 0 && file.LayoutKey != 0 && layout != file.LayoutKey) {
    if (cache) cache->DropRaw(file.Name);
    return TRawRead::LayoutChanged;
  }
  return ok && raw.size() >= 4 ? TRawRead::Read : TRawRead::Failed;
}

std::string TDataMgr::NameOf(const TSensor& sensor) const {
  for (const auto& r : requested_)
    if (r.Sensor == &sensor) return r.Name;
  if (sensor.File)
    for (const auto& [name, s] : sensor.File->Sensors)
      if (s.get() == &sensor) return name;
  return {};
}

datamgr::TDataFile* TDataMgr::FileOf(const TSensor* sensor) const { return sensor ? sensor->File : nullptr; }

TSensor* TDataMgr::FindRequested(const std::string& name) const {
  for (const auto& r : requested_)
    if (r.Sensor && SameText(r.Name, name)) return r.Sensor;
  return nullptr;
}

std::string TDataMgr::ReadPoint(const std::string& name, TimeTag time, bool exact) {
  TSensor* sensor = FindRequested(name);
  datamgr::TDataFile* file = FileOf(sensor);
  if (file) {
    if (TRawCacheItem* item = FindCachedRaw(*file, time)) {
      const std::int64_t record = (static_cast<std::int64_t>(file->GridOf(time)) - file->GridOf(item->StartTime)) / file->Interval;
      double v = 0;
      if (!ValueAt(item->Text, static_cast<std::size_t>(record) * file->SensorCount + sensor->Column, v)) return {};
      if (!exact) return FormatStr("%1.*r", sensor->Digits, v);
      // the shortest text that reads back to the stored float, in any locale
      char text[32];
      const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(v)).ptr;
      return std::string(text, end);
    }
  }
  std::string reply;
  if (!client_->Execute(FormatStr("POINT,%p,%j", name, time), reply, 0) || IsNotAvailable(reply)) return {};
  return reply;
}

bool TDataMgr::WritePoint(const std::string& name, TimeTag time, const std::string& valueText) {
  TSensor* sensor = FindRequested(name);
  if (!sensor) return false;
  std::uint32_t bits = kMissingValueBits;
  const bool missing = valueText.empty() || valueText.rfind("--", 0) == 0;
  if (!missing) {
    double v = 0;
    if (!TryParseReal(valueText, v)) return false;
    const float f = static_cast<float>(v);
    std::memcpy(&bits, &f, 4);
  }
  if (!client_->Store(FormatStr("POINT,%p,%j", name, time), missing ? std::string() : valueText, 0)) return false;
  datamgr::TDataFile* file = FileOf(sensor);
  if (file) {
    if (TRawCacheItem* item = FindCachedRaw(*file, time)) {
      const std::int64_t record = (static_cast<std::int64_t>(file->GridOf(time)) - file->GridOf(item->StartTime)) / file->Interval;
      const std::size_t at = 4 + (static_cast<std::size_t>(record) * file->SensorCount + sensor->Column) * 4;
      if (at + 4 <= item->Text.size()) std::memcpy(item->Text.data() + at, &bits, 4);
    }
  }
  return true;
}

bool TDataMgr::RunDbRead(TSensor& sensor, const std::string& name, const std::function<void()>& read) {
  std::string error = connectionLost_;
  // Once the connection is gone within a retrieval, the sensors after it
  // fail with the same message instead of waiting for the server each.
  if (error.empty()) DBConnection().Connect(&error);
  if (!error.empty()) {
    if (connectionLost_.empty()) connectionLost_ = error;
  } else {
    try {
      read();
      return true;
    } catch (const EDatabaseError& e) {
      error = e.what();
      if (IsConnectionFailure(error)) connectionLost_ = error;
    }
  }
  Fail(sensor, name, error);
  return false;
}

void TDataMgr::Fail(TSensor& sensor, const std::string& name, const std::string& message, bool layoutChanged) {
  sensor.Failed = true;
  failures_.push_back({name, message, layoutChanged});
}

}  // namespace kvq
