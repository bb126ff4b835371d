// The list of database sources in the list page: the entries of the view
// data cache side by side, one row per time step of the chosen interval,
// either the stored values (editable cell by cell, or in blocks through the
// modify dialog) or statistics per interval. What it shows and writes is
// computed by TDBListModel; the window shows it and passes typed values on.
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "views/TakeBackActions.h"
#include "views/lists/ListPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QTimer;

namespace kvq {

class TDBListModel;

class TfrmDBView : public TListPage {
  Q_OBJECT

 public:
  // Option changes (statistic kinds, offsets, approximate times) refresh
  // the grid this long after the last one.
  static constexpr int kStatDelayMs = 1000;
  static const char* const kHdbRefusal;  // "Updates for HDB are not supported."
  static const char* const kBusyText;    // the busy box during writes

  explicit TfrmDBView(TQuillonServices* services, QWidget* parent = nullptr);
  ~TfrmDBView() override;

  // Forgets the shown data (asking first about edits not yet written; Cancel
  // keeps everything). While a write loop runs, waits for its end.
  void Clear() override;
  TSmallSet SourceTypes() const override { return SetOf({0, 4, 5, 6}); }
  void ShowPostProcessed(bool postProcessed) override;
  // Shows the cache's entries for the request with the interval chosen.
  void Retrieve(const TDataFileStationSensor& request) override;
  // The selection (more than one cell) or the whole grid, headings first,
  // tab between cells and CR LF between lines, onto the clipboard.
  void Copy() override;
  void Print() override;
  void UpdateActions() override;
  void LoadSettings(const TSettingsFile& settings, const std::string& section) override;
  void SaveSettings(TSettingsFile& settings, const std::string& section) override;
  bool HasPendingEdits() const override;
  bool SavePendingEdits() override { return ApplyEdits(); }
  void DiscardPendingEdits() override;

  // ---- the controls' actions -------------------------------------------------
  // Rebuilds the grid with the controls' choices (IntervalBoxChange).
  void Refresh();
  // A change that refreshes after the delay (bursts refresh once).
  void StartStatDelay();
  void StatBtnClick();
  // Undo / Redo of the database's corrections; the views read it again.
  void TakeBack(bool redo);
  void EditBoxClick();
  // Apply: the typed cells (Edit mode) or a batch through the modify dialog.
  void actApplyChangeExecute();
  void actDiscardChangeExecute();
  // Writes the typed cells; true when every one was written.
  bool ApplyEdits();
  // Runs the modify dialog over the selected block and writes its choice.
  void RunBatch();
  // Escape: the cell last selected gets its stored text back.
  void RevertEditCell() { RevertRememberedCell(); }
  // Follow: every kFollowMs the rows written since are read (one query a
  // sensor) and the list shown again; at its end it moves on with them,
  // elsewhere it stays; typed values stop it.
  static constexpr int kFollowMs = 10000;
  void FollowTimerFired();
  // The points the view data cache holds, and those the list showed last.
  std::size_t CachedPoints() const;
  std::size_t shownPoints_ = 0;
  QTimer* FollowTimer() const { return followTimer_; }

  // ---- state, for tests ----------------------------------------------------------
  TDBListModel& List() { return *list_; }
  QTimer* StatDelay() const { return timerStatDelay; }
  bool Busy() const { return busy_; }
  double ModifyValue() const { return modifyValue_; }

  // Controls, named as in the form, besides the list page's.
  QGroupBox* gbxTimeDeadband;
  QCheckBox* chkTimeDeadband;
  QComboBox* cboTimeDeadband;
  QCheckBox* chkBatch;
  QCheckBox* chkFollow;
  QCheckBox* chkOriginals;
  QCheckBox* chkFlags;
  QGroupBox* gbxLeaveOut;                 // statistics: flag classes left out
  std::vector<QCheckBox*> leaveOutChecks_;  // corrected, alarms, flagged

 protected:
  void ShowRows() override { ShowGrid(); }
  void EditsChanged() override { UpdateActions(); }
  // The empty grid's rows fill its height.
  void FitRows() override;

 private:
  void ShowGrid();
  void ShowModeControls();
  // The selected block in data rows and columns; false when none.
  bool SelectedBlock(int& top, int& bottom, int& left, int& right) const;
  // A write loop: busy flag and busy box around it, input held back.
  template <typename Loop>
  auto RunWriteLoop(Loop loop);
  // Shows why a write did not land; when another program changed the values
  // (`differ`), offers to retrieve them again (giving up `pendingEdits`).
  void ShowWriteFailure(const std::string& failure, bool differ, bool pendingEdits);
  // After a loop: what Clear or a refresh asked for meanwhile.
  void AfterLoop();

  TDBListModel* list_;  // the page's rows
  QTimer* timerStatDelay;
  QTimer* followTimer_;
  bool postProcessed_ = false;
  TTakeBackActions takeBack_;
  bool busy_ = false;              // a write loop runs (events run in it)
  std::string originalsError_;     // the last one said
  std::string flagsError_;         // the last one said
  bool refreshAfterLoop_ = false;  // Clear or a refresh came during the loop
  double modifyValue_ = 0.0;
};

}  // namespace kvq
