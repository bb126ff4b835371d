// kvq values, kvq stats and kvq demo: sensor values and interval statistics
// through the data manager, from a data-file folder or a station database,
// and the demo sources.
#include <QCoreApplication>
#include <QSqlQuery>
#include <QVariant>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "cli/CliCommon.h"
#include "data/PointFlags.h"
#include "data/AliasCatalogue.h"
#include "data/DBCache.h"
#include "data/AppPaths.h"
#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "data/DataMgr.h"
#include "data/DataSource.h"
#include "data/DemoDatabase.h"
#include "data/EditJournal.h"
#include "data/SiteTiming.h"
#include "data/SqlFailure.h"
#include "data/ValueBatch.h"
#include "foundation/Directive.h"
#include "foundation/SettingsFile.h"
#include "foundation/TimeBase.h"
#include "store/DemoFiles.h"
#include "store/FileSrvr.h"

namespace kvq::cli {

namespace {

namespace fs = std::filesystem;

// The options both read commands share.
struct ReadOptions {
  std::string folder, alias, user;
  TimeTag from = 0, to = 0;
  std::int32_t interval = 0, offset = 0;
  std::vector<std::string> sensors;
  std::uint8_t excluded = 0;  // database: flag classes left out
};

int ParseReadOptions(Args args, const char* usage, bool needInterval, ReadOptions& o) {
  std::string from, to, interval, offset;
  if (!TakeNowOption(args) || !TakeAliasesOption(args)) return kExitUsage;
  TakeOption(args, "-d", o.folder);
  TakeOption(args, "--alias", o.alias);
  TakeOption(args, "--user", o.user);
  TakeOption(args, "--from", from);
  TakeOption(args, "--to", to);
  TakeOption(args, "--interval", interval);
  TakeOption(args, "--offset", offset);
  std::string exclude;
  if (TakeOption(args, "--exclude-flags", exclude)) {
    std::string bad;
    if (!ParseFlagClasses(exclude, o.excluded, bad))
      return UsageError("--exclude-flags " + bad + ": the classes are corrected, alarm and flagged\n" + usage);
    if (!o.folder.empty()) return UsageError("--exclude-flags: data files keep no flags (a database's do)\n" + std::string(usage));
  }
  if (o.folder.empty() == o.alias.empty()) return UsageError(std::string("give either -d DIR or --alias A\n") + usage);
  if (from.empty() || to.empty()) return UsageError(std::string("--from and --to are needed\n") + usage);
  if (args.empty()) return UsageError(std::string("name at least one STATION.SENSOR\n") + usage);
  if (!ReadTimeArgument("--from", from, o.from) || !ReadTimeArgument("--to", to, o.to)) return kExitUsage;
  std::error_code ec;
  if (!o.folder.empty() && !fs::is_directory(o.folder, ec)) return UsageError("-d " + o.folder + ": no such folder");
  if (o.from > o.to) return UsageError("Error 1410: The starting time must be earlier than the ending time.");
  if (!interval.empty() && (!ReadWholeNumber(interval, o.interval) || o.interval < 0))
    return UsageError("--interval " + interval + " is not a number of seconds\n" + usage);
  if (!offset.empty() && !ReadWholeNumber(offset, o.offset))
    return UsageError("--offset " + offset + " is not a number of seconds\n" + usage);
  if (needInterval && o.interval <= 0) return UsageError(std::string("--interval SECONDS is needed\n") + usage);
  o.sensors = args;
  return kExitOk;
}

// A data manager set up over the folder or the database, with the sensors
// requested. Sensors that no file or table holds are reported on stderr.
class Reader {
 public:
  // `readTo`: the last time of a database sensor's rows to read (the end of
  // the range, or of the interval that starts at it).
  bool Open(const ReadOptions& o, TimeTag readTo) {
    if (!o.folder.empty()) {
      std::error_code ec;
      if (!fs::is_directory(o.folder, ec)) {
        std::fprintf(stderr, "kvq: -d %s: no such folder\n", o.folder.c_str());
        return false;
      }
      server_ = MakeFolderServer(o.folder, true);
      dm_.SourceType = 0;
      for (const auto& name : FileListEntries(server_->Settings().FileList)) dm_.AddDataFile(name);
      for (const auto& s : o.sensors) dm_.AddRequested(s);
      if (!dm_.OpenBinarySource(*server_, "kvq")) std::fprintf(stderr, "kvq: not every data file could be opened\n");
      dm_.PrepareRequest();
      for (int i = 0; i < dm_.RequestedCount(); ++i)
        if (!dm_.RequestedSensor(i)) {
          std::fprintf(stderr, "kvq: no data file holds %s\n", dm_.RequestedName(i).c_str());
          failed_ = true;
        }
      return true;
    }
    std::string error;
    if (!ConnectAlias(o.alias, o.user, error)) {
      // every sensor is named, as when the connection goes later on
      for (const auto& name : o.sensors) std::fprintf(stderr, "kvq: %s: %s\n", name.c_str(), error.c_str());
      return false;
    }
    dm_.SourceType = 1;
    dm_.ExcludedFlags = o.excluded;
    std::vector<std::string> seen;
    for (const auto& name : o.sensors) {
      // one column per sensor, as a folder's request takes it
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
        std::fprintf(stderr, "kvq: %s is named more than once; it is taken once\n", name.c_str());
        continue;
      }
      seen.push_back(name);
      auto sensor = std::make_unique<TSensor>();
      std::string station, sensorName;
      SplitSensorName(name, station, sensorName);
      std::string error;
      if (!ReadTiming(station, sensorName, *sensor, error)) {
        if (error.empty()) {
          std::fprintf(stderr, "kvq: the database holds no sensor %s\n", name.c_str());
          failed_ = true;
        } else {
          std::fprintf(stderr, "kvq: %s: %s\n", name.c_str(), error.c_str());
          failed_ = true;
        }
        continue;
      }
      sensor->FirstTime = o.from;
      sensor->LastTime = readTo;
      dm_.AddRequested(name, sensor.get());
      sensors_.push_back(std::move(sensor));
    }
    dm_.PrepareRequest();
    return true;
  }

  TDataMgr& Manager() { return dm_; }

  // Names every sensor that could not be read, with the reason, on stderr
  // (unless not `say`); the exit status: kExitFailed when one could not,
  // else kExitOk.
  int Finish(bool say = true) const {
    if (say)
      for (const auto& f : dm_.Failures()) std::fprintf(stderr, "kvq: %s: %s\n", f.Name.c_str(), f.Message.c_str());
    return failed_ || !dm_.Failures().empty() ? kExitFailed : kExitOk;
  }

 private:
  // Interval, offset and decimals of a database sensor from its station and
  // sensor rows; false when there is no such sensor (`error` empty) or the
  // query failed (`error` says why).
  static bool ReadTiming(const std::string& station, const std::string& sensorName, TSensor& sensor,
                         std::string& error) {
    if (!DBConnection().Connect(&error)) return false;
    QSqlQuery q(DBConnection().Database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT KV_SITES.REPORTING_INTERVAL, KV_SITES.REPORTING_TIME, KV_SITESENSORS.RIGHT_DIGIT FROM KV_SITES, "
        "KV_SITESENSORS WHERE (KV_SITES.STATION_ID = KV_SITESENSORS.STE_STATION_ID) AND "
        "(KV_SITES.STATION_ID = :STATION_ID) AND (KV_SITESENSORS.SENSORNAME = :SENSORNAME)"));
    q.bindValue(QStringLiteral(":STATION_ID"), QString::fromStdString(station));
    q.bindValue(QStringLiteral(":SENSORNAME"), QString::fromStdString(sensorName));
    if (!q.exec() || !q.next()) {
      if (QueryFailed(q)) {
        error = QueryFailureText(q);
        return false;
      }
      return ReadRowsOnly(station, sensorName, sensor, error);
    }
    sensor.Interval = ReportingIntervalSeconds(q.value(0));
    sensor.Offset = ReportingOffsetSeconds(q.value(1), sensor.Interval);
    sensor.Digits = RightDigitOf(q.value(2));
    return true;
  }

  // A sensor without its record whose values other software stored: read
  // as the lists read it, with its station's timing where the station is
  // known and the default decimals. False when it has no row either.
  static bool ReadRowsOnly(const std::string& station, const std::string& sensorName, TSensor& sensor,
                           std::string& error) {
    const QSqlDatabase db = DBConnection().Database();
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    rows.prepare(QStringLiteral(
        "SELECT 1 FROM KV_DATA1 WHERE (STATION_ID = :STATION_ID) AND (SENSORNAME = :SENSORNAME) LIMIT 1"));
    rows.bindValue(QStringLiteral(":STATION_ID"), QString::fromStdString(station));
    rows.bindValue(QStringLiteral(":SENSORNAME"), QString::fromStdString(sensorName));
    if (!rows.exec() || !rows.next()) {
      if (QueryFailed(rows)) error = QueryFailureText(rows);
      return false;
    }
    QSqlQuery site(db);
    site.setForwardOnly(true);
    site.prepare(QStringLiteral(
        "SELECT REPORTING_INTERVAL, REPORTING_TIME FROM KV_SITES WHERE (STATION_ID = :STATION_ID)"));
    site.bindValue(QStringLiteral(":STATION_ID"), QString::fromStdString(station));
    if (site.exec() && site.next()) {
      sensor.Interval = ReportingIntervalSeconds(site.value(0));
      sensor.Offset = ReportingOffsetSeconds(site.value(1), sensor.Interval);
    }
    sensor.Digits = RightDigitOf(QVariant());
    return true;
  }

  std::unique_ptr<TFileServer> server_;
  TDataMgr dm_;
  bool failed_ = false;  // a sensor's description could not be read
  std::vector<std::unique_ptr<TSensor>> sensors_;
};

// The lines of values and stats, built in one buffer that goes to stdout in
// pieces of about 1 MB: a year of a weather station's 10-minute records is
// some 300,000 lines. Times and numbers are written directly, with the same
// texts as the directives "%j" and "%1.*r" (Directive.h) but without taking
// a format apart for every field; "." is the decimal sign, whatever the
// locale.
class Lines {
 public:
  // a text field, quoted where CSV wants it ("Gauge 7, north.FLOW")
  Lines& Text(std::string_view text) {
    AppendCsvField(out_, text);
    return *this;
  }
  Lines& Comma() {
    out_ += ',';
    return *this;
  }
  // separators and such, as they are
  Lines& Raw(std::string_view text) {
    out_ += text;
    return *this;
  }

  // "%j": "MM/DD/YYYY HH:MM:SS" with the regional separators; the date is
  // worked out once a day.
  Lines& Time(TimeTag t) {
    if (t / 86400 != day_ || date_.empty()) {
      const DateTimeParts p = DecodeTimeTag(t);
      day_ = t / 86400;
      date_.clear();
      ZeroFilled(date_, p.month, 2);
      date_ += DateSeparator();
      ZeroFilled(date_, p.day, 2);
      date_ += DateSeparator();
      ZeroFilled(date_, p.year, 4);
      date_ += ' ';
    }
    out_ += date_;
    const int rest = t % 86400;
    ZeroFilled(out_, rest / 3600, 2);
    out_ += TimeSeparator();
    ZeroFilled(out_, rest % 3600 / 60, 2);
    out_ += TimeSeparator();
    ZeroFilled(out_, rest % 60, 2);
    return *this;
  }

  // "%1.*r", as the directive writes it
  Lines& Real(double v, int decimals) {
    AppendRealDirective(out_, v, decimals);
    return *this;
  }

  // Ends the line; a full buffer goes out.
  void End() {
    out_ += '\n';
    if (out_.size() >= (1 << 20)) Flush();
  }
  void Flush() {
    std::fwrite(out_.data(), 1, out_.size(), stdout);
    out_.clear();
  }

 private:
  static void ZeroFilled(std::string& out, int v, std::size_t width) { AppendZeroFilledDirective(out, v, width); }

  std::string out_;
  std::string date_;  // "MM/DD/YYYY " of the day `day_`
  TimeTag day_ = 0;
};

const char kValuesUsage[] =
    "usage: kvq values (-d DIR | --alias A [--user U]) --from TIME --to TIME [--interval SECONDS] "
    "[--offset SECONDS] [--follow [--poll SECONDS]] STATION.SENSOR...";

// Waits `pause`, or less when standard output is a pipe or socket whose
// reader went away; true then.
bool OutputClosed(std::chrono::duration<double> pause) {
  pollfd out{STDOUT_FILENO, 0, 0};
  const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(pause).count());
  // no event asked for: only an error or a hang-up ends the wait early
  if (::poll(&out, 1, ms) > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return true;
  return false;
}

// --follow: how often to look for new values. The sensors' reporting
// interval, but at least every minute and at most every 2 seconds; --poll
// sets it (down to 0.05 s, for scripts and tests).
double PollSeconds(const TDataMgr& dm, double asked) {
  if (asked > 0) return std::max(asked, 0.05);
  std::int32_t smallest = 0;
  for (int i = 0; i < dm.RequestedCount(); ++i)
    if (const TSensor* s = dm.RequestedSensor(i); s && s->Interval > 0)
      smallest = smallest == 0 ? s->Interval : std::min(smallest, s->Interval);
  return FollowPollMilliseconds(smallest) / 1000.0;
}
// kvq values --follow on a database, every row: the range's rows, then each
// row stored later than the last one read, at their exact times, so that
// rows within one second written in any order come once each. The rows are
// those of the view data cache (rows with a value), sensor by sensor as
// the data manager gives them.
int FollowRows(const TDataMgr& dm, const ReadOptions& o, double pollSeconds) {
  TDBViewDataCache rows;
  TDataFileStationSensor request;
  // one entry a requested sensor, in their order (the reader took each
  // name once)
  auto* group = request.AddItem(std::make_unique<TDataFileStationSensorItem>());
  for (int i = 0; i < dm.RequestedCount(); ++i) {
    std::string station, sensor;
    SplitSensorName(dm.RequestedName(i), station, sensor);
    group->Stations.push_back(station);
    group->Sensors.push_back(sensor);
    group->Labels.emplace_back();
    group->Entries.emplace_back();
    ++request.Count;
  }
  // the last second of the range whole
  request.Start = o.from;
  request.End = o.to < std::numeric_limits<TimeTag>::max() ? o.to + 1 : o.to;
  request.TimeBoundary = 1;
  Lines lines;
  std::vector<std::size_t> shown;
  const auto print = [&] {
    shown.resize(static_cast<std::size_t>(rows.Count()), 0);
    for (int k = 0; k < rows.Count() && k < dm.RequestedCount(); ++k) {
      const TDBViewDataCacheItem& item = rows.Items(k);
      const TSensor* s = dm.RequestedSensor(k);
      std::size_t& from = shown[static_cast<std::size_t>(k)];
      for (std::size_t p = from; p < item.Times.size(); ++p)
        lines.Time(SecondOfDateTime(item.Times[p]))
            .Comma()
            .Text(dm.RequestedName(k))
            .Comma()
            .Real(item.Values[p], s ? s->Digits : 2)
            .End();
      from = item.Times.size();
    }
    lines.Flush();
    return FlushOutput();
  };
  try {
    rows.LoadSensorData(request);
    if (!print()) return kExitFailed;
    const auto pause = std::chrono::duration<double>(pollSeconds);
    // like tail -f, until the reader of the output goes away (| head) or
    // the program is stopped
    while (!OutputClosed(pause)) {
      rows.Follow();
      if (!print()) return kExitFailed;
    }
  } catch (const std::exception& e) {
    // what was read before the failure is out; the sensor is named
    print();
    bool named = false;
    for (int k = 0; k < rows.Count(); ++k)
      if (const TDBViewDataCacheItem& item = rows.Items(k); !item.LoadError.empty()) {
        std::fprintf(stderr, "kvq: %s.%s: %s\n", item.Station.c_str(), item.Sensor.c_str(), item.LoadError.c_str());
        named = true;
      }
    if (!named) std::fprintf(stderr, "kvq: %s\n", e.what());
    return kExitFailed;
  }
  return kExitOk;
}

const char kStatsUsage[] =
    "usage: kvq stats (-d DIR | --alias A [--user U]) --from TIME --to TIME --interval SECONDS "
    "[--offset SECONDS] [--exclude-flags CLASS,...] STATION.SENSOR...";

}  // namespace

int CmdValues(Args args) {
  const bool follow = TakeFlag(args, "--follow");
  std::string pollText;
  const bool polled = TakeOption(args, "--poll", pollText);
  double poll = 0;
  if (polled && (!follow || !TryParseReal(pollText, poll) || !(poll > 0) || poll > 3600))
    return UsageError(follow ? "--poll " + pollText + " is not a number of seconds" : "--poll goes with --follow");
  std::string asOfText;
  const bool asOf = TakeOption(args, "--as-of", asOfText);
  ReadOptions o;
  if (const int rc = ParseReadOptions(args, kValuesUsage, false, o)) return rc;
  std::string asOfUtc;
  if (asOf) {
    if (o.alias.empty()) return UsageError("--as-of goes with --alias: a folder keeps no journal of corrections");
    if (follow) return UsageError("--as-of and --follow do not go together");
    TimeTag when = 0;
    if (!ReadTimeArgument("--as-of", asOfText, when)) return kExitUsage;
    // the program's local time, as the journal's UTC time
    asOfUtc = JournalUtcOf(TimeTagToDateTime(when));
  }
  const auto app = MakeQtCore();
  Reader reader;
  if (!reader.Open(o, o.to)) return kExitFailed;
  TDataMgr& dm = reader.Manager();
  dm.AsOfUtc = asOfUtc;
  if (asOf && !HasJournal(DBConnection().Database())) {
    std::fprintf(stderr, "kvq: %s\n", kNotJournalled);
    return kExitFailed;
  }
  Lines lines;
  // --follow: the time of each sensor's last value printed, and how many
  // values were printed at that second (a database may hold several within
  // one). After the range only values come, each once: a missing value may
  // still arrive (another sensor of the record was written first), and a
  // logger may deliver an hour's values late, at times before the end of
  // the range.
  const TimeTag none = o.from > std::numeric_limits<TimeTag>::min() ? o.from - 1 : o.from;
  const auto count = static_cast<std::size_t>(dm.RequestedCount());
  std::vector<TimeTag> printed(count, none);
  std::vector<int> atLast(count, 0), seenAtLast(count, 0);
  bool following = false;
  TimeTag lo = o.from, hi = o.to;
  dm.OnValue = [&](TDataMgr& m, int index, TimeTag t, double v, bool missing, bool&) {
    if (t < lo || t > hi) return;  // the records around the range
    const auto i = static_cast<std::size_t>(index);
    TimeTag& last = printed[i];
    if (following && (missing || t < last)) return;
    // the values of the last second printed come again: those printed then
    // are passed over, the ones stored since are new
    if (following && t == last && seenAtLast[i]++ < atLast[i]) return;
    if (!missing) {
      if (t > last) last = t, atLast[i] = 0, seenAtLast[i] = 0;
      ++atLast[i];
      ++seenAtLast[i];
    }
    const TSensor* s = m.RequestedSensor(index);
    lines.Time(t).Comma().Text(m.RequestedName(index)).Comma();
    if (!missing) lines.Real(v, s ? s->Digits : 2);
    lines.End();
  };
  // a sensor that could not be read is not followed: the others' values
  // come, then the exit status says so
  const bool canFollow = follow && reader.Finish(false) == kExitOk;
  if (canFollow && dm.SourceType != 0 && o.interval == 0) return FollowRows(dm, o, PollSeconds(dm, poll));
  dm.Retrieve(o.from, o.to, false, o.offset, o.interval);
  lines.Flush();
  bool written = FlushOutput();
  if (!canFollow || !written) return std::max(reader.Finish(), written ? kExitOk : kExitFailed);

  // Like tail -f: what arrives after the range, as it arrives, until the
  // output goes away or the program is stopped.
  const auto pause = std::chrono::duration<double>(PollSeconds(dm, poll));
  hi = std::numeric_limits<TimeTag>::max();
  following = true;
  // data files another program removed, and sensors a CHANGE took out of
  // their file: said once each; when nothing is left to follow, it ends
  std::vector<bool> gone(count, false);
  bool lost = false;
  for (bool first = true;; first = false) {
    // the reader of the output went away (| head): done, as tail -f is
    if (OutputClosed(pause)) break;
    // from the earliest last second printed, that second included
    lo = *std::min_element(printed.begin(), printed.end());
    std::fill(seenAtLast.begin(), seenAtLast.end(), 0);
    if (dm.SourceType == 0) {
      // one look at each file: nothing new (the first round prints what
      // was stored after the range already)
      const bool changed = dm.CatchUp();
      bool unreadable = false;
      for (const TDataMgr::TLostFile& file : dm.LostFiles()) {
        bool named = false;
        for (std::size_t i = 0; i < count; ++i) {
          const TSensor* s = dm.RequestedSensor(static_cast<int>(i));
          if (gone[i] || !s || !s->File || s->File->Name != file.Name) continue;
          gone[i] = true;
          if (!named)
            std::fprintf(stderr, "kvq: %s %s\n", file.Path.c_str(),
                         file.Removed ? "was removed by another program" : "can no longer be read");
          named = true;
        }
        unreadable = unreadable || !file.Removed;
      }
      for (std::size_t i = 0; i < count; ++i) {
        const TSensor* s = dm.RequestedSensor(static_cast<int>(i));
        if (gone[i] || (s && s->File)) continue;
        gone[i] = true;
        std::fprintf(stderr, "kvq: %s is no longer in its data file (another program changed the file)\n",
                     dm.RequestedName(static_cast<int>(i)).c_str());
      }
      lost = std::find(gone.begin(), gone.end(), true) != gone.end();
      // a file that no longer reads ends it, as a failed read does; so does
      // having nothing left
      if (unreadable || std::find(gone.begin(), gone.end(), false) == gone.end()) break;
      if (!changed && !first) continue;
    } else {
      // the rows after the last time printed, read afresh
      for (int i = 0; i < dm.RequestedCount(); ++i)
        if (TSensor* s = dm.RequestedSensor(i)) {
          s->FirstTime = lo;
          s->LastTime = hi;
        }
    }
    dm.Retrieve(lo, hi, false, o.offset, o.interval);
    lines.Flush();
    if (!FlushOutput()) return std::max(reader.Finish(), kExitFailed);
    if (!dm.Failures().empty()) break;  // a file or the database went away: said by Finish
  }
  return std::max(reader.Finish(), lost ? kExitFailed : kExitOk);
}

int CmdStats(Args args) {
  ReadOptions o;
  if (const int rc = ParseReadOptions(args, kStatsUsage, true, o)) return rc;
  const auto app = MakeQtCore();
  Reader reader;
  // the interval that holds --to is read whole
  const TimeTag readTo = static_cast<TimeTag>(std::min<std::int64_t>(
      static_cast<std::int64_t>(o.to) + o.interval - 1, std::numeric_limits<TimeTag>::max()));
  if (!reader.Open(o, readTo)) return kExitFailed;
  TDataMgr& dm = reader.Manager();
  Lines lines;
  dm.OnValue = [&](TDataMgr& m, int index, TimeTag t, double, bool empty, bool&) {
    const TSensor* s = m.RequestedSensor(index);
    const int d = s ? s->Digits : 2;
    const TStatistics& st = s->Statistics;
    lines.Time(t).Comma().Text(m.RequestedName(index)).Comma().Real(st.Count, 0);
    if (empty) {
      // only the counts: no value, no sum
      lines.Raw(",,,,,,,,");
    } else {
      // the average, deviation and sum with up to 9 decimals, as "%1.12r" writes them
      lines.Comma().Real(st.MinValue, d).Comma().Time(st.MinTime).Comma().Real(st.MaxValue, d).Comma();
      lines.Time(st.MaxTime).Comma().Real(st.Average(), 12).Comma().Real(st.StdDev(), 12).Comma();
      lines.Real(st.Delta(), d).Comma().Real(st.Sum, 12);
    }
    lines.Comma().Real(st.Good(), 0).Comma().Real(st.BadCount, 0).End();
  };
  // the intervals that start from --from to --to, each whole
  dm.Retrieve(dm.NextBoundary(o.from, o.interval, o.offset), o.to, true, o.offset, o.interval);
  lines.Flush();
  const bool written = FlushOutput();
  return std::max(reader.Finish(), written ? kExitOk : kExitFailed);
}

int CmdDemo(Args args) {
  std::string settingsPath;
  if (!TakeNowOption(args) || !TakeAliasesOption(args)) return kExitUsage;
  if (TakeOption(args, "--settings", settingsPath)) SetMainSettingsPath(settingsPath);
  if (args.size() != 1) return UsageError("usage: kvq demo DIR [--settings FILE] [--aliases FILE] [--now TIME]");
  std::error_code ec;
  fs::create_directories(args[0], ec);
  // one spelling of the folder ("x", "./x/"), so that a second run lists it once
  fs::path normal = fs::absolute(args[0], ec).lexically_normal();
  if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
  const std::string folder = normal.string();
  std::string error;
  if (!WriteDemoFiles(folder, NowTimeTag(), error)) {
    std::fprintf(stderr, "kvq: %s\n", error.c_str());
    return kExitFailed;
  }
  const auto app = MakeQtCore();
  const std::string database = folder + "/demo.sqlite";
  TDemoDatabaseSummary summary;
  if (!CreateDemoDatabase(database, TDemoDatabaseOptions{}, &error, &summary)) {
    std::fprintf(stderr, "kvq: %s\n", error.c_str());
    return kExitFailed;
  }
  TAliasInfo alias;
  alias.Name = "DEMO";
  alias.Driver = "QSQLITE";
  alias.Database = database;
  if (!SaveAlias(alias, &error)) {
    std::fprintf(stderr, "kvq: %s\n", error.c_str());
    return kExitFailed;
  }
  // Both sources are listed in the main settings file (once), and the folder
  // becomes the current source when none is chosen yet.
  TSettingsFile settings(MainSettingsPath());
  bool haveFolder = false, haveDatabase = false;
  for (const auto& s : ReadStoredDataSources(settings)) {
    haveFolder = haveFolder || (s.Type == kSourceOmbrix2 && s.Folder == folder);
    haveDatabase = haveDatabase || (IsDatabaseSource(s.Type) && SameText(s.DSN, "DEMO"));
  }
  TDataSourceInfo files;
  files.Type = kSourceOmbrix2;
  files.Name = "Demo data files";
  files.Folder = folder;
  if (!haveFolder) AddStoredDataSource(settings, files);
  if (!haveDatabase) {
    TDataSourceInfo db;
    db.Type = kSourceDatabase;
    db.DSN = "DEMO";
    AddStoredDataSource(settings, db);
  }
  TDataSourceInfo current;
  current.LoadCurrent(settings);
  if (current.Type == kSourceNone) {
    for (const auto& s : ReadStoredDataSources(settings))
      if (s.Type == kSourceOmbrix2 && s.Folder == folder) files = s;
    if (!files.SaveCurrent(settings, &error)) {
      std::fprintf(stderr, "kvq: %s\n", error.c_str());
      return kExitFailed;
    }
  } else if (!settings.Flush(&error)) {
    std::fprintf(stderr, "kvq: %s\n", error.c_str());
    return kExitFailed;
  }
  std::printf("Demo data files in %s (MILLBROOK, LAKEVIEW, HILLTOP)\n", folder.c_str());
  std::printf("Demo database %s (alias DEMO): %d stations, %d sensors, %lld values, %lld post-processed values\n",
              database.c_str(), summary.Stations, summary.Sensors, summary.DataRows, summary.PostProcessedRows);
  std::printf("Both are listed in %s\n", MainSettingsPath().c_str());
  return kExitOk;
}

}  // namespace kvq::cli
