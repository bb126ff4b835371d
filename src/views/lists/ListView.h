// The interval list of data-file sources in the list page: the retrieved
// sensors as columns and time tags as rows at a chosen interval, either the
// stored values (editable in Edit mode) or statistics per interval. What it
// shows is computed by TIntervalList; the window only shows it, pages and
// scrolls it, and passes typed values on.
#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "views/lists/ListPage.h"

class QKeyEvent;
class QTimer;

namespace kvq {

class TIntervalList;

class TViewForm : public TListPage {
  Q_OBJECT

 public:
  // The statistics check boxes rebuild the grid this long after the last click.
  static constexpr int kRebuildDelayMs = 1000;
  // The message of a write that failed while saving.
  static const char* const kWriteFailedText;
  static const char* const kWriteFailedCaption;

  // Reads data files through a file server of its own over the main
  // window's data-store group settings.
  explicit TViewForm(TQuillonServices* services, QWidget* parent = nullptr);
  ~TViewForm() override;

  void Clear() override;
  TSmallSet SourceTypes() const override { return SetOf({1}); }
  // Opens the request's data files and shows "(All Data)" from its start.
  void Retrieve(const TDataFileStationSensor& request) override;
  // The selected rows and columns, headings first, onto the clipboard as
  // plain text (tab between cells, CR LF between lines).
  void Copy() override;
  // Prints every row of the range as `kvq print -d` does (values typed and
  // not saved are asked about first); the list shows the rows it showed.
  void Print() override;
  bool HasPendingEdits() const override;
  bool SavePendingEdits() override { return SavePointClick(); }
  void DiscardPendingEdits() override { CancelPointClick(); }

  // ---- the controls' actions -------------------------------------------------
  // The interval chosen in IntervalBox: sets the offsets finer than it back
  // to 0 and enables only the offset controls it can use.
  void IntervalBoxChange();
  // Any of the day, hour and minute offset controls changed.
  void DayBoxClick();
  // Statistics mode on or off.
  void StatBtnClick();
  // Edit mode on or off (data mode).
  void EditBoxClick();
  // Writes the changed cells; on a failed write shows the warning and keeps
  // the rest pending. True when everything was written.
  bool SavePointClick();
  // Forgets the changes and shows the stored values again.
  void CancelPointClick();
  // What the debounce timer does when it fires (the grid is rebuilt with
  // the statistics checked now).
  void RebuildTimerFired();
  // Follow on or off: while on, the list looks for new values every
  // reporting interval of its files (2 s to 1 min) and shows them; at its
  // end it moves on with them, elsewhere it stays; pending edits stop it.
  void FollowBoxClick();
  void FollowTimerFired();
  QTimer* FollowTimer() const { return followTimer_; }
  // The grid's keys (paging, the calendar jumps, Escape); true when the key
  // was used here, false for the grid's own handling.
  bool PageKey(QKeyEvent* event) override;

  // ---- state, for tests ----------------------------------------------------------
  TIntervalList& List() { return *list_; }
  const TIntervalList& List() const { return *list_; }
  QScrollBar* ScrollBar() const { return scrollBar_; }
  bool RebuildPending() const { return rebuildPending_; }

 protected:
  void ShowRows() override { ShowList(); }
  void EditsChanged() override { UpdateControls(); }
  // The number of rows that fit the grid's height; kept while edits are pending.
  void FitRows() override;
  void GridResized() override;

 private:
  // Runs a change of the list with the busy cursor, catching what a lower
  // layer throws, then shows the result.
  void Apply(const std::function<void()>& change);
  // Shows the list again: cells, headings, widths, scroll bar, controls.
  void ShowList();
  void UpdateControls();
  void SyncOffsetControls();
  void StatBoxClick();
  void ScrollBarAction(int action);
  void ColumnMoved(int logical, int oldVisual, int newVisual);

  TIntervalList* list_;  // the page's rows
  bool rebuildPending_ = false;
  bool intervalChosen_ = false;
  int rowsWanted_ = 0;  // a row count that waits for the edits to be saved or cancelled
  int lastThumb_ = 0;   // where the user put the thumb last
  bool showing_ = false;  // ShowList runs

  QTimer* rebuildTimer_;
  QTimer* followTimer_;

 public:
  QCheckBox* FollowBox;
};

}  // namespace kvq
