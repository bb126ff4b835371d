// What the graph shows, without a widget: one series per requested sensor
// (and the reference lines of database sensors), each with its identity and
// its points at their exact times. The graph view draws it; `kvq plot` will
// draw it headless; the value changes write through the identities and
// times kept here, never through a title.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/TimeBase.h"

namespace kvq {

class TDBViewDataCache;
class TDataFileStationSensor;
class TDataFileStationSensorItem;
struct TDataStoreGroupSetup;

// What a series stands for: a sensor's values or one of its reference lines.
enum class TSeriesRole : std::uint8_t { Sensor, Reference1, Reference2 };

// The marker style cycle: rectangle, circle, triangle, down triangle, cross,
// diagonal cross, left triangle, right triangle.
inline constexpr int kMarkerStyles = 8;

struct TGraphSeries {
  std::string Title;    // STATION.SENSOR[.LABEL], or STATION.SENSOR.Ref1/.Ref2
  std::string Station;  // as requested (a station ID may hold dots)
  std::string Sensor;
  std::string Label;    // post-processed data: the data label
  TSeriesRole Role = TSeriesRole::Sensor;
  int Band = 0;         // the requested sensor's place k (0-based): its axis band k/n
  int Marker = 0;       // its entry of the marker cycle (0..7)
  // The points, times as day counts: data files at the record times, the
  // database at the view data cache's exact times.
  std::vector<DateTimeValue> Times;
  std::vector<double> Values;
  // Data files: the points before which a record had no value (ascending
  // point indices; Times.size() for missing records at the end). The chart
  // breaks its line there; the points themselves are only stored values.
  std::vector<std::size_t> Gaps;
  // The values are a data file's 32-bit floats (written in their shortest
  // float form: 12.4, not 12.3999996185303).
  bool Float32 = false;
  // Database sensors, when asked for (LoadOriginals): the original values
  // of the points whose value differs from them now, at their times.
  std::vector<DateTimeValue> OriginalTimes;
  std::vector<double> OriginalValues;
  // Database sensors, when asked for (LoadFlags): the times of the points
  // the database flags (a flag class of PointFlags.h), ascending.
  std::vector<DateTimeValue> FlaggedTimes;
};

// The graph's range options and its per-series ranges (slot p is the series
// at chart position p, 1-based; 1024 slots).
struct TRangeOptions {
  bool BestView = false;  // widen each range by a tenth of its span on each side
  bool AutoRange = true;
  bool IndiRange = false;  // use the per-series slots
  double YAxisMin = 0.0;
  double YAxisMax = 100.0;
  std::vector<double> YMin = std::vector<double>(1024, 0.0);
  std::vector<double> YMax = std::vector<double>(1024, 0.0);
};

// A vertical axis' range. An automatic axis still carries the range of its
// data, which the chart is given (a chart left to itself keeps its old span
// for an empty or flat series).
struct TAxisRange {
  bool Automatic = true;
  double Min = 0.0;
  double Max = 1.0;
  bool operator==(const TAxisRange&) const = default;
};

// "Fix to [a, b]": the ends in order, and never an empty span (flat data,
// or empty per-series slots, get half a unit on each side).
TAxisRange FixedRange(double a, double b);

class TGraphModel {
 public:
  // Empties the series and restarts the marker cycle.
  void Clear();

  // Loads a request (the graph's Retrieve). Data files (source type 1) are
  // read with RAW commands through a command client of the model's own over
  // a file server with `settings`; a group whose read fails shows "Error
  // 606: Unable to read data from file " + its file and the other groups go
  // on. Databases (types 4..6) copy the points of `cache`, with reference
  // lines when `showReference` and the request is not post-processed (every
  // sensor's in multi-axis mode, the first of each group's on a single
  // axis). Other types load nothing. The request is read, not kept.
  void Load(const TDataFileStationSensor& request, const TDataStoreGroupSetup& settings, TDBViewDataCache& cache,
            bool showReference, bool multiAxes);

  // Database sensor data: reads into each sensor series the original
  // values of its points that were changed since (the cache's Originals);
  // `show` false forgets them. Raises EDatabaseError.
  void LoadOriginals(TDBViewDataCache& cache, bool show);
  // Database sensor data: reads into each sensor series the times of its
  // points of a flag class (the cache's Flags); `show` false forgets them.
  // Raises EDatabaseError.
  void LoadFlags(TDBViewDataCache& cache, bool show);

  const std::vector<TGraphSeries>& Series() const { return series_; }
  // The series came from the view data cache (a database source).
  bool FromCache() const { return fromCache_; }
  // The series came from a database that stores UTC (its times, here in
  // local standard time, are written in UTC where a format says the zone).
  bool StoredInUtc() const { return storedInUtc_; }
  // The value changes update the points they wrote or deleted.
  std::vector<TGraphSeries>& MutableSeries() {
    spans_.clear();
    return series_;
  }
  std::size_t PointCount() const;
  // A copy holding only the points from `from` to `to` (both included) of
  // each series, and with `values` (by chart position) only those whose
  // value lies within its series' value range: what a zoomed chart shows,
  // for an export of it.
  TGraphModel Part(DateTimeValue from, DateTimeValue to,
                   const std::vector<std::pair<double, double>>* values = nullptr) const;

  // The range of each series' own axis, in chart order (a sensor and its
  // reference lines share one axis: the range of all its lines), and the
  // left axis' range, which keeps `present` where the options leave it alone
  // (per-series ranges on, AutoRange off).
  std::vector<TAxisRange> SeriesRanges(const TRangeOptions& options) const;
  TAxisRange LeftAxisRange(const TRangeOptions& options, const TAxisRange& present) const;
  // The smallest and largest value of the series at `first`.. `last` (chart
  // positions, 0-based, inclusive); false when they hold no point.
  bool DataRange(std::size_t first, std::size_t last, double& min, double& max) const;
  int SensorCount() const { return sensors_; }  // n: the bands of the axes

  // ---- following what the collection software writes ----------------------
  // Data files: appends to each series the records written to its file after
  // the last one read (one look a file), and moves End with them. False when
  // no point was added.
  bool Follow(const TDataStoreGroupSetup& settings);
  // Databases: appends to each sensor's series the points of `cache` after
  // its last one (the cache's Follow read them), and moves End with them.
  bool FollowCache(const TDBViewDataCache& cache);
  // The pause between looks: the files' smallest record interval, from 2 s
  // to 60 s.
  int PollMilliseconds() const;
  TimeTag Start = 0;  // the request's range
  TimeTag End = 0;

 private:
  TGraphSeries& AddSeries(const std::string& station, const std::string& sensor, const std::string& label,
                          TSeriesRole role, int band);
  void ReadFileData(const TDataFileStationSensorItem& group, std::size_t firstSeries,
                    const TDataStoreGroupSetup& settings);

  // Each series' smallest and largest value, found once per load.
  struct TSpan {
    bool Known = false;  // else found when first asked for
    bool Any = false;
    double Min = 0, Max = 0;
  };
  const TSpan& SpanOf(std::size_t series) const;

  // A data file of the request, as Follow needs it.
  struct TFollowed {
    std::string Path, Name;
    std::vector<std::string> Stations, Sensors;
    std::size_t FirstSeries = 0;
    std::int32_t Interval = 0;
    TimeTag Last = 0;  // the last record read (0: none)
  };
  std::vector<TFollowed> followed_;
  bool fromCache_ = false;  // the series came from the view data cache
  bool storedInUtc_ = false;  // StoredInUtc
  std::vector<TGraphSeries> series_;
  mutable std::vector<TSpan> spans_;
  int sensors_ = 0;
  int nextMarker_ = 0;
};

}  // namespace kvq
