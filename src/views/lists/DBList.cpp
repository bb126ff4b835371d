/*
 * Shows database sensor data as a grid of times by columns. Each retrieved station and sensor pair
 * is an entry that owns a group of columns: the value, plus optional original and flags columns in
 * data mode, or one column per chosen statistic in statistics mode. Refresh builds the row times
 * from the chosen interval and offsets over the cache's range, or from the points themselves for
 * "(All Data)", then one walk fills the row-major cells_ from the cache items. Typed text is kept
 * in edits_ until ApplyEdits writes it as one batch, and ApplyBatch sets or deletes a block of
 * cells at once. Both then update the cells and read the originals again. Flags and originals are
 * read from the cache per entry, and a read error is kept as text instead of stopping the refresh.
 */
#include "views/lists/DBList.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <queue>

#include "data/DBCache.h"
#include "data/DataDef.h"
#include "data/SqlDateTime.h"
#include "data/Stats.h"
#include "data/ValueBatch.h"
#include "foundation/Directive.h"

namespace kvq {

namespace {

// The number of seconds in a day; time tags count seconds.
constexpr std::int64_t kDay = 86400;

// Each item gives a label, a length in seconds, a month count and a year count. The seconds also
// decide which offsets apply: minute from "1 Hour" up, hour from "1 Day" up, and day from "1 Week"
// up.
constexpr std::array<TIntervalItem, 28> kDBIntervals{{
    {"1 Sec", 1, 0, 0},           {"10 Sec", 10, 0, 0},         {"15 Sec", 15, 0, 0},
    {"30 Sec", 30, 0, 0},         {"1 Min", 60, 0, 0},          {"5 Min", 300, 0, 0},
    {"10 Min", 600, 0, 0},        {"15 Min", 900, 0, 0},        {"30 Min", 1800, 0, 0},
    {"1 Hour", 3600, 0, 0},       {"2 Hours", 7200, 0, 0},      {"3 Hours", 10800, 0, 0},
    {"6 Hours", 21600, 0, 0},     {"12 Hours", 43200, 0, 0},    {"1 Day", 86400, 0, 0},
    {"2 Days", 172800, 0, 0},     {"3 Days", 259200, 0, 0},     {"4 Days", 345600, 0, 0},
    {"1 Week", 604800, 0, 0},     {"2 Weeks", 1209600, 0, 0},   {"1 Month", 2678400, 1, 0},
    {"2 Months", 5356800, 2, 0},  {"3 Months", 8035200, 3, 0},  {"6 Months", 16070400, 6, 0},
    {"1 Year", 31536000, 0, 1},   {"2 Years", 63072000, 0, 2},  {"6 Years", 189216000, 0, 6},
    {"(All Data)", 0, 0, 0},
}};

// Division that rounds toward negative infinity. FloorDiv(-1, 86400) is -1, not 0, so a tag just
// before tag 0 falls in the previous day.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
// The remainder takes the sign of b: FloorMod(-1, 7) is 6, which keeps the weekday arithmetic
// below in 0..6.
std::int64_t FloorMod(std::int64_t a, std::int64_t b) { return a - FloorDiv(a, b) * b; }

// Saturates at the 32-bit bounds, so a step past the end of the range stays at the end and does
// not wrap.
TimeTag ClampTag(std::int64_t t) {
  return static_cast<TimeTag>(std::clamp<std::int64_t>(t, INT32_MIN, INT32_MAX));
}

// The calendar offset of month and year items: day, hour and minute.
std::int32_t CalendarOffset(int day, int hour, int minute) {
  // A disabled part (-1) counts as 0. Day 2, hour 6 and minute 30 give 2*86400 + 21600 + 1800 =
  // 196200 seconds.
  return static_cast<std::int32_t>(std::max(day, 0) * kDay + std::max(hour, 0) * 3600 + std::max(minute, 0) * 60);
}

}  // namespace

// What the walk left in a cell. Data mode: the point shown (its stored time
// and value). Statistics mode: a value, a time tag, a count or a placeholder.
struct TDBListModel::TCell {
  // kValue holds a point in data mode and a statistic in statistics mode; kMissing, kTime and
  // kCount appear only in statistics mode, where a span with no points still writes its cells.
  enum TState : std::uint8_t { kEmpty, kValue, kMissing, kTime, kCount };
  double Value = 0.0;
  DateTimeValue Time = 0.0;  // data mode: the point's stored time
  TState State = kEmpty;
};

struct TDBListModel::TEdit {
  std::size_t Cell = 0;
  std::string Stored, New;
  bool Done = false;  // written: not pending, New is what the cell shows
};

std::span<const TIntervalItem> DBListIntervals() { return kDBIntervals; }

std::string DBListRowLimitText() {
  // the number of rows of times the list can hold, not the grid's limit
  return FormatStr("Error 1406: KV Quillon can only display a maximum number of %p records.",
                   std::to_string(kDBListRowLimit - 1));
}

bool ParseDBListNumber(std::string_view text, double& value) {
  double v = 0.0;
  // Infinite and NaN results are refused, so no such value can reach a write.
  if (!ParseListNumber(text, v) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

std::string DBListValueText(double value, int decimals) { return ValueText(value, decimals); }

std::string DBListShortestText(double value) {
  // A non-finite value is shown as the missing-value text with no decimals.
  if (!std::isfinite(value)) return MissingText(0);
  char buf[64];
  // to_chars with no format gives the shortest text that reads back to the same double, e.g. 0.1
  // and not 0.1000000000000000055.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

bool DBListCellChanged(const std::string& storedText, const std::string& newText) {
  if (storedText == newText) return false;
  // An empty cell that stays empty, or gets text starting with "--", does not count as a change.
  if (storedText.empty() && (newText.empty() || newText.rfind("--", 0) == 0)) return false;
  return true;
}

// ---- model -----------------------------------------------------------------

TDBListModel::TDBListModel(TDBViewDataCache& cache) : cache_(cache) {}
TDBListModel::~TDBListModel() = default;

void TDBListModel::Clear() {
  entries_.clear();
  rowTimes_.clear();
  rowTags_.clear();
  cells_.clear();
  edits_.clear();
  columns_ = 0;
  message_.clear();
}

void TDBListModel::Retrieve(const TDataFileStationSensor& request) {
  // The model is rebuilt from nothing for each request; entries follow the request's groups and,
  // within a group, its pairs in order.
  Clear();
  defaultFormat_ = request.DefaultTimeFormat;
  for (int g = 0; g < request.ItemCount(); ++g) {
    const TDataFileStationSensorItem* group = request.Items(g);
    // Stations and sensors are paired by position; the extra names of the longer list are ignored.
    for (std::size_t s = 0; s < group->Stations.size() && s < group->Sensors.size(); ++s) {
      TEntry e;
      e.Station = group->Stations[s];
      e.Sensor = group->Sensors[s];
      if (request.PostProcessed && s < group->Labels.size()) e.Label = group->Labels[s];
      // Post-processed data is cached per label as well, so its items are looked up with the
      // label.
      e.Item = request.PostProcessed ? &cache_.ItemFor(e.Station, e.Sensor, e.Label) : &cache_.ItemFor(e.Station, e.Sensor);
      // A group entry's RightDigit wins over the cache item's decimals. The result is written back
      // on the item so the cache and this grid show the same number of decimals.
      e.Decimals = s < group->Entries.size() && group->Entries[s] ? group->Entries[s]->RightDigit : e.Item->Decimals;
      // Column is 1-based entry order. Position is reset because the walks use it as a read
      // cursor.
      e.Item->Column = static_cast<int>(entries_.size()) + 1;
      e.Item->Position = 0;
      e.Item->Decimals = e.Decimals;
      entries_.push_back(std::move(e));
    }
  }
  BuildColumns();
}

void TDBListModel::TakeCacheEntries() {
  Clear();
  // Every cache item becomes an entry, in cache order, with the item's own decimals.
  for (int i = 0; i < cache_.Count(); ++i) {
    TDBViewDataCacheItem& item = cache_.Items(i);
    TEntry e{item.Station, item.Sensor, item.Label, item.Decimals, &item};
    item.Column = i + 1;
    item.Position = 0;
    entries_.push_back(std::move(e));
  }
  BuildColumns();
}

// ---- settings ------------------------------------------------------------------

void TDBListModel::SetInterval(int index) {
  // An index outside the table stores -1, so Interval() is null and Refresh answers NoInterval.
  interval_ = index >= 0 && index < static_cast<int>(kDBIntervals.size()) ? index : -1;
}

const TIntervalItem* TDBListModel::Interval() const {
  return interval_ >= 0 ? &kDBIntervals[static_cast<std::size_t>(interval_)] : nullptr;
}

bool TDBListModel::MinuteEnabled() const { return Interval() && Interval()->Seconds >= 3600; }
bool TDBListModel::HourEnabled() const { return Interval() && Interval()->Seconds >= 86400; }
bool TDBListModel::DayEnabled() const { return Interval() && Interval()->Seconds >= 604800; }
bool TDBListModel::ApproxEnabled() const { return Interval() && !AllData(); }
// Each effective offset is -1 when the interval does not allow it; FirstRowTime and NextRowTime
// then leave that part alone.
int TDBListModel::EffectiveDay() const { return DayEnabled() ? std::clamp(day_, 0, 6) : -1; }
int TDBListModel::EffectiveHour() const { return HourEnabled() ? std::clamp(hour_, 0, 23) : -1; }
int TDBListModel::EffectiveMinute() const { return MinuteEnabled() ? std::clamp(minute_, 0, 59) : -1; }

// Clears the offsets that cannot matter for the current interval, so they do not reappear when a
// longer interval is picked.
void TDBListModel::NormaliseOffsets() {
  const TIntervalItem* item = Interval();
  if (!item) return;
  // These bounds are lower than the Enabled checks: at "30 Min", minute_ is kept but
  // EffectiveMinute still gives -1.
  if (item->Seconds <= 900) minute_ = 0;
  if (item->Seconds <= 14400) hour_ = 0;
  if (item->Seconds <= 86400) day_ = 0;
  if (!ApproxEnabled()) approx_ = false;
}

// The deadband is 0 to 60 minutes.
void TDBListModel::SetDeadband(int minutes) { deadband_ = std::clamp(minutes, 0, 60); }

// With approximation off or not allowed, the deadband is 0, so DataWalk places only points whose
// second is a row's own second.
std::int32_t TDBListModel::DeadbandSeconds() const { return approx_ && ApproxEnabled() ? deadband_ * 60 : 0; }

void TDBListModel::SetStatKinds(const std::vector<TStatKind>& kinds) {
  kinds_.clear();
  // Rebuilt in enum order, once each, whatever order and repeats the input has; column positions
  // follow this order.
  for (int k = 0; k < kStatKinds; ++k)
    if (std::find(kinds.begin(), kinds.end(), static_cast<TStatKind>(k)) != kinds.end())
      kinds_.push_back(static_cast<TStatKind>(k));
}

// ---- rows --------------------------------------------------------------------------

TimeTag TDBListModel::FirstRowTime(TimeTag start, const TIntervalItem& item, int day, int hour, int minute) {
  // Month and year items step by the calendar, not by a fixed length.
  if (item.Calendar())
    return CalendarFloor(start, CalendarOffset(day, hour, minute), item.Months, item.Years);
  const std::int64_t s = start, i = std::max<std::int32_t>(item.Seconds, 1);
  // The start is rounded down to a whole interval. With 15 Min and a start of 10:07:30, t is
  // 10:00:00.
  std::int64_t t = s - FloorMod(s, i);
  // an offset moves the first row only where it differs from the boundary,
  // so that offsets of 0 leave the first whole interval at or before the start
  if (day >= 0) {
    // w runs 1..7 with Monday as 1, so w matches day + 1 for day 0..6.
    const std::int64_t w = FloorMod(FloorDiv(t, kDay), 7) + 1;  // time tag 0 is a Monday
    // The move goes forward to the wanted weekday within the week; if that is still before the
    // start, it goes one week later.
    const std::int64_t moved = t + FloorMod(day + 1 - w, 7) * kDay;
    if (moved != t) t = moved < s ? moved + 7 * kDay : moved;
  }
  if (hour >= 0) {
    // The day is kept and the hour replaced, with minutes and seconds unchanged. For "1 Day", a
    // start of Tue 10:00 and hour 6: t is Tue 00:00, moved is Tue 06:00, which is before the
    // start, so the first row is Wed 06:00.
    const std::int64_t moved = FloorDiv(t, kDay) * kDay + hour * 3600 + FloorMod(t, 3600);
    if (moved != t) t = moved < s ? moved + kDay : moved;
  }
  if (minute >= 0) {
    // The hour is kept and the minute replaced, with seconds unchanged; a result before the start
    // moves one hour on.
    const std::int64_t moved = FloorDiv(t, 3600) * 3600 + minute * 60 + FloorMod(t, 60);
    if (moved != t) t = moved < s ? moved + 3600 : moved;
  }
  return ClampTag(t);
}

TimeTag TDBListModel::NextRowTime(TimeTag t, const TIntervalItem& item, int day, int hour, int minute) {
  if (item.Calendar())
    return CalendarCeiling(ClampTag(std::int64_t{t} + 1), CalendarOffset(day, hour, minute), item.Months, item.Years);
  // A length of at least 1 keeps the step moving even for an item of 0 seconds.
  return ClampTag(std::int64_t{t} + std::max<std::int32_t>(item.Seconds, 1));
}

void TDBListModel::BuildColumns() {
  const int n = static_cast<int>(entries_.size());
  // Statistics mode has one column per entry and kind. Data mode has GroupWidth() columns per
  // entry.
  columns_ = stats_ ? n * static_cast<int>(kinds_.size()) : n * static_cast<int>(GroupWidth());
}

int TDBListModel::ColumnCount() const { return columns_; }

int TDBListModel::ColumnEntry(int column) const {
  // Columns are laid out entry by entry, so the entry is the column divided by the group width.
  if (!stats_) return column / static_cast<int>(GroupWidth());
  return kinds_.empty() ? 0 : column / static_cast<int>(kinds_.size());
}

bool TDBListModel::ColumnIsOriginal(int column) const {
  // The original column sits at offset 1 in its group, right after the value.
  return !stats_ && originals_ && column % static_cast<int>(GroupWidth()) == 1;
}

bool TDBListModel::ColumnIsFlags(int column) const {
  const int width = static_cast<int>(GroupWidth());
  // The flags column is always the last one of its group.
  return !stats_ && flags_ && column % width == width - 1;
}

TStatKind TDBListModel::ColumnKind(int column) const {
  if (!stats_ || kinds_.empty()) return kStatAvg;
  // Kinds repeat in the same order within each entry's columns.
  return kinds_[static_cast<std::size_t>(column) % kinds_.size()];
}

std::string TDBListModel::Heading(int headingRow, int column) const {
  if (column < 0 || column >= columns_) return {};
  const TEntry& e = entries_[static_cast<std::size_t>(ColumnEntry(column))];
  // Data mode puts the station on the first heading row and the sensor, marked original or flags,
  // on the second. Statistics mode puts station.sensor on the first and the statistic on the
  // second.
  if (!stats_)
    return headingRow == 0 ? e.Station
                           : e.Sensor + (ColumnIsOriginal(column) ? " original" : ColumnIsFlags(column) ? " flags" : "");
  return headingRow == 0 ? e.Station + "." + e.Sensor : std::string(StatKindInfo(ColumnKind(column)).Heading);
}

std::string TDBListModel::RowLabel(int row) const {
  const TimeTag t = RowTime(row);
  // The default format uses the list's own time text. Otherwise the system locale's short date and
  // long time are used.
  if (defaultFormat_) return ListTimeText(t, true);
  const DateTimeParts p = DecodeTimeTag(t);
  const QLocale locale = QLocale::system();
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  timeFormat.remove(QLatin1Char('t'));  // no zone: the tag is local time
  const QString text = locale.toString(QDate(p.year, p.month, p.day), QLocale::ShortFormat) + QLatin1Char(' ') +
                       locale.toString(QTime(p.hours, p.minutes, p.seconds), timeFormat.trimmed());
  return text.toStdString();
}

TDBListModel::TCell* TDBListModel::CellAt(int row, int column) {
  // Anything outside the grid gives nullptr. Cells are stored row by row, columns_ to a row.
  if (row < 0 || column < 0 || row >= RowCount() || column >= columns_) return nullptr;
  return &cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)];
}

const TDBListModel::TCell* TDBListModel::CellAt(int row, int column) const {
  // The const overload goes through the non-const one only to share the bounds check; nothing is
  // written.
  return const_cast<TDBListModel*>(this)->CellAt(row, column);
}

TDBListModel::TRefresh TDBListModel::Refresh() {
  // A refresh drops all edits, pending or written, along with the rows and cells.
  message_.clear();
  edits_.clear();
  rowTimes_.clear();
  rowTags_.clear();
  cells_.clear();
  const TIntervalItem* item = Interval();
  if (!item) return TRefresh::NoInterval;
  NormaliseOffsets();
  BuildColumns();
  // Cursors are reset because the walks below use them.
  for (TEntry& e : entries_) e.Item->Position = 0;
  // Flags are read before the walks; StatsWalk needs them to leave out excluded points.
  ReadFlags();

  if (!AllData()) {
    // the rows: from the first row up to the end of the range, within the limit
    const TimeTag start = cache_.RangeStart, end = cache_.RangeEnd;
    const int day = EffectiveDay(), hour = EffectiveHour(), minute = EffectiveMinute();
    TimeTag t = FirstRowTime(start, *item, day, hour, minute);
    // For fixed-length intervals, the row count is worked out up front, so a range far too long is
    // refused before its rows are built. With t=0, end=3600 and 900 s, n = 4.
    if (!item->Calendar() && end > t) {
      const std::int64_t n = (std::int64_t{end} - t + item->Seconds - 1) / item->Seconds;
      if (n + 2 > kDBListRowLimit) {
        message_ = DBListRowLimitText();
        return TRefresh::TooManyRows;
      }
    }
    // Calendar intervals have no fixed length and are counted only here, row by row, against the
    // same limit.
    while (t <= end) {
      if (static_cast<int>(rowTags_.size()) + 2 > kDBListRowLimit) {
        rowTags_.clear();
        message_ = DBListRowLimitText();
        return TRefresh::TooManyRows;
      }
      rowTags_.push_back(t);
      const TimeTag next = NextRowTime(t, *item, day, hour, minute);
      // When ClampTag saturates, next no longer grows and the loop stops.
      if (next <= t) break;
      t = next;
    }
    rowTimes_.reserve(rowTags_.size());
    for (TimeTag r : rowTags_) rowTimes_.push_back(TimeTagToDateTime(r));
    // Every cell starts empty; the walk fills only the cells that get a point or a statistic.
    cells_.assign(rowTags_.size() * static_cast<std::size_t>(columns_), TCell{});
    if (stats_)
      StatsWalk();
    else
      DataWalk();
  } else if (stats_) {
    StatsWalk();
  } else {
    AllDataWalk();
  }
  // Originals are compared with the shown values, so they are filled only after the walk.
  FillOriginals();
  return TRefresh::Done;
}

// Each point goes to the nearest row within the deadband (a tie to the
// earlier row), by the second that holds it: 10:59:59.600 is a second before
// the 11:00 row, 11:00:00.250 on it. The first point to reach a cell keeps
// it, but for a point stored at the row's exact time, which wins: the row
// shown is the row at the boundary, and an edit writes that row.
void TDBListModel::DataWalk() {
  const std::int64_t d = DeadbandSeconds();
  const std::size_t rows = rowTags_.size();
  if (rows == 0) return;
  // the row that would follow the last: a point nearer to it than to the
  // last row belongs to no row shown
  const std::int64_t beyond = NextRowTime(rowTags_.back(), *Interval(), EffectiveDay(), EffectiveHour(), EffectiveMinute());
  // exact[row] records whether the cell's point lies on the row's exact millisecond; it is reset
  // for each entry.
  std::vector<bool> exact(rows);
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    const TDBViewDataCacheItem& item = *entries_[e].Item;
    std::fill(exact.begin(), exact.end(), false);
    std::size_t j = 0;  // the first row after the point
    for (int p = 0; p < item.Count(); ++p) {
      const DateTimeValue when = item.Times[static_cast<std::size_t>(p)];
      const std::int64_t g = SecondOfDateTime(when);
      while (j < rows && rowTags_[j] <= g) ++j;
      std::int64_t best = -1;
      // With no row before the point, before is the largest value and can never win.
      const std::int64_t before = j > 0 ? g - rowTags_[j - 1] : INT64_MAX;
      const std::int64_t after = (j < rows ? std::int64_t{rowTags_[j]} : beyond) - g;
      // A tie goes to the earlier row. With rows at 11:00 and 11:15 and a point at 11:07:30, both
      // distances are 450 s; the 11:00 row is chosen, but only if the deadband is at least 450 s.
      if (before <= after) {
        if (before <= d) best = static_cast<std::int64_t>(j) - 1;
      } else if (after <= d && j < rows) {
        best = static_cast<std::int64_t>(j);
      }
      if (best < 0) continue;
      const auto row = static_cast<std::size_t>(best);
      const bool onRow = MillisecondsOfDateTime(when) == std::int64_t{rowTags_[row]} * 1000;
      TCell& cell = cells_[row * static_cast<std::size_t>(columns_) + ValueColumn(e)];
      // A filled cell is taken over only by a point on the row's exact time, and only when the
      // cell's point is not exact itself.
      if (cell.State != TCell::kEmpty && (exact[row] || !onRow)) continue;
      exact[row] = onRow;
      cell.State = TCell::kValue;
      cell.Value = item.Values[static_cast<std::size_t>(p)];
      cell.Time = when;
    }
  }
}

// One row per distinct point time: a k-way merge of the entries' points.
void TDBListModel::AllDataWalk() {
  using TNext = std::pair<DateTimeValue, std::size_t>;  // next point time, entry
  // A min-heap of (time, entry): the earliest pending point comes first, and equal times come in
  // entry order.
  std::priority_queue<TNext, std::vector<TNext>, std::greater<>> queue;
  std::size_t total = 0;
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    TDBViewDataCacheItem& item = *entries_[e].Item;
    item.Position = 0;
    total += static_cast<std::size_t>(item.Count());
    if (item.Count() > 0) queue.emplace(item.Times.front(), e);
  }
  // Reserves the average number of points per entry as a first guess at the row count.
  rowTimes_.reserve(total / std::max<std::size_t>(entries_.size(), 1));
  cells_.reserve(rowTimes_.capacity() * static_cast<std::size_t>(columns_));
  while (!queue.empty()) {
    const auto [when, e] = queue.top();
    queue.pop();
    TDBViewDataCacheItem& item = *entries_[e].Item;
    // A new row starts only when the time differs from the last row's, so equal times from several
    // entries share one row.
    if (rowTimes_.empty() || rowTimes_.back() != when) {
      rowTimes_.push_back(when);
      rowTags_.push_back(DateTimeToTimeTag(when));
      cells_.resize(cells_.size() + static_cast<std::size_t>(columns_));
    }
    TCell& cell = cells_[(rowTimes_.size() - 1) * static_cast<std::size_t>(columns_) + ValueColumn(e)];
    // If an entry has several points at one time, the first one stays in the cell and the rest are
    // passed over.
    if (cell.State == TCell::kEmpty) {
      cell.State = TCell::kValue;
      cell.Value = item.Values[static_cast<std::size_t>(item.Position)];
      cell.Time = when;
    }
    // Position serves as the entry's read cursor; its next point, if any, goes back into the heap.
    if (++item.Position < item.Count()) queue.emplace(item.Times[static_cast<std::size_t>(item.Position)], e);
  }
}

void TDBListModel::StatsWalk() {
  const std::size_t k = kinds_.size();
  // With no statistic chosen there are no columns to fill.
  if (k == 0) return;
  const bool all = AllData();
  if (all) {
    // one row per distinct time tag of the points
    std::vector<TimeTag> tags;
    for (const TEntry& e : entries_)
      for (DateTimeValue when : e.Item->Times) tags.push_back(SecondOfDateTime(when));
    std::sort(tags.begin(), tags.end());
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    rowTags_ = std::move(tags);
    rowTimes_.reserve(rowTags_.size());
    for (TimeTag r : rowTags_) rowTimes_.push_back(TimeTagToDateTime(r));
    cells_.assign(rowTags_.size() * static_cast<std::size_t>(columns_), TCell{});
  }
  const std::size_t rows = rowTags_.size();
  if (rows == 0) return;
  const TIntervalItem& item = *Interval();
  const int day = EffectiveDay(), hour = EffectiveHour(), minute = EffectiveMinute();
  // The last span ends one second after the last tag for "(All Data)", and at the next row time
  // otherwise.
  const TimeTag lastEnd = all ? ClampTag(std::int64_t{rowTags_.back()} + 1) : NextRowTime(rowTags_.back(), item, day, hour, minute);

  for (std::size_t e = 0; e < entries_.size(); ++e) {
    TDBViewDataCacheItem& cacheItem = *entries_[e].Item;
    TStatistics& s = cacheItem.Stats;
    s.Reset();
    auto write = [&](std::size_t row) {
      for (std::size_t kp = 0; kp < k; ++kp) {
        // Statistic columns sit at e*k + kp: entry e's block of k columns, then the kind's place
        // in it.
        TCell& cell = cells_[row * static_cast<std::size_t>(columns_) + e * k + kp];
        const TStatKind kind = kinds_[kp];
        if (s.Count <= 0) {
          // A span with no points shows a blank for time kinds, 0 for count kinds, and the missing
          // text for the rest.
          cell.State = IsTimeKind(kind) ? TCell::kEmpty : IsCountKind(kind) ? TCell::kCount : TCell::kMissing;
          cell.Value = 0;
          continue;
        }
        switch (kind) {
          case kStatMin: cell.Value = s.MinValue; break;
          case kStatTimeMin: cell.Value = s.MinTime; break;
          case kStatMax: cell.Value = s.MaxValue; break;
          case kStatTimeMax: cell.Value = s.MaxTime; break;
          case kStatAvg: cell.Value = s.Average(); break;
          case kStatStd: cell.Value = s.StdDev(); break;
          case kStatDelta: cell.Value = s.Delta(); break;
          case kStatSum: cell.Value = s.Sum; break;
          case kStatGood: cell.Value = s.Good(); break;
          case kStatBad: cell.Value = s.BadCount; break;
          case kStatCount: cell.Value = s.Count; break;
          default: break;
        }
        cell.State = IsTimeKind(kind) ? TCell::kTime : IsCountKind(kind) ? TCell::kCount : TCell::kValue;
      }
    };
    std::size_t row = 0;
    auto spanEnd = [&](std::size_t r) -> std::int64_t {
      // Span r runs from rowTags_[r] up to, but not including, the next row's tag, or lastEnd for
      // the last row.
      return r + 1 < rows ? std::int64_t{rowTags_[r + 1]} : std::int64_t{lastEnd};
    };
    // the values of an excluded flag class are left out (flags ascending by time)
    static const std::vector<TPointFlags> kNone;
    const std::vector<TPointFlags>& flags = e < flagsOf_.size() ? flagsOf_[e] : kNone;
    std::size_t nextFlag = 0;
    // Matches each point's millisecond against the entry's flags with a cursor that only moves
    // forward, so both lists are read in ascending time.
    const auto excluded = [&](DateTimeValue time) {
      if (!excluded_ || nextFlag >= flags.size()) return false;
      const std::int64_t ms = DateTimeToMilliseconds(time);
      while (nextFlag < flags.size() && DateTimeToMilliseconds(flags[nextFlag].Time) < ms) ++nextFlag;
      return nextFlag < flags.size() && DateTimeToMilliseconds(flags[nextFlag].Time) == ms &&
             (flags[nextFlag].Classes & excluded_) != 0;
    };
    for (int p = 0; p < cacheItem.Count(); ++p) {
      // a point counts in the interval that holds its exact time
      const std::int64_t g = SecondOfDateTime(cacheItem.Times[static_cast<std::size_t>(p)]);
      // Points before the first span belong to no row.
      if (g < rowTags_.front()) continue;  // before the first span
      // Writes every span the point has passed, including empty spans between points, before the
      // point is counted.
      while (row < rows && g >= spanEnd(row)) {
        write(row);
        s.Reset();
        ++row;
      }
      // Once the points pass the last span, no later point can fall in a shown span.
      if (row >= rows) break;  // past the last span
      // The exclusion test comes after the span advance, so an excluded point still closes the
      // spans before it.
      if (excluded(cacheItem.Times[static_cast<std::size_t>(p)])) continue;
      s.Add(static_cast<TimeTag>(g), cacheItem.Values[static_cast<std::size_t>(p)]);
    }
    // Spans after the last point are written with empty statistics.
    for (; row < rows; ++row) {
      write(row);
      s.Reset();
    }
  }
}

// ---- cells ------------------------------------------------------------------------

std::string TDBListModel::CellText(int row, int column) const {
  const TCell* cell = CellAt(row, column);
  if (!cell) return {};
  // A flags column shows the flags of the point in the value column of the same row, not a value
  // of its own.
  if (ColumnIsFlags(column)) {
    // what the database says of the value shown beside
    const std::size_t e = static_cast<std::size_t>(ColumnEntry(column));
    const TCell* value = CellAt(row, static_cast<int>(ValueColumn(e)));
    const TPointFlags* flags = value ? FlagsOfCell(e, *value) : nullptr;
    return flags ? PointFlagsText(*flags, entries_[e].Decimals) : std::string();
  }
  const int decimals = entries_[static_cast<std::size_t>(ColumnEntry(column))].Decimals;
  switch (cell->State) {
    case TCell::kEmpty: return {};
    case TCell::kValue: return ValueText(cell->Value, decimals);
    case TCell::kMissing: return MissingText(decimals);
    case TCell::kCount: return ValueText(cell->Value, 0);
    case TCell::kTime: {
      const TIntervalItem* item = Interval();
      // The second argument is true for intervals longer than a day.
      return ListTimeText(static_cast<TimeTag>(cell->Value), item && item->Seconds > 86400);
    }
  }
  return {};
}

int TDBListModel::CellPoint(int row, int column) const {
  const TCell* cell = CellAt(row, column);
  // -1 for statistics, empty or placeholder cells, and annotation columns. Otherwise it is the
  // index of the cell's point, found by its stored time.
  if (stats_ || !cell || cell->State != TCell::kValue) return -1;
  int index = -1;
  if (ColumnIsAnnotation(column)) return -1;
  const TDBViewDataCacheItem& item = *entries_[static_cast<std::size_t>(ColumnEntry(column))].Item;
  return item.FindTime(cell->Time, index) ? index : -1;
}

DateTimeValue TDBListModel::CellWriteTime(int row, int column) const {
  const TCell* cell = CellAt(row, column);
  // A value cell writes at its point's stored time, so the write replaces that point instead of
  // adding one at the row time. An empty cell writes at the row time.
  if (cell && !stats_ && !ColumnIsAnnotation(column) && cell->State == TCell::kValue) return cell->Time;
  return row >= 0 && row < RowCount() ? RowDateTime(row) : 0.0;
}

std::string TDBListModel::ShownText(int row, int column) const {
  if (CellAt(row, column)) {
    const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column);
    // Any edit, pending or written, decides what the cell shows.
    for (const TEdit& edit : edits_)
      if (edit.Cell == at) return edit.New;
  }
  return CellText(row, column);
}

// ---- editing ---------------------------------------------------------------------

bool TDBListModel::EditAllowed() const { return !stats_ && Interval() && !(approx_ && ApproxEnabled()); }

bool TDBListModel::SetCellText(int row, int column, const std::string& text) {
  if (!EditAllowed() || !CellAt(row, column) || ColumnIsAnnotation(column)) return false;
  const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column);
  auto it = std::find_if(edits_.begin(), edits_.end(), [&](const TEdit& e) { return e.Cell == at; });
  if (it == edits_.end()) {
    const std::string stored = CellText(row, column);
    // A first edit that changes nothing is accepted without a record.
    if (!DBListCellChanged(stored, text)) return true;
    edits_.push_back(TEdit{at, stored, text, false});
    return true;
  }
  if (it->Done) {  // a written cell edited again: its written text is the stored one now
    it->Stored = it->New;
    it->Done = false;
  }
  it->New = text;
  // An edit that returns to the stored text is dropped, so the cell is no longer pending.
  if (!DBListCellChanged(it->Stored, text)) edits_.erase(it);
  return true;
}

void TDBListModel::RevertCell(int row, int column) {
  const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column);
  // Only a pending edit is reverted; a written one stays and keeps showing the written text.
  auto it = std::find_if(edits_.begin(), edits_.end(), [&](const TEdit& e) { return e.Cell == at && !e.Done; });
  if (it != edits_.end()) edits_.erase(it);
}

bool TDBListModel::CellPending(int row, int column) const {
  if (!CellAt(row, column)) return false;
  const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column);
  for (const TEdit& e : edits_)
    if (e.Cell == at) return !e.Done;
  return false;
}

bool TDBListModel::Pending() const { return PendingCount() > 0; }

int TDBListModel::PendingCount() const {
  return static_cast<int>(std::count_if(edits_.begin(), edits_.end(), [](const TEdit& e) { return !e.Done; }));
}

void TDBListModel::DiscardEdits() {
  // Written edits stay so their cells keep showing what was written; only pending ones go.
  edits_.erase(std::remove_if(edits_.begin(), edits_.end(), [](const TEdit& e) { return !e.Done; }), edits_.end());
}

namespace {

// The batch entry of a cell: the sensor, the time, what the user saw there.
TValueWrite CellWrite(const TDBListModel::TEntry& e, DateTimeValue when, bool saw, double seen) {
  TValueWrite w;
  w.Station = e.Station;
  w.Sensor = e.Sensor;
  w.Label = e.Label;
  w.Time = when;
  w.Saw = saw;
  w.Seen = seen;
  return w;
}

}  // namespace

TDBListModel::TWriteResult TDBListModel::ApplyEdits(const TChangeTarget& target) {
  TWriteResult result;
  if (!Pending()) return result;
  // A refusal without a reason of its own still gets a message, so WriteFailureText never returns
  // empty for it.
  if (!ChangeAllowed(target, TModifyAction::Set, &result.Refusal)) {
    if (result.Refusal.empty()) result.Refusal = "This source takes no changes.";
    return result;
  }
  std::vector<std::size_t> which;
  std::vector<TValueWrite> writes;
  for (std::size_t i = 0; i < edits_.size(); ++i) {
    const TEdit& edit = edits_[i];
    if (edit.Done) continue;
    const int row = static_cast<int>(edit.Cell / static_cast<std::size_t>(columns_));
    const int column = static_cast<int>(edit.Cell % static_cast<std::size_t>(columns_));
    double value = 0.0;
    // Every invalid entry is counted, not just the first, so the message gives the full number.
    if (!ParseDBListNumber(edit.New, value)) {
      ++result.Invalid;
      continue;
    }
    const TCell* cell = CellAt(row, column);
    const bool saw = cell->State == TCell::kValue;
    // A post-processed source cannot take a new value, so an edit on an empty cell is counted as
    // an addition and blocks the batch.
    if (!saw && target.PostProcessed) {
      ++result.Added;
      continue;
    }
    // The value the cell showed goes with the write as Seen, and Saw tells whether there was one.
    TValueWrite w = CellWrite(entries_[static_cast<std::size_t>(ColumnEntry(column))], CellWriteTime(row, column), saw,
                              saw ? cell->Value : 0.0);
    w.Value = value;
    writes.push_back(std::move(w));
    which.push_back(i);
  }
  // all or nothing: not one number, not one write
  if (result.Invalid > 0 || result.Added > 0) return result;
  // On a failed write the edits stay pending and the cells keep their old values.
  if (!WriteBatch(writes, target, result, "cell")) return result;
  for (std::size_t k = 0; k < which.size(); ++k) {
    TEdit& edit = edits_[which[k]];
    const int row = static_cast<int>(edit.Cell / static_cast<std::size_t>(columns_));
    const int column = static_cast<int>(edit.Cell % static_cast<std::size_t>(columns_));
    TCell* cell = CellAt(row, column);
    // After the write, each cell holds the written value and its edit is marked Done, so its text
    // stays shown without being pending.
    cell->State = TCell::kValue;
    cell->Value = writes[k].Value;
    cell->Time = writes[k].Time;
    edit.Done = true;
  }
  FillOriginals();  // what the database keeps now
  return result;
}

bool TDBListModel::WriteBatch(const std::vector<TValueWrite>& writes, const TChangeTarget& target,
                              TWriteResult& result, const std::string& action) {
  // The whole batch goes to the cache in one call.
  const TBatchOutcome outcome = cache_.WriteValues(writes, target.PostProcessed, target.UseGMT, action);
  if (outcome.Written) {
    result.Written = outcome.Count;
    return true;
  }
  // A failed batch counts every write as failed; outcome.Differ and the reason text go back to the
  // caller.
  result.Failed = static_cast<int>(writes.size());
  result.Differ = outcome.Differ;
  result.Reason = BatchFailureText(outcome);
  return false;
}

TDBListModel::TWriteResult TDBListModel::ApplyBatch(int firstRow, int lastRow, int firstColumn, int lastColumn,
                                                    const TValueChange& change, const TChangeTarget& target) {
  TWriteResult result;
  // Only Set and Delete are done here; an offset is a Set with change.Offset on.
  if (change.Action != TModifyAction::Set && change.Action != TModifyAction::Delete) return result;
  if (!ChangeAllowed(target, change.Action, &result.Refusal)) {
    if (result.Refusal.empty()) result.Refusal = "This source takes no changes.";
    return result;
  }
  if (stats_) return result;
  // The block is clamped to the grid; a block wholly outside it makes no writes.
  firstRow = std::max(firstRow, 0);
  lastRow = std::min(lastRow, RowCount() - 1);
  firstColumn = std::max(firstColumn, 0);
  lastColumn = std::min(lastColumn, columns_ - 1);
  std::vector<std::pair<int, int>> cells;
  std::vector<TValueWrite> writes;
  for (int c = firstColumn; c <= lastColumn; ++c) {
    if (ColumnIsAnnotation(c)) continue;
    const TEntry& e = entries_[static_cast<std::size_t>(ColumnEntry(c))];
    for (int r = firstRow; r <= lastRow; ++r) {
      const TCell* cell = CellAt(r, c);
      const bool hasPoint = cell->State == TCell::kValue;
      // post-processed values are never added
      if (!hasPoint && (change.Action == TModifyAction::Delete || change.Offset || target.PostProcessed)) continue;
      TValueWrite w = CellWrite(e, CellWriteTime(r, c), hasPoint, hasPoint ? cell->Value : 0.0);
      w.Delete = change.Action == TModifyAction::Delete;
      // An offset adds to the shown value: 12.5 with Number 0.3 writes 12.8, with Relative on and
      // Step 0.3.
      w.Value = change.Offset ? cell->Value + change.Number : change.Number;
      w.Relative = change.Offset;
      w.Step = change.Number;
      writes.push_back(std::move(w));
      cells.emplace_back(r, c);
    }
  }
  if (!WriteBatch(writes, target, result)) return result;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const auto [r, c] = cells[k];
    TCell* cell = CellAt(r, c);
    // A deleted cell shows "deleted" through its edit record, while the cell itself is left empty.
    std::string shown = "deleted";
    if (writes[k].Delete) {
      cell->State = TCell::kEmpty;
    } else {
      cell->State = TCell::kValue;
      cell->Value = writes[k].Value;
      cell->Time = writes[k].Time;
      shown = DBListShortestText(writes[k].Value);
    }
    const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(c);
    auto it = std::find_if(edits_.begin(), edits_.end(), [&](const TEdit& ed) { return ed.Cell == at; });
    // Each written cell gets a Done edit with the written text, replacing any edit it had, pending
    // or not.
    if (it == edits_.end())
      edits_.push_back(TEdit{at, shown, shown, true});
    else
      *it = TEdit{at, shown, shown, true};
  }
  FillOriginals();  // what the database keeps now
  return result;
}

std::string TDBListModel::WriteFailureText(const TWriteResult& result) {
  // The checks run in the order ApplyEdits can stop: a refusal, then non-numbers, then additions,
  // then the batch's own reason.
  if (!result.Refusal.empty()) return result.Refusal;
  if (result.Invalid > 0)
    return FormatStr("%i of the changed values are not numbers; nothing was written, and the changes stay.",
                     result.Invalid);
  if (result.Added > 0)
    return FormatStr("Post-processed values can be changed, not added: %i of the changed cells hold none. Nothing "
                     "was written, and the changes stay.",
                     result.Added);
  return result.Reason;
}

// ---- original values ----------------------------------------------------------------

void TDBListModel::FillOriginals() {
  originalsError_.clear();
  // Originals exist only in data mode with the original columns shown.
  if (stats_ || !originals_) return;
  const std::size_t rows = rowTags_.size(), width = static_cast<std::size_t>(columns_);
  // In interval mode, a deleted value still has a row at its time, so its original can be shown
  // there. In "(All Data)", rows come only from existing points.
  const bool byRow = !AllData();  // a value taken away has a row to stand on
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    const std::size_t value = ValueColumn(e), original = value + 1;
    // The entry's original column is cleared first, so an original that no longer differs
    // disappears.
    for (std::size_t r = 0; r < rows; ++r) cells_[r * width + original] = TCell{};
    std::vector<DateTimeValue> times;
    std::vector<double> values;
    try {
      cache_.Originals(*entries_[e].Item, times, values, byRow);  // sorted by time
    } catch (const std::exception& error) {
      // Only the first error is kept; the other entries are still filled.
      if (originalsError_.empty()) originalsError_ = error.what();
      continue;
    }
    if (times.empty()) continue;
    const int decimals = entries_[e].Decimals;
    // Finds the original stored at exactly this millisecond, or gives -1.
    const auto at = [&](std::int64_t ms) {
      const auto it = std::lower_bound(times.begin(), times.end(), ms, [](DateTimeValue t, std::int64_t m) {
        return DateTimeToMilliseconds(t) < m;
      });
      return it != times.end() && DateTimeToMilliseconds(*it) == ms ? it - times.begin() : -1;
    };
    for (std::size_t r = 0; r < rows; ++r) {
      const TCell& shown = cells_[r * width + value];
      TCell& cell = cells_[r * width + original];
      if (shown.State == TCell::kValue) {
        const auto k = at(DateTimeToMilliseconds(shown.Time));
        if (k < 0) continue;
        const double was = values[static_cast<std::size_t>(k)];
        // An original that prints the same at the entry's decimals is not shown: at 2 decimals,
        // 12.304 against 12.30 shows nothing.
        if (ValueText(was, decimals) == ValueText(shown.Value, decimals)) continue;  // reads the same
        cell = TCell{was, shown.Time, TCell::kValue};
      } else if (byRow && shown.State == TCell::kEmpty) {
        // a value taken away: its original on the row at its time
        const DateTimeValue when = rowTimes_[r];
        const auto k = at(DateTimeToMilliseconds(when));
        if (k >= 0) cell = TCell{values[static_cast<std::size_t>(k)], when, TCell::kValue};
      }
    }
  }
}

// ---- flags -----------------------------------------------------------------------

void TDBListModel::ReadFlags() {
  flagsError_.clear();
  flagsOf_.assign(entries_.size(), {});
  flagsRead_.assign(entries_.size(), false);
  // the flags' columns want every row's (its source too); an exclusion the
  // flagged rows only
  const bool columns = flags_ && !stats_, exclusion = excluded_ != 0 && stats_;
  if (!columns && !exclusion) return;
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    try {
      cache_.Flags(*entries_[e].Item, flagsOf_[e], columns);
      // flagsRead_ marks a full read; after a read for the exclusion only, CellToolTip reads again
      // in full.
      flagsRead_[e] = columns;
    } catch (const std::exception& error) {
      // A failed read leaves the entry with no flags, and only the first error text is kept.
      flagsOf_[e].clear();
      if (flagsError_.empty()) flagsError_ = error.what();
    }
  }
}

const TPointFlags* TDBListModel::FlagsOfCell(std::size_t e, const TCell& cell) const {
  if (e >= flagsOf_.size() || cell.State != TCell::kValue) return nullptr;
  return FindPointFlags(flagsOf_[e], cell.Time);
}

std::string TDBListModel::CellToolTip(int row, int column) const {
  if (stats_ || column < 0 || column >= columns_) return {};
  const std::size_t e = static_cast<std::size_t>(ColumnEntry(column));
  const TCell* cell = CellAt(row, static_cast<int>(ValueColumn(e)));
  if (!cell || cell->State != TCell::kValue || e >= flagsOf_.size()) return {};
  // Reads the full flags on the first tooltip for this sensor.
  if (!flagsRead_[e]) {
    // the first look at this sensor reads what its rows say
    try {
      cache_.Flags(*entries_[e].Item, flagsOf_[e], true);
    } catch (const std::exception& error) {
      // The error becomes the tooltip. flagsRead_ stays false, so the read is tried again on the
      // next tooltip.
      return std::string("The flags could not be read: ") + error.what();
    }
    flagsRead_[e] = true;
  }
  const TPointFlags* flags = FlagsOfCell(e, *cell);
  return flags ? PointFlagsText(*flags, entries_[e].Decimals) : std::string();
}

// ---- copy and CSV -----------------------------------------------------------------

std::string TDBListModel::CopyText(int firstRow, int lastRow, int firstColumn, int lastColumn) const {
  firstColumn = std::max(firstColumn, 0);
  lastColumn = std::min(lastColumn, columns_ - 1);
  std::string text;
  // Two heading rows: the first has an empty corner, the second has "Date/Time". Fields are
  // separated by tabs and lines by CR LF.
  for (int h = 0; h < 2; ++h) {
    if (h > 0) text += "\r\n";
    text += h == 0 ? "" : "Date/Time";
    for (int c = firstColumn; c <= lastColumn; ++c) text += "\t" + Heading(h, c);
  }
  // Rows are clamped to the grid; a range wholly outside it gives the headings alone.
  for (int r = std::max(firstRow, 0); r <= lastRow && r < RowCount(); ++r) {
    text += "\r\n" + RowLabel(r);
    // ShownText is used, so the copy holds the edited text of pending and written cells.
    for (int c = firstColumn; c <= lastColumn; ++c) text += "\t" + ShownText(r, c);
  }
  return text;
}

// On an empty grid, columns_ - 1 is -1 and RowCount() - 1 gives no rows, so only the heading lines
// are copied.
std::string TDBListModel::CopyAll() const { return CopyText(0, RowCount() - 1, 0, columns_ - 1); }

std::vector<std::string> TDBListModel::CsvLines() const {
  std::vector<std::string> lines;
  std::string header = "Time";
  for (int c = 0; c < columns_; ++c) {
    const TEntry& e = entries_[static_cast<std::size_t>(ColumnEntry(c))];
    // Each header field is station.sensor plus the statistic heading, or "original" or "flags", in
    // one CSV field.
    const std::string kind = stats_                ? " " + Heading(1, c)
                             : ColumnIsOriginal(c) ? std::string(" original")
                             : ColumnIsFlags(c)    ? std::string(" flags")
                                                   : std::string();
    header += "," + CsvField(e.Station + "." + e.Sensor + kind);
  }
  lines.push_back(header);
  lines.reserve(static_cast<std::size_t>(RowCount()) + 1);
  for (int r = 0; r < RowCount(); ++r) {
    // The time column uses the list's default time text (true), not the locale format the grid may
    // show.
    std::string line = CsvField(ListTimeText(RowTime(r), true));
    for (int c = 0; c < columns_; ++c) line += "," + CsvField(ShownText(r, c));
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace kvq
