// The interval list of data-file sources, without a widget: the requested
// sensors as columns and times as rows at a chosen interval, either the
// stored values (editable) or statistics per interval. Only the rows in
// view are read. The list view and `kvq list` show what this computes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/GroupSetup.h"
#include "foundation/Types.h"
#include "views/lists/ListPieces.h"
#include "views/lists/ListRows.h"

namespace kvq {

class TDataFileStationSensor;
class TDataMgr;
class TFileServer;

class TIntervalList final : public TListRows {
 public:
  // Reads data files through a file server of its own over `settings`.
  explicit TIntervalList(const TDataStoreGroupSetup& settings);
  ~TIntervalList() override;
  TIntervalList(const TIntervalList&) = delete;
  TIntervalList& operator=(const TIntervalList&) = delete;

  // A cell: its text, whether the read delivered it (a cell nothing was
  // delivered for is never written back), and whether the user changed it.
  struct TCell {
    std::string Text;
    bool Delivered = false;
    bool Changed = false;
  };
  struct TEntry {
    std::string Station, Sensor;
    int Decimals = 2;
    bool Known = false;  // a data file holds it
  };

  // Empties everything (the interval and offsets stay as chosen).
  void Clear();
  // Takes the sensors and range of a data-file request and opens its files.
  // False when the files could not be opened (nothing to show).
  bool Load(const TDataFileStationSensor& request);
  bool Loaded() const { return loaded_; }
  // The sensors whose values could not all be read since Load, each as
  // "STATION.SENSOR: reason" (a file cut short, removed, or restructured by
  // another program again and again while it was read): their cells stay
  // empty where nothing was read.
  const std::vector<std::string>& ReadFailures() const { return readFailures_; }
  bool HasEntries() const override { return !entries_.empty(); }
  const std::vector<TEntry>& Entries() const { return entries_; }

  // ---- what is shown -----------------------------------------------------
  // The interval (an item of FileListIntervals()). "(All Data)" shows a
  // row for every record at the record's own time (the files' record times
  // merged when their intervals or offsets differ); its statistics step by
  // the files' smallest record interval (900 s when there is none).
  bool SetInterval(const TIntervalItem& item);
  const TIntervalItem& Interval() const { return *interval_; }
  std::int32_t IntervalSeconds() const { return intervalSecs_; }
  // The offset of the boundaries: day 0..6 (Monday first), hour, minute.
  // Each part goes up to what the interval leaves room for (MaxOffset*):
  // minutes for intervals above a minute ("10 Min": 0..9), hours above an
  // hour, days above a day; beyond that it is set back into the range.
  bool SetOffset(int day, int hour, int minute);
  int MaxOffsetDay() const;
  int MaxOffsetHour() const;
  int MaxOffsetMinute() const;
  int OffsetDay() const { return day_; }
  int OffsetHour() const { return hour_; }
  int OffsetMinute() const { return minute_; }
  std::int32_t Offset() const { return offset_; }
  // Statistics mode and its kinds (shown in kind order, whatever the order given).
  bool SetStatsMode(bool on);
  bool StatsMode() const override { return stats_; }
  bool SetStatKinds(const std::vector<TStatKind>& kinds);
  const std::vector<TStatKind>& StatKinds() const { return kinds_; }
  // The number of data rows in view (at least 1). Like every call that
  // changes what is shown, refused (false) while edits are pending.
  bool SetRowCount(int rows);
  int RowCount() const override { return rows_; }

  // ---- rows and columns ----------------------------------------------------
  // Data columns (without the time column): one per sensor, or one per
  // sensor and statistic kind.
  int ColumnCount() const override;
  // Heading texts of data column c (0-based display position): station,
  // sensor, and in statistics mode the kind's heading.
  std::vector<std::string> Heading(int column) const;
  int HeadingRows() const override { return stats_ ? 3 : 2; }
  std::string HeadingText(int column) const override;
  // The time of data row r (0 for a row past the data) and its label.
  TimeTag RowTime(int row) const { return rowTimes_[static_cast<std::size_t>(row)]; }
  std::string RowLabel(int row) const override { return rowLabels_[static_cast<std::size_t>(row)]; }
  const TCell& Cell(int row, int column) const;
  std::string ShownText(int row, int column) const override { return Cell(row, column).Text; }
  bool CellPending(int row, int column) const override { return Cell(row, column).Changed; }
  // Data mode, a row with a time, and a value delivered there.
  bool CellTakesTyping(int row, int column) const override;
  // Display column `from` moved to `to` (0-based); the cells move with it.
  void MoveColumn(int from, int to);

  // ---- position ------------------------------------------------------------
  TimeTag FirstTime() const { return firstTime_; }
  TimeTag LastTime() const { return lastTime_; }
  TimeTag TopTime() const { return topTime_; }
  // The range of the request loaded.
  TimeTag RequestStart() const { return requestStart_; }
  TimeTag RequestEnd() const { return requestEnd_; }
  // Places the first row at or about `t` and refreshes.
  bool SetTopTime(TimeTag t);
  // Moves by rows (negative: back), whole pages, or to the first or last page;
  // calendar intervals step from boundary to boundary.
  bool MoveRows(std::int64_t rows);
  bool MovePages(int pages) { return MoveRows(static_cast<std::int64_t>(pages) * (rows_ - 1 > 0 ? rows_ - 1 : 1)); }
  bool MoveHome() { return SetTopTime(firstTime_); }
  bool MoveEnd();
  // Ctrl+Page Up / Down, Ctrl+Up / Down: to the start of the month or day
  // before the top row, or of the next month or day.
  bool MoveCalendar(bool month, bool forward);
  // The scroll bar (0..1000): the position of the top row, and a position
  // given by the thumb. While the thumb is dragged only the labels follow;
  // the values are read when it is released.
  int ScrollPosition() const;
  bool TrackThumb(int position);
  bool ReleaseThumb(int position);

  // Reads the values (or statistics) of the rows in view. Counts the reads.
  // What other programs appended to the files since is read too.
  void Refresh();

  // ---- following what the collection software writes -------------------------
  // While on, the range reaches as far as the files do (the request's end
  // no longer cuts it), so that records appended later are shown.
  void SetFollow(bool on);
  bool Following() const { return following_; }
  // One look for what was written since (one fstat a file): when a file
  // changed, the rows in view are read again, and a list that showed the
  // last record moves on with the new ones; any other position stays. False
  // when nothing changed, or while edits are pending (they are never moved).
  // A file that no longer reads (cut short, overwritten) ends following.
  bool Poll();
  // The pause between looks: the files' smallest record interval, from 2 s
  // to 60 s.
  int PollMilliseconds() const;
  int Fetches() const { return fetches_; }

  // ---- editing (data mode) ---------------------------------------------------
  // The stored text of the cell's sensor at its row (for the editor), empty
  // when the cell cannot be edited.
  std::string StoredText(int row, int column);
  // A typed text: false (and nothing changed) when the cell cannot be edited
  // (statistics, no row time, nothing delivered there, a change that is not
  // one). A text that is not a number is kept and refused when saving.
  bool SetCellText(int row, int column, const std::string& text) override;
  // Gives the cell its delivered text back and forgets its edit.
  void RevertCell(int row, int column) override;
  bool Pending() const override { return pending_ > 0; }
  int PendingCount() const { return pending_; }
  // Writes the changed cells in row and column order, all of them or none:
  // a text that is not a number writes nothing, and a write that fails puts
  // the values written before it back; every edit then stays, and
  // `failedCell` says which cell stopped it. Refreshes when everything was
  // written.
  bool Save(std::string* failedCell = nullptr);
  // Forgets the edits and reads the values again.
  void Cancel();
  // Every row from `top` to the end of the data (or `maxRows` rows; -1 for
  // all), page by page, each time once: `each` reads the row's label and
  // cells while it is in view.
  void WalkRows(TimeTag top, std::int64_t maxRows, const std::function<void(int row)>& each);

  // ---- copy -------------------------------------------------------------------
  // The text of a selection of data rows and display columns, with the
  // heading rows first: each line the time column, then a tab and each
  // cell; lines joined by CR LF.
  std::string CopyText(int firstRow, int lastRow, int firstColumn, int lastColumn) const override;
  // Every row of the range as CSV lines (Time, then one column per display
  // column) from the top of the range to its end, page by page.
  std::vector<std::string> AllRowsCsv(TimeTag top, std::int64_t maxRows);

 private:
  // "(All Data)" in data mode: rows at the files' record times.
  bool RecordRows() const { return interval_->Seconds == 0 && !stats_ && !grids_.empty(); }
  // Clamps the offset parts to the interval and sets offset_.
  void ClampOffset(int day, int hour, int minute);
  TimeTag Ceiling(TimeTag t) const;
  TimeTag Floor(TimeTag t) const;
  TimeTag StepForward(TimeTag t) const;  // the next row's time
  TimeTag StepBack(TimeTag t) const;     // the previous row's time
  void Label();
  void Place(int sensor, TimeTag time, double value, bool missing);
  int LogicalColumn(int sensor, int kindPosition) const;
  void ResetColumns();
  TCell& CellAt(int row, int column);

  TDataStoreGroupSetup settings_;
  std::unique_ptr<TFileServer> server_;
  std::unique_ptr<TDataMgr> data_;
  std::vector<std::string> readFailures_;  // ReadFailures
  std::vector<TEntry> entries_;
  bool loaded_ = false;
  const TIntervalItem* interval_;
  std::int32_t intervalSecs_ = 900;
  int day_ = 0, hour_ = 0, minute_ = 0;
  std::int32_t offset_ = 0;
  // The record grid of a file of the request: its interval, the phase of
  // its record times (their offset within the interval), its first and
  // last record times.
  struct TGrid {
    std::int32_t Interval, Phase;
    TimeTag First, Last;
  };
  std::vector<TGrid> grids_;
  void TakeGrids();
  // firstTime_, lastTime_ and the grids from the data manager's range.
  void TakeRange();
  bool following_ = false;
  bool stats_ = false;
  std::vector<TStatKind> kinds_{kStatAvg};
  int rows_ = 20;
  TimeTag requestStart_ = 0, requestEnd_ = 0;
  TimeTag firstTime_ = 0, lastTime_ = 0, topTime_ = 0;
  std::vector<TimeTag> rowTimes_;
  std::vector<std::string> rowLabels_;
  std::vector<int> order_;  // display column -> logical column
  std::vector<int> slot_;   // logical column -> display column
  std::vector<TCell> cells_;  // rows_ x ColumnCount(), by display column
  int pending_ = 0;
  int fetches_ = 0;
};

}  // namespace kvq
