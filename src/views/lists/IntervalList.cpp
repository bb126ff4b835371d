/*
 * Shows the requested sensors' values, or their statistics per interval, as a page of time rows.
 * Load hands the data files and station.sensor pairs to the data manager and fixes the time range.
 * Refresh labels the rows from the top time with the boundary functions and asks the manager to
 * retrieve that span; each value the manager delivers comes back through Place into a cell.
 * Columns can be reordered: order_ maps a shown column to its logical one, and slot_ is the
 * inverse. Typed cells are marked Changed and counted in pending_; while any are pending, changes
 * to settings and moves are refused until Save or Cancel.
 */
#include "views/lists/IntervalList.h"

#include <functional>

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/DataDef.h"
#include "data/DataMgr.h"
#include "foundation/Directive.h"
#include "foundation/TimeBase.h"
#include "store/FileSrvr.h"

namespace kvq {

namespace {

// Every computed time is clamped into this range before it becomes a TimeTag, so arithmetic done
// in 64 bits cannot wrap on the cast.
constexpr std::int64_t kTagMin = 0;
constexpr std::int64_t kTagMax = std::numeric_limits<TimeTag>::max() - 1;

TimeTag ClampTag(std::int64_t t) { return static_cast<TimeTag>(std::clamp(t, kTagMin, kTagMax)); }

// Rounds toward negative infinity, unlike the built-in division: FloorDiv(-7, 3) gives q = -2 and
// remainder -1 with differing signs, so the result is -3.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The data file's name in commands: its path without the extension.
std::string CommandName(const std::string& path) {
  // A dot counts only after the last slash: "d/f.dat" gives "d/f", while "d.x/f" stays as it is.
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
}

}  // namespace

// The list starts on the "(All Data)" interval, and the row arrays are sized before any Load.
TIntervalList::TIntervalList(const TDataStoreGroupSetup& settings)
    : settings_(settings),
      server_(std::make_unique<TFileServer>(settings_)),
      data_(std::make_unique<TDataMgr>()),
      interval_(FindInterval(FileListIntervals(), "(All Data)")) {
  // calendar intervals: boundaries on the calendar
  data_->OnNextBoundary = [this](TDataMgr&, TimeTag t, std::int32_t, std::int32_t, TimeTag& result) {
    // For other intervals, the result is left as the data manager set it.
    if (interval_->Calendar()) result = CalendarCeiling(t, offset_, interval_->Months, interval_->Years);
  };
  data_->OnPrevBoundary = [this](TDataMgr&, TimeTag t, std::int32_t, std::int32_t, TimeTag& result) {
    if (interval_->Calendar()) result = CalendarFloor(t, offset_, interval_->Months, interval_->Years);
  };
  // Every value delivered during a Retrieve lands in the grid through Place.
  data_->OnValue = [this](TDataMgr&, int sensor, TimeTag time, double value, bool missing, bool&) {
    Place(sensor, time, value, missing);
  };
  SetRowCount(rows_);
}

TIntervalList::~TIntervalList() = default;

void TIntervalList::TakeGrids() {
  grids_.clear();
  // One grid is kept for each file that has a positive interval and at least one selected sensor;
  // other files give no record rows.
  for (const auto& f : data_->DataFiles()) {
    if (f->Interval <= 0 ||
        std::none_of(f->Sensors.begin(), f->Sensors.end(), [](const auto& e) { return e.second->Selected; }))
      continue;
    // The phase is the offset reduced into [0, Interval): an offset of -300 with an interval of
    // 3600 has a FloorDiv of -1, so the phase is -300 + 3600 = 3300.
    const auto phase = static_cast<std::int32_t>(std::int64_t{f->TimeOffset} -
                                                 FloorDiv(f->TimeOffset, f->Interval) * std::int64_t{f->Interval});
    grids_.push_back({f->Interval, phase, f->FirstTime, f->EndTime});
  }
}

void TIntervalList::TakeRange() {
  // The range is the data's range cut to the request. When following, the end is the data's own
  // end instead, and never before the start.
  firstTime_ = std::max(data_->RangeStart, requestStart_);
  lastTime_ = following_ ? std::max(data_->RangeEnd, firstTime_) : std::min(data_->RangeEnd, requestEnd_);
  TakeGrids();
}

void TIntervalList::SetFollow(bool on) {
  if (following_ == on) return;
  following_ = on;
  // Before a load, only the flag is recorded; the next Load's TakeRange uses it.
  if (!loaded_) return;
  TakeRange();
  Refresh();
}

int TIntervalList::PollMilliseconds() const {
  return FollowPollMilliseconds(data_->MinInterval);
}

bool TIntervalList::Poll() {
  // Returns true only when newly appended data changed what is shown.
  if (!loaded_ || !following_ || Pending()) return false;
  // the last record in view: the list moves on with the data
  TimeTag shownLast = 0;
  // The last row with a time; rows past the range hold 0.
  for (TimeTag t : rowTimes_)
    if (t != 0) shownLast = t;
  // This is judged against the range before the catch-up moves it: no further row fitted after the
  // last one shown.
  const bool atEnd = shownLast != 0 && StepForward(shownLast) > lastTime_;
  const bool changed = data_->CatchUp();
  // a file that no longer reads (cut short, overwritten) ends following:
  // the store said why once; the list keeps what it shows
  for (const TDataMgr::TLostFile& lost : data_->LostFiles())
    if (!lost.Removed) {
      SetFollow(false);
      return false;
    }
  if (!changed) return false;
  TakeRange();
  if (atEnd)
    MoveEnd();
  else
    Refresh();
  return true;
}

void TIntervalList::Clear() {
  // Row count, interval, offsets and statistic kinds survive. With no entries, ResetColumns leaves
  // zero columns.
  loaded_ = false;
  readFailures_.clear();
  entries_.clear();
  data_->Reset();
  firstTime_ = lastTime_ = topTime_ = requestStart_ = requestEnd_ = 0;
  pending_ = 0;
  ResetColumns();
  std::fill(rowTimes_.begin(), rowTimes_.end(), 0);
  for (auto& l : rowLabels_) l.clear();
}

bool TIntervalList::Load(const TDataFileStationSensor& request) {
  Clear();
  data_->SourceType = 0;
  // Stations and sensors are paired by position, and the rest of the longer list is ignored. Each
  // entry starts with 2 decimals and unknown until its sensor is found.
  for (int g = 0; g < request.ItemCount(); ++g) {
    const TDataFileStationSensorItem& group = *request.Items(g);
    if (group.DataFilePath.empty()) continue;
    data_->AddDataFile(CommandName(group.DataFilePath));
    for (std::size_t k = 0; k < group.Stations.size() && k < group.Sensors.size(); ++k) {
      data_->AddRequested(group.Stations[k] + "." + group.Sensors[k]);
      entries_.push_back({group.Stations[k], group.Sensors[k], 2, false});
    }
  }
  // With no pairs at all, no source is opened and the list stays unloaded.
  if (entries_.empty()) return false;
  const bool opened = data_->OpenBinarySource(*server_);
  data_->PrepareRequest();
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (TSensor* s = data_->RequestedSensor(static_cast<int>(i))) {
      entries_[i].Known = true;
      entries_[i].Decimals = s->Digits;
      // These limits are overwritten on every sensor the request found.
      s->Statistics.LowLimit = 0.0;  // the list's request carries these limits
      s->Statistics.HighLimit = 100.0;
    }
  requestStart_ = request.Start;
  requestEnd_ = request.End;
  // a range ending at midnight leaves out the midnight record
  if (requestEnd_ % 86400 == 0) requestEnd_ -= data_->MinInterval;
  TakeRange();
  topTime_ = requestStart_;
  // The range and the top are set even when opening failed, but Refresh and the moves do nothing
  // until loaded_ is set.
  loaded_ = opened;
  ResetColumns();
  // Applying the current interval again clamps the offsets to it and refreshes.
  SetInterval(*interval_);
  return loaded_;
}

// ---- settings of the view -----------------------------------------------------

bool TIntervalList::SetInterval(const TIntervalItem& item) {
  // While edits are pending, returns false and changes nothing; the other setters behave the same.
  if (Pending()) return false;
  interval_ = &item;
  intervalSecs_ = item.Seconds;
  // Intervals of zero seconds take the data's shortest interval, or 900 when none is known. This
  // length sets the page span and the scroll steps.
  if (intervalSecs_ == 0) intervalSecs_ = data_->MinInterval > 0 ? data_->MinInterval : 900;
  ClampOffset(day_, hour_, minute_);
  Refresh();
  return true;
}

// "(All Data)" follows the records and takes no offset; any other interval
// takes one below its length in each part.
int TIntervalList::MaxOffsetDay() const {
  // For example, a 604800-second interval allows days up to min(6, 6) = 6, hours to 23 and minutes
  // to 59. A 3600-second interval allows days and hours of 0 only, and minutes up to 59.
  return interval_->Seconds > 86400 ? std::min(6, interval_->Seconds / 86400 - 1) : 0;
}
int TIntervalList::MaxOffsetHour() const {
  return interval_->Seconds > 3600 ? std::min(23, interval_->Seconds / 3600 - 1) : 0;
}
int TIntervalList::MaxOffsetMinute() const {
  return interval_->Seconds > 60 ? std::min(59, interval_->Seconds / 60 - 1) : 0;
}

void TIntervalList::ClampOffset(int day, int hour, int minute) {
  day_ = std::clamp(day, 0, MaxOffsetDay());
  hour_ = std::clamp(hour, 0, MaxOffsetHour());
  minute_ = std::clamp(minute, 0, MaxOffsetMinute());
  // Day 1, hour 2 and minute 30 give 86400 + 7200 + 1800 = 95400 seconds.
  offset_ = day_ * 86400 + hour_ * 3600 + minute_ * 60;
}

bool TIntervalList::SetOffset(int day, int hour, int minute) {
  if (Pending()) return false;
  ClampOffset(day, hour, minute);
  Refresh();
  return true;
}

bool TIntervalList::SetStatsMode(bool on) {
  if (Pending()) return false;
  stats_ = on;
  ResetColumns();
  Refresh();
  return true;
}

bool TIntervalList::SetStatKinds(const std::vector<TStatKind>& kinds) {
  if (Pending()) return false;
  // The kinds are kept in the table's order; duplicates and kinds not in the table drop out.
  std::vector<TStatKind> sorted;
  for (const TStatKindInfo& k : StatKindTable())
    if (std::find(kinds.begin(), kinds.end(), k.Kind) != kinds.end()) sorted.push_back(k.Kind);
  kinds_ = sorted;
  ResetColumns();
  // Column layout changes either way, but the values are read again only when statistics are
  // shown.
  if (stats_) Refresh();
  return true;
}

bool TIntervalList::SetRowCount(int rows) {
  if (Pending()) return false;
  // At least one row. The cells are cleared as well, so a resize drops what was read.
  rows_ = std::max(1, rows);
  rowTimes_.assign(static_cast<std::size_t>(rows_), 0);
  rowLabels_.assign(static_cast<std::size_t>(rows_), std::string());
  cells_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(std::max(ColumnCount(), 0)), TCell{});
  return true;
}

// ---- columns ---------------------------------------------------------------------

int TIntervalList::ColumnCount() const {
  const int n = static_cast<int>(entries_.size());
  // In statistics there is one column per sensor and kind: 3 sensors with 2 kinds give 6 columns.
  return stats_ ? n * static_cast<int>(kinds_.size()) : n;
}

void TIntervalList::ResetColumns() {
  const int n = ColumnCount();
  order_.resize(static_cast<std::size_t>(n));
  slot_.resize(static_cast<std::size_t>(n));
  // Any column order the user made is dropped, along with the cells and the pending count.
  for (int i = 0; i < n; ++i) order_[static_cast<std::size_t>(i)] = slot_[static_cast<std::size_t>(i)] = i;
  cells_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(n), TCell{});
  pending_ = 0;
}

int TIntervalList::LogicalColumn(int sensor, int kindPosition) const {
  // Sensor 2 at kind position 1 of 3 kinds is logical column 7.
  return stats_ ? sensor * static_cast<int>(kinds_.size()) + kindPosition : sensor;
}

std::vector<std::string> TIntervalList::Heading(int column) const {
  // The column given is the shown position; dividing its logical column by the kind count gives
  // the sensor, and the remainder gives the kind. There are two heading lines without statistics
  // and three with them.
  const int logical = order_[static_cast<std::size_t>(column)];
  const int k = static_cast<int>(kinds_.size());
  const TEntry& e = entries_[static_cast<std::size_t>(stats_ ? logical / k : logical)];
  if (!stats_) return {e.Station, e.Sensor};
  return {e.Station, e.Sensor, StatKindInfo(kinds_[static_cast<std::size_t>(logical % k)]).Heading};
}

std::string TIntervalList::HeadingText(int column) const {
  std::string text;
  for (const std::string& line : Heading(column)) text += line + "\n";
  if (!text.empty()) text.pop_back();
  return text;
}

bool TIntervalList::CellTakesTyping(int row, int column) const {
  // statistics, a row without a time, nothing read there: nothing to write back
  return !stats_ && row >= 0 && row < rows_ && RowTime(row) != 0 && Cell(row, column).Delivered;
}

void TIntervalList::MoveColumn(int from, int to) {
  const int n = ColumnCount();
  // Indexes out of range, or equal to each other, are ignored.
  if (from < 0 || to < 0 || from >= n || to >= n || from == to) return;
  const int logical = order_[static_cast<std::size_t>(from)];
  order_.erase(order_.begin() + from);
  order_.insert(order_.begin() + to, logical);
  // Rebuilds the inverse map. Moving column 0 to 2 turns order [0,1,2] into [1,2,0], and slot into
  // [2,0,1].
  for (int i = 0; i < n; ++i) slot_[static_cast<std::size_t>(order_[static_cast<std::size_t>(i)])] = i;
  // the cells move with their column
  for (int r = 0; r < rows_; ++r) {
    auto row = cells_.begin() + static_cast<std::ptrdiff_t>(r) * n;
    // Each row's segment between the two positions is rotated, so typed text and Changed marks
    // stay with their sensor.
    TCell moved = std::move(row[from]);
    if (from < to)
      std::move(row + from + 1, row + to + 1, row + from);
    else
      std::move_backward(row + to, row + from, row + from + 1);
    row[to] = std::move(moved);
  }
}

TIntervalList::TCell& TIntervalList::CellAt(int row, int column) {
  // Cells are row-major with ColumnCount cells per row, in shown order; a change in ColumnCount
  // without ResetColumns would misplace them.
  return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(ColumnCount()) +
                static_cast<std::size_t>(column)];
}

const TIntervalList::TCell& TIntervalList::Cell(int row, int column) const {
  return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(ColumnCount()) +
                static_cast<std::size_t>(column)];
}

// ---- boundaries and rows ----------------------------------------------------------

TimeTag TIntervalList::Ceiling(TimeTag t) const {
  // The lambda gives the smallest i·k + o at or after t: with i = 900 and o = 0, a t of 1000 gives
  // FloorDiv(1899, 900)·900 = 1800, and a t of 900 gives 900.
  if (interval_->Calendar()) return CalendarCeiling(t, offset_, interval_->Months, interval_->Years);
  const auto ceiling = [t](std::int64_t i, std::int64_t o) { return FloorDiv(std::int64_t{t} - 1 + i - o, i) * i + o; };
  if (RecordRows()) {
    // the earliest record time of any file at or after t
    std::int64_t best = -1;
    for (const TGrid& g : grids_) {
      // Each file's candidate is kept inside its own first and last record. When no file has one,
      // the fixed interval grid is used instead.
      const std::int64_t c = std::max<std::int64_t>(ceiling(g.Interval, g.Phase), g.First);
      if (c <= g.Last && (best < 0 || c < best)) best = c;
    }
    if (best >= 0) return ClampTag(best);
  }
  return ClampTag(ceiling(intervalSecs_, offset_));
}

TimeTag TIntervalList::Floor(TimeTag t) const {
  if (interval_->Calendar()) return CalendarFloor(t, offset_, interval_->Months, interval_->Years);
  // The latest i·k + o at or before t: with i = 900 and o = 0, a t of 1000 gives 900.
  const auto floor = [t](std::int64_t i, std::int64_t o) { return FloorDiv(std::int64_t{t} - o, i) * i + o; };
  if (RecordRows()) {
    // the latest record time of any file at or before t
    std::int64_t best = -1;
    for (const TGrid& g : grids_) {
      const std::int64_t f = std::min<std::int64_t>(floor(g.Interval, g.Phase), g.Last);
      if (f >= g.First && f > best) best = f;
    }
    if (best >= 0) return ClampTag(best);
  }
  return ClampTag(floor(intervalSecs_, offset_));
}

// These step strictly past t. At the clamped top, StepForward can return t or less; Label and the
// moves stop on that.
TimeTag TIntervalList::StepForward(TimeTag t) const { return Ceiling(ClampTag(std::int64_t{t} + 1)); }
TimeTag TIntervalList::StepBack(TimeTag t) const { return Floor(ClampTag(std::int64_t{t} - 1)); }

void TIntervalList::Label() {
  const std::int64_t span = std::int64_t{rows_} * intervalSecs_;
  // The top is pulled back so that the last time sits about mid-page: 20 rows of 900 s span 18000
  // s, so the top is at most 9000 s before the end. It is never before the first time.
  std::int64_t top = std::min<std::int64_t>(topTime_, std::int64_t{lastTime_} - span / 2);
  top = std::max<std::int64_t>(top, firstTime_);
  // Statistics rows start at the interval that holds the top, while value rows start at the first
  // boundary at or after it.
  topTime_ = stats_ ? Floor(ClampTag(top)) : Ceiling(ClampTag(top));
  TimeTag t = topTime_;
  for (int r = 0; r < rows_; ++r) {
    TimeTag shown = t;
    // An interval that begins before the data shows the data's first time on row 0.
    if (r == 0 && shown < firstTime_) shown = firstTime_;
    const bool inside = shown >= firstTime_ && shown <= lastTime_;
    // Rows past the last time get time 0 and no label; Place and the editing methods treat those
    // rows as empty.
    rowTimes_[static_cast<std::size_t>(r)] = inside ? shown : 0;
    rowLabels_[static_cast<std::size_t>(r)] = inside ? ListTimeText(shown, true) : std::string();
    const TimeTag next = StepForward(t);
    if (next <= t) {  // the end of the time base
      for (int q = r + 1; q < rows_; ++q) rowTimes_[static_cast<std::size_t>(q)] = 0, rowLabels_[static_cast<std::size_t>(q)].clear();
      break;
    }
    t = next;
  }
}

void TIntervalList::Refresh() {
  if (!loaded_ || Pending()) return;
  // A second pass runs only when the first pass's read reported a changed layout.
  for (int pass = 0; pass < 2; ++pass) {
    // A file another program restructured part way through the read: the
    // page is read again as the files are now (every cell of it afresh).
    if (pass > 0) data_->PrepareRequest();
    // what another program appended since: the range reaches it
    if (data_->CatchUp() || pass > 0) TakeRange();
    // Clearing every cell is done only here, after the Pending check, so no typed text is lost.
    for (TCell& c : cells_) c = TCell{};
    // An empty range reads nothing, except when it holds a single time above zero.
    if (firstTime_ >= lastTime_ && !(firstTime_ == lastTime_ && firstTime_ > 0)) {
      Label();
      return;
    }
    Label();
    const TimeTag from = rowTimes_[0];
    if (from == 0) return;
    TimeTag last = from;
    for (TimeTag t : rowTimes_)
      if (t != 0) last = t;
    TimeTag to = last;
    // Statistics read to the end of the last row's interval, capped at the range: a last row at
    // 3600 with an hourly interval reads to 7199.
    if (stats_) to = static_cast<TimeTag>(std::min<std::int64_t>(lastTime_, std::int64_t{StepForward(last)} - 1));
    ++fetches_;
    // Only failures added by this read are looked at.
    const std::size_t failed = data_->Failures().size();
    // "(All Data)": every file's own records
    if (RecordRows())
      data_->Retrieve(from, to, false, 0, 0);
    else
      data_->Retrieve(from, to, stats_, intervalSecs_ > 0 ? offset_ % intervalSecs_ : 0, intervalSecs_);
    const auto& failures = data_->Failures();
    const auto fresh = failures.begin() + static_cast<std::ptrdiff_t>(failed);
    if (pass == 0 && std::any_of(fresh, failures.end(), [](const TDataMgr::TFailure& f) { return f.LayoutChanged; }))
      continue;
    // Each failure line is kept once, in the order first seen.
    for (auto f = fresh; f != failures.end(); ++f) {
      const std::string line = f->Name + ": " + f->Message;
      if (std::find(readFailures_.begin(), readFailures_.end(), line) == readFailures_.end())
        readFailures_.push_back(line);
    }
    return;
  }
}

void TIntervalList::Place(int sensor, TimeTag time, double value, bool missing) {
  if (sensor < 0 || static_cast<std::size_t>(sensor) >= entries_.size()) return;
  // the rows in view that have a time, in order
  int rows = 0;
  while (rows < rows_ && rowTimes_[static_cast<std::size_t>(rows)] != 0) ++rows;
  if (rows == 0) return;
  const auto begin = rowTimes_.begin(), end = rowTimes_.begin() + rows;
  int row = -1;
  if (!stats_) {
    // a stored value shows on the row of its own time only
    const auto it = std::lower_bound(begin, end, time);
    if (it == end || *it != time) return;
    row = static_cast<int>(it - begin);
  } else {
    // an interval goes to the row whose span holds its start; the first
    // row may show a later time than its interval's start (the data begin
    // within it)
    const auto it = std::upper_bound(begin, end, time);
    // Example: with an hourly interval and data from 10:20, row 0 shows 10:20, and the interval
    // starting at 10:00 still lands on it. Anything earlier is dropped.
    if (it == begin && time < Floor(rowTimes_[0])) return;
    row = it == begin ? 0 : static_cast<int>(it - begin) - 1;
    // Intervals starting at or after the last row's next boundary are past the page.
    if (row == rows - 1 && time >= StepForward(rowTimes_[static_cast<std::size_t>(row)])) return;
  }
  const TEntry& e = entries_[static_cast<std::size_t>(sensor)];
  if (!stats_) {
    TCell& c = CellAt(row, slot_[static_cast<std::size_t>(sensor)]);
    c.Text = missing ? MissingText(e.Decimals) : ValueText(value, e.Decimals);
    c.Delivered = true;
    return;
  }
  const TSensor* s = data_->RequestedSensor(sensor);
  if (!s) return;
  // Every kind column of the sensor is filled from the sensor's statistics as they stand at this
  // call; a missing interval marks all of them missing.
  for (std::size_t i = 0; i < kinds_.size(); ++i) {
    TCell& c = CellAt(row, slot_[static_cast<std::size_t>(LogicalColumn(sensor, static_cast<int>(i)))]);
    c.Text = missing ? MissingText(e.Decimals) : StatText(s->Statistics, kinds_[i], e.Decimals, intervalSecs_ > 86400);
    c.Delivered = true;
  }
}

// ---- moving -------------------------------------------------------------------------

bool TIntervalList::SetTopTime(TimeTag t) {
  if (Pending() || !loaded_) return false;
  topTime_ = t;
  Refresh();
  return true;
}

bool TIntervalList::MoveRows(std::int64_t rows) {
  if (Pending() || !loaded_) return false;
  // Calendar intervals, and record rows up to 100000 steps, walk from boundary to boundary. The
  // walk stops at the end of the time base, past the last time, or before the first time.
  if (interval_->Calendar() || (RecordRows() && std::abs(rows) <= 100000)) {
    // boundary to boundary: a nominal 31-day step would skip short months,
    // and records of files with other offsets lie between the steps
    TimeTag t = topTime_;
    for (std::int64_t n = 0; n < std::abs(rows); ++n) {
      const TimeTag next = rows > 0 ? StepForward(t) : StepBack(t);
      if (next == t || next > lastTime_ || (rows < 0 && next < firstTime_ && t <= firstTime_)) break;
      t = next;
    }
    return SetTopTime(t);
  }
  // Otherwise the top moves by whole intervals, and Label then pulls it back into range.
  return SetTopTime(ClampTag(std::int64_t{topTime_} + rows * intervalSecs_));
}

bool TIntervalList::MoveEnd() {
  const std::int64_t span = std::int64_t{rows_} * intervalSecs_;
  // With 20 rows of 900 s, the top becomes about 15300 s before the last time; that is below
  // Label's cap, so the last record shows near row 17, with the rows after it empty.
  return SetTopTime(ClampTag(std::int64_t{lastTime_} + 3LL * intervalSecs_ - span));
}

bool TIntervalList::MoveCalendar(bool month, bool forward) {
  const char* word = month ? (forward ? "NEXT MONTH" : "THIS MONTH") : (forward ? "TOMORROW" : "TODAY");
  // A backward move evaluates the expression at one second before the top instead of at the top
  // itself.
  return SetTopTime(EvaluateTimeExpression(word, forward ? topTime_ : ClampTag(std::int64_t{topTime_} - 1)));
}

int TIntervalList::ScrollPosition() const {
  // The top's place in the range, from 0 to 1000; a top halfway gives 500, and an empty range
  // gives 0.
  if (lastTime_ <= firstTime_) return 0;
  const double f = (double(topTime_) - firstTime_) / (double(lastTime_) - firstTime_);
  return static_cast<int>(std::clamp(std::trunc(1000.0 * f), 0.0, 1000.0));
}

bool TIntervalList::TrackThumb(int position) {
  if (Pending() || !loaded_ || lastTime_ <= firstTime_) return false;
  const double i = intervalSecs_;
  const double p = std::clamp(position, 0, 1000) / 1000.0;
  // The top is rounded to the nearest whole interval from the first time: with a range of 36000,
  // an interval of 900 and a position of 500, (450 + 18000) / 900 = 20.5 truncates to 20, so the
  // top is the first time plus 18000.
  topTime_ = ClampTag(std::int64_t{firstTime_} +
                      static_cast<std::int64_t>(i * std::trunc((i / 2 + p * (double(lastTime_) - firstTime_)) / i)));
  // only the times follow the thumb; the values of other rows must not
  // stand beside them
  Label();
  for (TCell& c : cells_) c = TCell{};
  return true;
}

bool TIntervalList::ReleaseThumb(int position) {
  if (!TrackThumb(position)) return false;
  // The values are read only on release, not while dragging.
  Refresh();
  return true;
}

// ---- editing ---------------------------------------------------------------------------

std::string TIntervalList::StoredText(int row, int column) {
  // Reads the value the file holds now, not the cell's text. It is empty for statistics, indexes
  // out of range, rows without a time, and cells nothing was delivered to.
  if (stats_ || row < 0 || row >= rows_ || column < 0 || column >= ColumnCount()) return {};
  const TimeTag t = RowTime(row);
  if (t == 0 || !Cell(row, column).Delivered) return {};
  const TEntry& e = entries_[static_cast<std::size_t>(order_[static_cast<std::size_t>(column)])];
  return data_->ReadPoint(e.Station + "." + e.Sensor, t);
}

bool TIntervalList::SetCellText(int row, int column, const std::string& text) {
  if (stats_ || row < 0 || row >= rows_ || column < 0 || column >= ColumnCount()) return false;
  TCell& c = CellAt(row, column);
  if (!c.Delivered || RowTime(row) == 0) return false;
  const std::string stored = StoredText(row, column);
  // Text that matches the stored value, or empty or "--…" text where nothing is stored, counts as
  // unchanged. The typed text is kept either way, and pending_ counts only Changed cells.
  const bool same = text == stored || (stored.empty() && (text.empty() || text.rfind("--", 0) == 0));
  c.Text = text;
  if (same) {
    if (c.Changed) {
      c.Changed = false;
      --pending_;
    }
    return false;
  }
  if (!c.Changed) {
    c.Changed = true;
    ++pending_;
  }
  // True only when the cell now differs from the file.
  return true;
}

void TIntervalList::RevertCell(int row, int column) {
  if (row < 0 || row >= rows_ || column < 0 || column >= ColumnCount()) return;
  TCell& c = CellAt(row, column);
  if (!c.Changed) return;
  const std::string stored = StoredText(row, column);
  const TEntry& e = entries_[static_cast<std::size_t>(order_[static_cast<std::size_t>(column)])];
  double v = 0;
  // The stored value is shown again with the sensor's decimals; stored text that is not a number
  // is shown as it is.
  c.Text = stored.empty() ? MissingText(e.Decimals) : (ParseListNumber(stored, v) ? ValueText(v, e.Decimals) : stored);
  c.Changed = false;
  --pending_;
}

bool TIntervalList::Save(std::string* failedCell) {
  const int n = ColumnCount();
  struct TWrite {
    int Row, Column;
    std::string Name, Before;
  };
  std::vector<TWrite> writes;
  // every text a number (or missing) before anything is written
  for (int r = 0; r < rows_; ++r)
    for (int col = 0; col < n; ++col) {
      const TCell& c = CellAt(r, col);
      if (!c.Changed) continue;
      const TEntry& e = entries_[static_cast<std::size_t>(order_[static_cast<std::size_t>(col)])];
      const std::string name = e.Station + "." + e.Sensor;
      double v = 0;
      const bool missing = c.Text.empty() || c.Text.rfind("--", 0) == 0;
      // One unreadable text stops the Save before any write, naming its sensor and row.
      if (!missing && !ParseListNumber(c.Text, v)) {
        if (failedCell) *failedCell = name + " at " + RowLabel(r);
        return false;
      }
      writes.push_back({r, col, name, std::string()});
    }
  // A data file has no transaction: a write that fails puts the values
  // written before it back, so that a Save lands whole or not at all. The
  // writes are one burst: the files' locks are taken once, not per value.
  {
    TWriteBurst burst;
    for (std::size_t k = 0; k < writes.size(); ++k) {
      TWrite& w = writes[k];
      // The value before each write is read first, so that it can be put back.
      w.Before = data_->ReadPoint(w.Name, RowTime(w.Row), true);
      if (!data_->WritePoint(w.Name, RowTime(w.Row), CellAt(w.Row, w.Column).Text)) {
        // The earlier writes are undone in reverse order, from the one before the failure down to
        // the first.
        for (std::size_t back = k; back-- > 0;)
          data_->WritePoint(writes[back].Name, RowTime(writes[back].Row), writes[back].Before);
        if (failedCell) *failedCell = w.Name + " at " + RowLabel(w.Row);
        return false;
      }
    }
  }
  // On failure, the cells keep their marks and pending_ keeps its count. On success, Refresh shows
  // the values as read back from the files.
  for (const TWrite& w : writes) CellAt(w.Row, w.Column).Changed = false;
  pending_ = 0;
  Refresh();
  return true;
}

void TIntervalList::Cancel() {
  // Refresh then replaces every typed text with the stored value.
  for (TCell& c : cells_) c.Changed = false;
  pending_ = 0;
  Refresh();
}

// ---- copy and CSV ------------------------------------------------------------------------

std::string TIntervalList::CopyText(int firstRow, int lastRow, int firstColumn, int lastColumn) const {
  std::string text;
  const int n = ColumnCount();
  // The columns are clamped to the grid, and the rows run from 0 at most to the last row.
  firstColumn = std::max(firstColumn, 0);
  lastColumn = std::min(lastColumn, n - 1);
  for (int h = 0; h < HeadingRows(); ++h) {
    if (h > 0) text += "\r\n";  // an empty first line is a line too
    // Only the last heading line starts with the time column's name; earlier heading lines start
    // empty.
    if (h == HeadingRows() - 1) text += "Date/Time";
    for (int c = firstColumn; c <= lastColumn; ++c) text += "\t" + Heading(c)[static_cast<std::size_t>(h)];
  }
  for (int r = std::max(firstRow, 0); r <= lastRow && r < rows_; ++r) {
    text += "\r\n" + RowLabel(r);
    for (int c = firstColumn; c <= lastColumn; ++c) text += "\t" + Cell(r, c).Text;
  }
  return text;
}

void TIntervalList::WalkRows(TimeTag top, std::int64_t maxRows, const std::function<void(int row)>& each) {
  if (!loaded_) return;
  topTime_ = top;
  // Pages overlap where Label pulls the top back near the end. Rows at or before the last one
  // handed over are skipped, so none repeats.
  TimeTag done = -1;  // the last row handed over
  std::int64_t written = 0;
  for (;;) {
    Refresh();
    bool any = false;
    for (int r = 0; r < rows_ && (maxRows < 0 || written < maxRows); ++r) {
      const TimeTag t = RowTime(r);
      if (t == 0 || t <= done) continue;
      each(r);
      done = t;
      any = true;
      ++written;
    }
    // Stops once maxRows rows are written (a negative maxRows means no limit), when a page adds no
    // row, or at the end of the range. The top is left where the walk ended.
    if (!any || (maxRows >= 0 && written >= maxRows)) break;
    const TimeTag next = StepForward(done);
    if (next <= done || next > lastTime_) break;
    topTime_ = next;
  }
}

std::vector<std::string> TIntervalList::AllRowsCsv(TimeTag top, std::int64_t maxRows) {
  std::vector<std::string> lines;
  std::string header = "Time";
  for (int c = 0; c < ColumnCount(); ++c) {
    const auto h = Heading(c);
    // Headings are station.sensor, followed by a space and the kind in statistics; every field
    // goes through CsvField.
    header += "," + CsvField(h[0] + "." + h[1] + (stats_ ? " " + h[2] : std::string()));
  }
  lines.push_back(header);
  WalkRows(top, maxRows, [&](int r) {
    std::string line = CsvField(RowLabel(r));
    for (int c = 0; c < ColumnCount(); ++c) line += "," + CsvField(Cell(r, c).Text);
    lines.push_back(line);
  });
  return lines;
}

}  // namespace kvq
