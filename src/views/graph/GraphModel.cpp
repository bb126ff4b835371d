#include "views/graph/GraphModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <utility>

#include "data/DBCache.h"
#include "data/PointFlags.h"
#include "data/DataDef.h"
#include "data/DataMgr.h"
#include "data/DataSource.h"
#include "foundation/Directive.h"
#include "foundation/GroupSetup.h"
#include "foundation/Messages.h"
#include "store/Dayfile.h"
#include "store/FileSrvr.h"
#include "store/GenClient.h"

namespace kvq {

namespace {

std::uint32_t WordAt(const std::string& reply, std::size_t index) {
  std::uint32_t word = 0;
  std::memcpy(&word, reply.data() + index * 4, 4);
  return word;
}

}  // namespace

void TGraphModel::Clear() {
  series_.clear();
  followed_.clear();
  fromCache_ = storedInUtc_ = false;
  spans_.clear();
  sensors_ = 0;
  nextMarker_ = 0;
  Start = End = 0;
}

TGraphSeries& TGraphModel::AddSeries(const std::string& station, const std::string& sensor, const std::string& label,
                                     TSeriesRole role, int band) {
  TGraphSeries s;
  s.Station = station;
  s.Sensor = sensor;
  s.Label = label;
  s.Role = role;
  s.Band = band;
  s.Title = station + "." + sensor;
  if (role == TSeriesRole::Reference1) s.Title += ".Ref1";
  if (role == TSeriesRole::Reference2) s.Title += ".Ref2";
  if (role == TSeriesRole::Sensor && !label.empty()) s.Title += "." + label;
  s.Marker = nextMarker_;
  nextMarker_ = (nextMarker_ + 1) % kMarkerStyles;
  series_.push_back(std::move(s));
  spans_.resize(series_.size());
  return series_.back();
}

void TGraphModel::Load(const TDataFileStationSensor& request, const TDataStoreGroupSetup& settings,
                       TDBViewDataCache& cache, bool showReference, bool multiAxes) {
  Clear();
  Start = request.Start;
  End = request.End;
  const int type = request.SourceType;
  if (type == kSourceOmbrix2) {
    int band = 0;
    std::vector<std::size_t> firsts;
    for (int g = 0; g < request.ItemCount(); ++g) {
      const TDataFileStationSensorItem& group = *request.Items(g);
      firsts.push_back(series_.size());
      for (std::size_t k = 0; k < group.Stations.size() && k < group.Sensors.size(); ++k)
        AddSeries(group.Stations[k], group.Sensors[k], {}, TSeriesRole::Sensor, band++).Float32 = true;
    }
    sensors_ = band;
    for (int g = 0; g < request.ItemCount(); ++g) {
      const TDataFileStationSensorItem& group = *request.Items(g);
      ReadFileData(group, firsts[static_cast<std::size_t>(g)], settings);
      TFollowed f{group.DataFilePath, group.DataFileName, group.Stations, group.Sensors,
                  firsts[static_cast<std::size_t>(g)], 0, 0};
      if (const TDataFile* file = group.DataFile.get(); file && file->Interval > 0 && file->RecordCount() > 0) {
        f.Interval = file->Interval;
        f.Last = std::min(file->TagOfGrid(static_cast<TimeTag>(file->EndTime() - file->Interval)), End);
      }
      followed_.push_back(std::move(f));
    }
    return;
  }
  if (!IsDatabaseSource(type)) return;
  fromCache_ = true;
  storedInUtc_ = cache.UseGMT();
  const double start = TimeTagToDateTime(request.Start), end = TimeTagToDateTime(request.End);
  struct TFill {
    std::size_t series;
    TDBViewDataCacheItem* entry;
  };
  std::vector<TFill> fills;
  int band = 0;
  for (int g = 0; g < request.ItemCount(); ++g) {
    const TDataFileStationSensorItem& group = *request.Items(g);
    for (std::size_t k = 0; k < group.Stations.size() && k < group.Sensors.size(); ++k) {
      const std::string& station = group.Stations[k];
      const std::string& sensor = group.Sensors[k];
      const std::string label = request.PostProcessed && k < group.Labels.size() ? group.Labels[k] : std::string();
      AddSeries(station, sensor, label, TSeriesRole::Sensor, band);
      fills.push_back({series_.size() - 1, request.PostProcessed ? &cache.ItemFor(station, sensor, label)
                                                                 : &cache.ItemFor(station, sensor)});
      // Reference lines for sensor data: on a single axis only the group's
      // first sensor's, which share the scale of all.
      if (!request.PostProcessed && showReference && (multiAxes || k == 0)) {
        const TDBViewDataCacheItem& entry = cache.ItemFor(station, sensor);
        const std::pair<TSeriesRole, double> references[] = {{TSeriesRole::Reference1, entry.Reference1},
                                                             {TSeriesRole::Reference2, entry.Reference2}};
        for (const auto& [role, value] : references) {
          if (value == 0.0) continue;
          TGraphSeries& line = AddSeries(station, sensor, {}, role, band);
          line.Times = {start, end};
          line.Values = {value, value};
        }
      }
      ++band;
    }
  }
  sensors_ = band;
  for (const TFill& fill : fills) {
    TGraphSeries& series = series_[fill.series];
    const TDBViewDataCacheItem& entry = *fill.entry;
    // The cache holds the request's range only, in time order; a point
    // outside it ends the series there (times round to whole seconds).
    const auto& times = entry.Times;
    const std::size_t count = std::min(times.size(), entry.Values.size());
    const auto inside = [&](DateTimeValue t) {
      const TimeTag tag = DateTimeToTimeTag(t);
      return tag >= request.Start && tag <= request.End;
    };
    std::size_t n = 0;
    if (count > 0 && inside(times[0]) && inside(times[count - 1])) {
      n = count;  // sorted, and both ends inside: every point is
    } else {
      while (n < count && inside(times[n])) ++n;
    }
    series.Times.assign(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(n));
    series.Values.assign(entry.Values.begin(), entry.Values.begin() + static_cast<std::ptrdiff_t>(n));
  }
}

void TGraphModel::ReadFileData(const TDataFileStationSensorItem& group, std::size_t firstSeries,
                               const TDataStoreGroupSetup& settings) {
  if (!group.DataFile) return;
  // The file as a server of its own opens it now: the replies are read
  // under the layout it has now, which may differ from the one the request
  // was made with, and are taken apart by it.
  TFileServer server(settings);
  TGenClient client(&server);
  const TDataFile* file = server.Ensure(group.DataFilePath);
  const std::string& name = group.DataFileName.empty() ? group.DataFilePath : group.DataFileName;
  if (!file) {
    ShowError("Error 606: Unable to read data from file " + name);
    return;
  }
  if (file->Interval <= 0 || file->SensorCount == 0 || file->RecordCount() == 0) return;
  const std::uint64_t layout = file->LayoutKey();
  const TimeTag first = file->TagOfGrid(file->StartTime());
  const TimeTag last = file->TagOfGrid(static_cast<TimeTag>(file->EndTime() - file->Interval));
  TimeTag start = std::max(first, Start);
  const TimeTag end = std::min(last, End);
  if (start > end) return;
  // the file column of each sensor: exact names, 0-based; -1 when absent
  std::vector<int> columns;
  for (std::size_t k = 0; k < group.Stations.size() && k < group.Sensors.size(); ++k) {
    int column = -1;
    const std::string name = group.Stations[k] + "." + group.Sensors[k];
    for (int c = 0; c < file->Sensors().Count() && column < 0; ++c)
      if (file->Sensors()[c].FullName == name) column = c;
    columns.push_back(column);
  }
  // The sensors the file holds, each with its series, which gets room for
  // every record of the range at once: a million points are not copied
  // over and over while the vectors grow.
  struct TColumn {
    std::size_t word;  // 0-based place in a record
    TGraphSeries* series;
    TSpan* span;  // its smallest and largest value, found as they come
  };
  std::vector<TColumn> present;
  const auto records = static_cast<std::size_t>(std::clamp<std::int64_t>(
      (static_cast<std::int64_t>(end) - file->TagOfGrid(file->GridOf(start))) / file->Interval + 1, 0,
      file->RecordCount()));
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (columns[k] < 0) continue;
    TGraphSeries& series = series_[firstSeries + k];
    series.Times.reserve(series.Times.size() + records);
    series.Values.reserve(series.Values.size() + records);
    TSpan& span = spans_[firstSeries + k];
    span = TSpan{true, false, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    present.push_back({static_cast<std::size_t>(columns[k]), &series, &span});
  }
  // Room that mostly missing values left unused is given back.
  const auto trim = [&present] {
    for (const TColumn& c : present) {
      c.span->Any = c.span->Min <= c.span->Max;
      if (c.series->Times.capacity() > 2 * c.series->Times.size()) {
        c.series->Times.shrink_to_fit();
        c.series->Values.shrink_to_fit();
      }
    }
  };
  const std::size_t perRow = file->SensorCount;
  // The replies first, then the values column by column: each series' ends
  // and span stay in registers, and the columns are shared out between two
  // threads when there are many values.
  std::string reply;
  std::vector<std::uint32_t> rowWords;    // the rows of every reply, in order
  std::vector<DateTimeValue> rowTimes;    // the time of each row
  const auto convert = [&](std::size_t firstColumn, std::size_t lastColumn) {
    const std::size_t rows = rowTimes.size();
    for (std::size_t k = firstColumn; k < lastColumn; ++k) {
      const TColumn& c = present[k];
      TGraphSeries& series = *c.series;
      const std::size_t before = series.Times.size();
      series.Times.resize(before + rows);
      series.Values.resize(before + rows);
      DateTimeValue* times = series.Times.data() + before;
      double* values = series.Values.data() + before;
      std::size_t n = 0;
      double lo = c.span->Min, hi = c.span->Max;
      const std::uint32_t* word = rowWords.data() + c.word;
      for (std::size_t r = 0; r < rows; ++r, word += perRow) {
        const std::uint32_t bits = *word;
        float v;
        std::memcpy(&v, &bits, 4);
        if (bits == kMissingValueBits || !std::isfinite(v)) {
          if (series.Gaps.empty() || series.Gaps.back() != before + n) series.Gaps.push_back(before + n);
          continue;
        }
        times[n] = rowTimes[r];
        values[n] = v;
        ++n;
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
      }
      series.Times.resize(before + n);
      series.Values.resize(before + n);
      c.span->Min = lo;
      c.span->Max = hi;
    }
  };
  const auto finish = [&] {
    const std::size_t half = present.size() / 2;
    std::future<void> other;
    if (half > 0 && rowTimes.size() * present.size() > 200000)
      other = std::async(std::launch::async, convert, std::size_t{0}, half);
    convert(other.valid() ? half : 0, present.size());
    if (other.valid()) other.get();
    trim();
  };
  rowWords.reserve(records * perRow);
  rowTimes.reserve(records);
  for (;;) {
    if (!client.Execute(FormatStr("RAW,%\",%j,%j", group.DataFilePath, start, end), reply, 1) || reply.size() < 4) {
      ShowError(client.ReplyLayout() != 0 && client.ReplyLayout() != layout
                    ? LayoutChangedText(name)
                    : "Error 606: Unable to read data from file " + name);
      finish();  // what was read before stays
      return;
    }
    // Another program restructured the file part way: the records of this
    // reply belong to other sensors or times. What was read before stays.
    if (client.ReplyLayout() != layout) {
      ShowError(LayoutChangedText(name));
      finish();
      return;
    }
    const TimeTag continuation = static_cast<TimeTag>(WordAt(reply, 0));
    const std::size_t rows = (reply.size() / 4 - 1) / perRow;
    // The server starts at the record that holds `start`: the first row has
    // that record's time, not `start` itself.
    const TimeTag t0 = file->TagOfGrid(file->GridOf(start));
    for (std::size_t r = 0; r < rows; ++r)
      rowTimes.push_back(TimeTagToDateTime(t0 + static_cast<TimeTag>(r) * file->Interval));
    const std::size_t at = rowWords.size();
    rowWords.resize(at + rows * perRow);
    std::memcpy(rowWords.data() + at, reply.data() + 4, rows * perRow * 4);
    // no more records, a continuation past the range, or one that does not
    // move on (which would read the same block for ever)
    if (continuation == 0 || continuation <= start || continuation > end) break;
    start = continuation;
  }
  // A file stamped at the end of its intervals labels the record that holds
  // the range's end with a later time: that point lies past the range.
  while (!rowTimes.empty() && DateTimeToTimeTag(rowTimes.back()) > End) {
    rowTimes.pop_back();
    rowWords.resize(rowWords.size() - perRow);
  }
  finish();
}

bool TGraphModel::Follow(const TDataStoreGroupSetup& settings) {
  const TimeTag start = Start, end = End;
  TimeTag newEnd = End;
  bool added = false;
  for (TFollowed& f : followed_) {
    TDataFileStationSensorItem item(f.Path, f.Name);
    if (!item.DataFile || !item.DataFile->Open()) continue;
    TDataFile& file = *item.DataFile;
    if (file.Interval > 0 && file.RecordCount() > 0) {
      const TimeTag last = file.TagOfGrid(static_cast<TimeTag>(file.EndTime() - file.Interval));
      if (last > f.Last) {
        item.Stations = f.Stations;
        item.Sensors = f.Sensors;
        const std::size_t before = PointCount();
        // the records after the last one read, and no other
        Start = f.Last > 0 ? static_cast<TimeTag>(std::min<std::int64_t>(std::int64_t{f.Last} + file.Interval, last))
                           : start;
        End = last;
        ReadFileData(item, f.FirstSeries, settings);
        for (std::size_t k = 0; k < f.Sensors.size() && f.FirstSeries + k < spans_.size(); ++k)
          spans_[f.FirstSeries + k] = TSpan{};  // found again over every point when asked
        f.Last = last;
        f.Interval = file.Interval;
        newEnd = std::max(newEnd, last);
        added = added || PointCount() > before;
      }
    }
    file.Close();
  }
  Start = start;
  End = std::max(end, newEnd);
  return added;
}

bool TGraphModel::FollowCache(const TDBViewDataCache& cache) {
  if (!fromCache_) return false;
  bool added = false;
  DateTimeValue newest = TimeTagToDateTime(End);
  for (std::size_t i = 0; i < series_.size(); ++i) {
    TGraphSeries& s = series_[i];
    if (s.Role != TSeriesRole::Sensor) continue;
    const TDBViewDataCacheItem* item = nullptr;
    for (int k = 0; k < cache.Count() && !item; ++k) {
      const TDBViewDataCacheItem& e = cache.Items(k);
      if (e.Station == s.Station && e.Sensor == s.Sensor && e.Label == s.Label) item = &e;
    }
    if (!item) continue;
    // the points after the series' last one
    auto from = item->Times.begin();
    if (!s.Times.empty()) from = std::upper_bound(item->Times.begin(), item->Times.end(), s.Times.back());
    const auto at = static_cast<std::size_t>(from - item->Times.begin());
    if (at >= item->Times.size() || at >= item->Values.size()) continue;
    s.Times.insert(s.Times.end(), from, item->Times.end());
    s.Values.insert(s.Values.end(), item->Values.begin() + static_cast<std::ptrdiff_t>(at), item->Values.end());
    if (i < spans_.size()) spans_[i] = TSpan{};
    newest = std::max(newest, s.Times.back());
    added = true;
  }
  End = std::max(End, SecondOfDateTime(newest));
  return added;
}

int TGraphModel::PollMilliseconds() const {
  std::int32_t smallest = 0;
  for (const TFollowed& f : followed_)
    if (f.Interval > 0) smallest = smallest == 0 ? f.Interval : std::min(smallest, f.Interval);
  return FollowPollMilliseconds(smallest);
}

TAxisRange FixedRange(double a, double b) {
  if (a > b) std::swap(a, b);
  if (!(b - a > 1e-12 * std::max(1.0, std::fabs(a)))) {
    // a flat line: half a unit around it, or a thousandth of its size
    // where half a unit is lost in it (3e38 +- 0.5 is 3e38)
    const double half = std::max(0.5, std::fabs(a) * 1e-3);
    a -= half;
    b += half;
  }
  return {false, a, b};
}

void TGraphModel::LoadOriginals(TDBViewDataCache& cache, bool show) {
  for (TGraphSeries& s : series_) {
    s.OriginalTimes.clear();
    s.OriginalValues.clear();
    if (!show || !fromCache_ || s.Role != TSeriesRole::Sensor || !s.Label.empty()) continue;
    cache.Originals(cache.ItemFor(s.Station, s.Sensor), s.OriginalTimes, s.OriginalValues);
  }
}

void TGraphModel::LoadFlags(TDBViewDataCache& cache, bool show) {
  std::vector<TPointFlags> flags;
  for (TGraphSeries& s : series_) {
    s.FlaggedTimes.clear();
    if (!show || !fromCache_ || s.Role != TSeriesRole::Sensor || !s.Label.empty()) continue;
    cache.Flags(cache.ItemFor(s.Station, s.Sensor), flags);
    for (const TPointFlags& f : flags) s.FlaggedTimes.push_back(f.Time);
  }
}

std::size_t TGraphModel::PointCount() const {
  std::size_t n = 0;
  for (const TGraphSeries& s : series_) n += s.Times.size();
  return n;
}

TGraphModel TGraphModel::Part(DateTimeValue from, DateTimeValue to,
                              const std::vector<std::pair<double, double>>* values) const {
  TGraphModel part = *this;
  part.spans_.clear();
  for (std::size_t k = 0; k < part.series_.size(); ++k) {
    TGraphSeries& s = part.series_[k];
    const std::pair<double, double>* range = values && k < values->size() ? &(*values)[k] : nullptr;
    const auto shown = [&](DateTimeValue t, double v) {
      return t >= from && t <= to && (!range || (v >= range->first && v <= range->second));
    };
    // the points kept, and where each break of the line falls among them
    std::vector<DateTimeValue> times;
    std::vector<double> kept;
    std::vector<std::size_t> gaps;
    std::size_t gap = 0;
    const std::size_t n = std::min(s.Times.size(), s.Values.size());
    for (std::size_t i = 0; i < n; ++i) {
      while (gap < s.Gaps.size() && s.Gaps[gap] <= i) {
        if (s.Gaps[gap] == i && !times.empty() && (gaps.empty() || gaps.back() != times.size()))
          gaps.push_back(times.size());
        ++gap;
      }
      if (!shown(s.Times[i], s.Values[i])) continue;
      times.push_back(s.Times[i]);
      kept.push_back(s.Values[i]);
    }
    s.Times = std::move(times);
    s.Values = std::move(kept);
    s.Gaps.clear();
    for (const std::size_t g : gaps)
      if (g > 0 && g < s.Times.size()) s.Gaps.push_back(g);
    std::vector<DateTimeValue> originalTimes;
    std::vector<double> originalValues;
    for (std::size_t i = 0; i < std::min(s.OriginalTimes.size(), s.OriginalValues.size()); ++i)
      if (shown(s.OriginalTimes[i], s.OriginalValues[i])) {
        originalTimes.push_back(s.OriginalTimes[i]);
        originalValues.push_back(s.OriginalValues[i]);
      }
    s.OriginalTimes = std::move(originalTimes);
    s.OriginalValues = std::move(originalValues);
    const auto ffirst = std::lower_bound(s.FlaggedTimes.begin(), s.FlaggedTimes.end(), from);
    const auto flast = std::upper_bound(s.FlaggedTimes.begin(), s.FlaggedTimes.end(), to);
    s.FlaggedTimes = std::vector<DateTimeValue>(ffirst, flast);
  }
  part.Start = std::max(Start, DateTimeToTimeTag(from));
  part.End = std::min(End, DateTimeToTimeTag(to));
  return part;
}

const TGraphModel::TSpan& TGraphModel::SpanOf(std::size_t index) const {
  if (spans_.size() != series_.size()) spans_.assign(series_.size(), TSpan{});
  TSpan& span = spans_[index];
  if (!span.Known) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : series_[index].Values)
      if (std::isfinite(v)) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    span = {true, lo <= hi, lo, hi};
  }
  return span;
}

bool TGraphModel::DataRange(std::size_t first, std::size_t last, double& min, double& max) const {
  bool any = false;
  for (std::size_t i = first; i <= last && i < series_.size(); ++i) {
    const TSpan& span = SpanOf(i);
    if (!span.Any) continue;
    if (!any || span.Min < min) min = span.Min;
    if (!any || span.Max > max) max = span.Max;
    any = true;
  }
  return any;
}

namespace {

// An axis' range from the options, given the range of its data (`has`).
TAxisRange RangeOf(const TRangeOptions& o, bool has, double lo, double hi, std::size_t slot) {
  const double slotMin = slot < o.YMin.size() ? o.YMin[slot] : 0.0;
  const double slotMax = slot < o.YMax.size() ? o.YMax[slot] : 0.0;
  if (!has) lo = hi = 0.0;
  if (o.BestView) {
    if (o.AutoRange) {
      const double e = std::fabs(hi - lo) / 10;
      return FixedRange(lo - e, hi + e);
    }
    if (o.IndiRange) return FixedRange(slotMin, slotMax);
    const double e = std::fabs(o.YAxisMax - o.YAxisMin) / 10;
    return FixedRange(o.YAxisMin - e, o.YAxisMax + e);
  }
  if (o.AutoRange) {
    TAxisRange r = FixedRange(lo, hi);
    r.Automatic = true;
    return r;
  }
  if (o.IndiRange) return FixedRange(slotMin, slotMax);
  return FixedRange(o.YAxisMin, o.YAxisMax);
}

}  // namespace

std::vector<TAxisRange> TGraphModel::SeriesRanges(const TRangeOptions& options) const {
  std::vector<TAxisRange> ranges;
  for (std::size_t p = 0; p < series_.size(); ++p) {
    // the lines of one sensor: its series and its reference lines
    std::size_t first = p, last = p;
    while (first > 0 && series_[first - 1].Band == series_[p].Band) --first;
    while (last + 1 < series_.size() && series_[last + 1].Band == series_[p].Band) ++last;
    double lo = 0, hi = 0;
    const bool has = DataRange(first, last, lo, hi);
    // the axis takes the rule of its last line: that line's slot
    ranges.push_back(RangeOf(options, has, lo, hi, last));
  }
  return ranges;
}

TAxisRange TGraphModel::LeftAxisRange(const TRangeOptions& options, const TAxisRange& present) const {
  double lo = 0, hi = 0;
  const bool has = !series_.empty() && DataRange(0, series_.size() - 1, lo, hi);
  if (!options.AutoRange && options.IndiRange) {
    TAxisRange kept = present;
    kept.Automatic = false;
    return kept;
  }
  return RangeOf(options, has, lo, hi, 0);
}

}  // namespace kvq
