// The list of database sources in the list page: the entries of the view
// data cache side by side, one row per time step of the chosen interval,
// either the stored values (editable cell by cell, or in blocks through the
// modify dialog) or statistics per interval. What it shows and writes is
// computed by TDBListModel; the window shows it and passes typed values on.
#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "app/BaseQuillonForm.h"
#include "views/TakeBackActions.h"
#include "views/lists/ListPieces.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QPushButton;
class QTableView;
class QTimer;

namespace kvq {

class TDBListModel;
class TDBGridModel;
class TGridCellEditor;

class TfrmDBView : public TBaseQuillonForm {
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
  TSmallSet TabKinds() const override { return SetOf({kPageList}); }
  TSmallSet SourceTypes() const override { return SetOf({0, 4, 5, 6}); }
  TSmallSet Ops() const override { return SetOf({kOpCopy, kOpPrint}); }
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
  void RevertEditCell();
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
  QTableView* Grid() const { return ViewGrid; }
  QTimer* StatDelay() const { return timerStatDelay; }
  bool Busy() const { return busy_; }
  double ModifyValue() const { return modifyValue_; }

  // Controls, named as in the form.
  QWidget* RightPanel;
  QWidget* rightArea_ = nullptr;  // RightPanel scrolling when the window is low
  QComboBox* IntervalBox;
  QPushButton* StatBtn;
  QGroupBox* StatBox;
  std::vector<QCheckBox*> statChecks_;  // in kind order
  QGroupBox* DayBox;
  QButtonGroup* dayGroup_;
  QGroupBox* HourBox;
  QComboBox* HourComboBox;
  QGroupBox* MinuteBox;
  QComboBox* MinuteComboBox;
  QGroupBox* gbxTimeDeadband;
  QCheckBox* chkTimeDeadband;
  QComboBox* cboTimeDeadband;
  QGroupBox* gbxEditMode;
  QCheckBox* EditBox;
  QCheckBox* chkBatch;
  QPushButton* SavePoint;
  QPushButton* CancelPoint;
  QCheckBox* chkFollow;
  QCheckBox* chkOriginals;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool GridKey(QKeyEvent* event);
  void ShowGrid();
  void ApplyColumnWidths();
  void FitBlankRows();
  void ShowModeControls();
  void SetEditing(bool on);
  std::vector<TStatKind> CheckedKinds() const;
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

  std::unique_ptr<TDBListModel> list_;
  TDBGridModel* gridModel_;        // Qt child
  TGridCellEditor* gridDelegate_;  // Qt child
  QTableView* ViewGrid;
  QTimer* timerStatDelay;
  QTimer* followTimer_;
  bool postProcessed_ = false;
  TTakeBackActions takeBack_;
  bool busy_ = false;              // a write loop runs (events run in it)
  std::string originalsError_;     // the last one said
  bool refreshAfterLoop_ = false;  // Clear or a refresh came during the loop
  int EditCol = -1, EditRow = -1;  // the cell last selected (grid column, row)
  double modifyValue_ = 0.0;
  QString shownHeadings_;
};

}  // namespace kvq
