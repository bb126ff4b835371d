// The list of database sources, without a widget: the entries of the view
// data cache side by side, one row per time step of a chosen interval (or
// per distinct point time with "(All Data)"), showing either the stored
// values or statistics of each interval. It also keeps the edits typed into
// cells and writes them, and batch changes, through the cache's write
// operations (never SQL of its own). The database list view and
// `kvq list --alias` / `kvq print --alias` show what this computes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/PointFlags.h"
#include "foundation/TimeBase.h"
#include "foundation/Types.h"
#include "views/ValueChange.h"
#include "views/lists/ListPieces.h"
#include "views/lists/ListRows.h"

namespace kvq {

struct TValueWrite;
class TDBViewDataCache;
class TDBViewDataCacheItem;
class TDataFileStationSensor;

// The interval list of the database list: 28 items, "1 Sec" .. "6 Years",
// then "(All Data)" (position 27). Month and year items step by calendar
// months and years.
std::span<const TIntervalItem> DBListIntervals();
inline constexpr int kDBListAllData = 27;
// The grid's most rows, its two heading rows counted: an interval gives at
// most kDBListRowLimit - 1 rows of times (the heading rows, then up to
// 86,399 rows, fill the grid).
inline constexpr int kDBListRowLimit = 86400;
// "Error 1406: KV Quillon can only display a maximum number of 86399 records."
std::string DBListRowLimitText();

// Numbers typed into and shown in the list, one convention whatever the
// locale: "." as the decimal sign, no grouping; the whole text (blanks
// around it allowed) must be the number, so "12,5", "1,234" and "12.3x" are
// refused and "12.345" is never 12345.
bool ParseDBListNumber(std::string_view text, double& value);
// A value with `decimals` decimals ("---.---" style placeholder when not finite).
std::string DBListValueText(double value, int decimals);
// The shortest text that reads back as the same double ("12.5", "3", "1e-07").
std::string DBListShortestText(double value);

// Where a typed cell stands compared with its stored text: unchanged when
// equal, or when the stored text is empty and the new one is empty or starts
// with "--".
bool DBListCellChanged(const std::string& storedText, const std::string& newText);

class TDBListModel final : public TListRows {
 public:
  explicit TDBListModel(TDBViewDataCache& cache);
  ~TDBListModel() override;
  TDBListModel(const TDBListModel&) = delete;
  TDBListModel& operator=(const TDBListModel&) = delete;

  // One column group: a cache entry in request order.
  struct TEntry {
    std::string Station, Sensor, Label;
    int Decimals = 3;
    TDBViewDataCacheItem* Item = nullptr;  // owned by the cache
  };

  // ---- entries -------------------------------------------------------------
  // Forgets entries, rows and edits (the settings stay). Callers ask about
  // pending edits first (Pending()).
  void Clear();
  // Takes the sensors of a database request in order (the post-processed
  // entry of each label for post-processed requests), sets each cache
  // entry's Column (from 1), Position (0) and Decimals (the sensor's
  // RightDigit), and takes the request's time format. Does not refresh.
  void Retrieve(const TDataFileStationSensor& request);
  // Every cache entry in cache order, each with its own Decimals.
  void TakeCacheEntries();
  const std::vector<TEntry>& Entries() const { return entries_; }
  bool HasEntries() const override { return !entries_.empty(); }
  TDBViewDataCache& Cache() const { return cache_; }

  // ---- settings ------------------------------------------------------------
  // An index into DBListIntervals(); -1 for none selected.
  void SetInterval(int index);
  int IntervalIndex() const { return interval_; }
  // The item selected, or null.
  const TIntervalItem* Interval() const;
  bool AllData() const { return interval_ == kDBListAllData; }
  // The offsets as chosen in their lists: day 0..6 (Monday first), hour
  // 0..23, minute 0..59. What a refresh uses is the Effective... value.
  void SetDay(int day) { day_ = day; }
  void SetHour(int hour) { hour_ = hour; }
  void SetMinute(int minute) { minute_ = minute; }
  int Day() const { return day_; }
  int Hour() const { return hour_; }
  int Minute() const { return minute_; }
  // Whether each group is enabled for the selected interval (minute from
  // "1 Hour", hour from "1 Day", day from "1 Week"; approximate times for
  // every interval but "(All Data)").
  bool MinuteEnabled() const;
  bool HourEnabled() const;
  bool DayEnabled() const;
  bool ApproxEnabled() const;
  // The offsets a walk uses: -1 when the group is disabled.
  int EffectiveDay() const;
  int EffectiveHour() const;
  int EffectiveMinute() const;
  // Resets the offsets finer than the interval to 0 (minute up to 15
  // minutes, hour up to 4 hours, day up to 1 day), as a refresh does.
  void NormaliseOffsets();

  // Approximate times and their deadband in minutes (0..60). The deadband
  // used is 0 whenever approximate times are off or not enabled.
  void SetApproxTimes(bool on) { approx_ = on; }
  bool ApproxTimes() const { return approx_; }
  void SetDeadband(int minutes);
  int Deadband() const { return deadband_; }
  std::int32_t DeadbandSeconds() const;

  void SetStatsMode(bool on) { stats_ = on; }
  bool StatsMode() const override { return stats_; }
  // The kinds shown, kept in kind order whatever the order given.
  void SetStatKinds(const std::vector<TStatKind>& kinds);
  const std::vector<TStatKind>& StatKinds() const { return kinds_; }

  // Data mode: beside each sensor's column a read-only column of the
  // original value (ORIG_VALUE) of every point whose value was corrected
  // since, and (with an interval) of a value taken away on the row at its
  // time; empty where the value still reads as the original at the sensor's
  // decimals, or where the database keeps no original. Read from the
  // database at each refresh and after each write; a sensor whose originals
  // cannot be read keeps an empty column and OriginalsError() says why (the
  // values are shown all the same).
  void SetShowOriginals(bool on) { originals_ = on; }
  bool ShowOriginals() const { return originals_; }
  const std::string& OriginalsError() const { return originalsError_; }

  // Data mode: after each sensor's column (and its originals') a read-only
  // column "SENSOR flags" of what the database says of each value shown:
  // corrected from, alarms, general flags, source (PointFlagsText). Read at
  // each refresh; a sensor whose flags cannot be read keeps an empty column
  // and FlagsError() says why.
  void SetShowFlags(bool on) { flags_ = on; }
  bool ShowFlags() const { return flags_; }
  const std::string& FlagsError() const { return flagsError_; }
  // What the database says of the value of a cell (its flags and source),
  // read for its sensor when first asked; "" for a cell without a value or
  // flags, and for statistics. Never raises: a read that fails says so.
  std::string CellToolTip(int row, int column) const override;

  // Statistics leave out the values of these flag classes (TFlagClass bits;
  // 0 keeps every value). The flags are read at each refresh while set; a
  // sensor whose flags cannot be read counts every value and FlagsError()
  // says why.
  void SetExcludedFlags(std::uint8_t classes) { excluded_ = classes; }
  std::uint8_t ExcludedFlags() const { return excluded_; }

  // Row labels "mm/dd/yy hh:nn:ss" (true) or in the system's short date and
  // long time format (false).
  void SetDefaultTimeFormat(bool on) { defaultFormat_ = on; }
  bool DefaultTimeFormat() const { return defaultFormat_; }

  // ---- refresh -------------------------------------------------------------
  enum class TRefresh { Done, NoInterval, TooManyRows };
  // Rebuilds the rows from the cache with the settings: the data walk (by
  // interval or "(All Data)") or the statistics walk. TooManyRows leaves
  // no row (the headings stay) and Message() holds DBListRowLimitText().
  // Drops pending edits: ask first.
  TRefresh Refresh();
  const std::string& Message() const { return message_; }
  // The first row of `item` for a range starting at `start`, with the
  // offsets (-1 for none) applied. Calendar items start at the first
  // month or year group at or after the first whole-interval start.
  static TimeTag FirstRowTime(TimeTag start, const TIntervalItem& item, int day, int hour, int minute);
  // The row after `t` for `item` (calendar months and years for those items).
  static TimeTag NextRowTime(TimeTag t, const TIntervalItem& item, int day, int hour, int minute);

  // ---- rows and columns ----------------------------------------------------
  int RowCount() const override { return static_cast<int>(rowTimes_.size()); }
  // The time stored on data row r (a whole second), and the exact date-time
  // of the row ("(All Data)": the points' own time, sub-seconds included).
  TimeTag RowTime(int row) const { return rowTags_[static_cast<std::size_t>(row)]; }
  DateTimeValue RowDateTime(int row) const { return rowTimes_[static_cast<std::size_t>(row)]; }
  std::string RowLabel(int row) const override;
  // Data columns, without the label column: entries (data mode; each
  // followed by its originals' column when they are shown) or entries x
  // kinds (statistics mode); at least 1 while there are entries, else 0.
  int ColumnCount() const override;
  // The two heading rows of data column c: data mode station / sensor;
  // statistics mode "station.sensor" / the kind's heading.
  std::string Heading(int headingRow, int column) const;
  int HeadingRows() const override { return 2; }
  std::string HeadingText(int column) const override { return Heading(0, column) + "\n" + Heading(1, column); }
  // The entry (index into Entries()) and, in statistics mode, the kind of
  // data column c.
  int ColumnEntry(int column) const;
  TStatKind ColumnKind(int column) const;
  // Data column c shows the original values of its entry (never edited).
  bool ColumnIsOriginal(int column) const;
  // Data column c shows the flags of its entry's values.
  bool ColumnIsFlags(int column) const;
  // Either: a column beside the values that nobody types into.
  bool ColumnIsAnnotation(int column) const override { return ColumnIsOriginal(column) || ColumnIsFlags(column); }
  bool ColumnHoldsText(int column) const override { return ColumnIsFlags(column); }

  // The text of a cell as built by the walk (edits not applied): data mode
  // the value text or "" when no point fell on the row; statistics mode the
  // statistic's text, with the placeholder for value kinds, "" for the time
  // kinds and "0" for the counts of an interval without values.
  std::string CellText(int row, int column) const;
  // The point shown in a data-mode cell: its index in the entry's cache item
  // (Item->Times / Values), or -1 when the cell is empty. Valid until the
  // cache changes.
  int CellPoint(int row, int column) const;
  // The time a write of this cell goes to: the stored time of the point it
  // shows (sub-seconds kept, so the row is updated, never twinned), else the
  // row's time.
  DateTimeValue CellWriteTime(int row, int column) const;
  // The text shown: a pending edit's text, a batch result, else CellText.
  std::string ShownText(int row, int column) const override;

  // ---- editing (data mode) ---------------------------------------------------
  // Edits are possible: data mode, and not approximate times with an
  // interval (then a cell need not sit at its row's time).
  bool EditAllowed() const;
  // Edits are allowed and the column is not an originals' one.
  bool CellTakesTyping(int row, int column) const override {
    return EditAllowed() && !ColumnIsAnnotation(column) && row >= 0 && row < RowCount();
  }
  // A typed text for a cell: false when the cell cannot be edited. Keeps the
  // text as pending while it differs from the stored text (DBListCellChanged),
  // and forgets it when it no longer does.
  bool SetCellText(int row, int column, const std::string& text) override;
  // Gives the cell its stored text back and forgets its edit (Escape).
  void RevertCell(int row, int column) override;
  bool CellPending(int row, int column) const override;
  bool Pending() const override;
  int PendingCount() const;
  // Forgets every pending edit.
  void DiscardEdits();

  struct TWriteResult {
    int Written = 0;   // cells or points written or deleted
    int Failed = 0;    // changes not written: all of the batch, when any failed
    int Invalid = 0;   // texts that are not numbers (then nothing was written)
    int Added = 0;     // post-processed cells without a value typed into (then nothing was written)
    // Values another program changed, deleted or added since they were
    // read: the batch was refused whole; retrieving again shows them.
    int Differ = 0;
    // The source takes no changes ("Updates for HDB are not supported."):
    // nothing was written.
    std::string Refusal;
    std::string Reason;  // why nothing was written (the message to show)
    bool Stopped = false;  // an exception stopped the write (Reason says why)
    bool Ok() const { return Failed == 0 && Invalid == 0 && Added == 0 && Refusal.empty() && !Stopped; }
  };
  // Writes the pending edits as one batch through the cache
  // (TDBViewDataCache::WriteValues): a cell that showed a value changes only
  // where the row still holds it, an empty cell gets a new row only where
  // there still is none; all of them or none. A text that is not a number
  // writes nothing and keeps every edit pending, as does a refused batch.
  // Written cells show their new text until the next refresh.
  TWriteResult ApplyEdits(const TChangeTarget& target);
  // A set (value or offset) or delete over the block of rows and data
  // columns (inclusive) as one batch: cells with a point are set (from the
  // value shown, for an offset) or deleted, empty cells are set (offset and
  // delete: skipped); all of them or none. Written cells show the new value
  // in its shortest form, deleted ones "deleted".
  TWriteResult ApplyBatch(int firstRow, int lastRow, int firstColumn, int lastColumn, const TValueChange& change,
                          const TChangeTarget& target);
  // The text after a write that did not land whole ("" when all went well).
  static std::string WriteFailureText(const TWriteResult& result);

  // ---- copy and CSV -------------------------------------------------------------
  // The heading rows then the data rows [firstRow, lastRow] of the data
  // columns [firstColumn, lastColumn], each line the label cell then a tab
  // and each cell; lines joined by CR LF, none after the last. The label
  // cells of the headings read "" and "Date/Time". Shown texts are used.
  std::string CopyText(int firstRow, int lastRow, int firstColumn, int lastColumn) const override;
  std::string CopyAll() const;
  // The CSV header (Time, then one "STATION.SENSOR" or "STATION.SENSOR
  // Kind" per data column) and one line per row, the time as the list's
  // "mm/dd/yy hh:nn:ss" label (as `kvq list -d` writes it), shown texts,
  // fields quoted where needed.
  std::vector<std::string> CsvLines() const;

 private:
  // Writes a batch through the view data cache into `result`: the count, or
  // when nothing was written how much failed and why.
  // `action` names the batch in the journal of corrections (empty: by its
  // writes).
  bool WriteBatch(const std::vector<TValueWrite>& writes, const TChangeTarget& target, TWriteResult& result,
                  const std::string& action = {});

  struct TCell;
  void BuildColumns();
  // The data-mode columns of an entry: its values, its originals, its flags.
  std::size_t GroupWidth() const { return stats_ ? 1 : 1 + (originals_ ? 1 : 0) + (flags_ ? 1 : 0); }
  // The data-mode column of entry e's values.
  std::size_t ValueColumn(std::size_t e) const { return e * GroupWidth(); }
  // Reads the flags of every entry for the flags' columns and the statistics
  // that leave flagged values out.
  void ReadFlags();
  // The flags of the value in a cell of entry e (null when none).
  const TPointFlags* FlagsOfCell(std::size_t e, const TCell& cell) const;
  // Fills the originals' columns beside the cells' points (data mode).
  void FillOriginals();
  void DataWalk();
  void AllDataWalk();
  void StatsWalk();
  TCell* CellAt(int row, int column);
  const TCell* CellAt(int row, int column) const;

  TDBViewDataCache& cache_;
  std::vector<TEntry> entries_;
  int interval_ = kDBListAllData;
  int day_ = 0, hour_ = 0, minute_ = 0;
  bool approx_ = false;
  int deadband_ = 0;
  bool stats_ = false;
  bool originals_ = false;
  std::string originalsError_;
  bool flags_ = false;
  std::uint8_t excluded_ = 0;
  std::string flagsError_;
  // by entry: the flags of its values (every row's, source too), read while
  // the flags' columns or exclusions are on, or for a tool tip
  mutable std::vector<std::vector<TPointFlags>> flagsOf_;
  mutable std::vector<bool> flagsRead_;
  std::vector<TStatKind> kinds_{kStatAvg};
  bool defaultFormat_ = true;
  std::string message_;

  std::vector<DateTimeValue> rowTimes_;
  std::vector<TimeTag> rowTags_;
  int columns_ = 0;
  std::vector<TCell> cells_;   // rows x columns_
  struct TEdit;
  std::vector<TEdit> edits_;   // in order of first touch
};

}  // namespace kvq
