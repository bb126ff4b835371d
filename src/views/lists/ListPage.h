// A page of the list tab: the grid of a list's rows (their labels in the
// first column), the options on its right (interval, Stats, statistic
// kinds, offsets, Edit Mode, Follow), the grid's keys, copying, and typing
// into cells. What the rows hold comes from a TListRows. The interval list
// of data files and the database list each add their own controls and
// decide what a change of an option does.
#pragma once

#include <QColor>
#include <QString>

#include <memory>
#include <span>
#include <vector>

#include "app/BaseQuillonForm.h"
#include "views/lists/ListPieces.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QTableView;
class QVBoxLayout;

namespace kvq {

class TGridCellEditor;
class TListGridModel;
class TListRows;

class TListPage : public TBaseQuillonForm {
  Q_OBJECT

 public:
  ~TListPage() override;

  TSmallSet TabKinds() const override { return SetOf({kPageList}); }
  TSmallSet Ops() const override { return SetOf({kOpCopy, kOpPrint}); }
  QTableView* Grid() const { return ViewGrid; }

  // Controls, named as in the forms.
  QWidget* RightPanel;
  QScrollArea* rightArea_;  // RightPanel, scrolling when the window is low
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
  QGroupBox* gbxEditMode = nullptr;
  QCheckBox* EditBox = nullptr;
  QPushButton* SavePoint = nullptr;
  QPushButton* CancelPoint = nullptr;

 protected:
  struct TPageLayout {
    const char* ObjectName;
    const char* Title;
    std::span<const TIntervalItem> Intervals;
    // The page moves its rows with a scroll bar of its own (the grid shows
    // the rows in view only); else the grid scrolls.
    bool OwnScrollBar;
    int LabelMinWidth;  // the label column
    QColor ChangedBack;  // the background of typed cells (none when invalid)
  };
  TListPage(TQuillonServices* services, std::unique_ptr<TListRows> rows, const TPageLayout& layout,
            QWidget* parent);

  // ---- the panel, built top to bottom after the options both pages show --
  void AddToPanel(QWidget* widget);
  // The Edit Mode box: Edit, then the save and cancel buttons; with a
  // `batchText` a second box beside Edit (returned), the buttons side by side.
  QCheckBox* AddEditMode(const char* saveText, const char* cancelText, const char* batchText = nullptr);
  QCheckBox* AddCheckBox(const char* name, const char* text, const char* hint);
  // Ends the panel and gives it its width (at least `minWidth`).
  void FinishPanel(int minWidth);

  TListRows& Rows() { return *rows_; }

  // ---- the grid -------------------------------------------------------------
  // Shows the rows again: headings, their height and the column widths when
  // they changed (`key` adds what else the widths depend on), the current
  // cell kept (else the first value cell, so Ctrl+C works from the start).
  void ReloadGrid(const QString& key = {});
  void ApplyColumnWidths();
  // The rows that fit the grid's height (a partly shown last row counts).
  int RowsThatFit() const;
  // The rows of the grid while no sensor is shown (the database list's).
  void SetBlankRows(int rows);
  int GridRowCount() const;
  // Grid column c (c >= 1) shows data column c - 1 at `row`.
  bool HasCell(int row, int column) const;
  // The selected cells (else the current one), rows and data columns; the
  // label column counts as data column 0. False when there is neither.
  bool SelectedCells(int& top, int& bottom, int& left, int& right) const;
  // Edit mode: cells that take typing open their editor.
  void SetEditing(bool on);
  bool Editing() const;
  std::vector<TStatKind> CheckedKinds() const;
  // Escape: the cell last made current gets its stored text back.
  void RevertRememberedCell();
  void ForgetRememberedCell();
  int RememberedColumn() const { return rememberedColumn_; }  // data column
  void SetRememberedColumn(int column) { rememberedColumn_ = column; }

  // ---- what each page does ---------------------------------------------------
  // A key of the grid the page takes (true) before the grid's own handling.
  virtual bool PageKey(QKeyEvent* event);
  // Shows the rows again, with the controls that depend on them.
  virtual void ShowRows() = 0;
  // A cell was typed into or given back: the controls follow.
  virtual void EditsChanged() = 0;
  // The grid's height changed: as many rows as fit.
  virtual void FitRows() = 0;
  // The grid's size changed (widths, rows).
  virtual void GridResized();

  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

  QTableView* ViewGrid;
  QScrollBar* scrollBar_ = nullptr;  // the page's own (OwnScrollBar)

 private:
  bool GridKey(QKeyEvent* event);

  std::unique_ptr<TListRows> rows_;
  TPageLayout layout_;
  TListGridModel* gridModel_;      // Qt child
  TGridCellEditor* gridDelegate_;  // Qt child
  QVBoxLayout* panel_;
  QString shownHeadings_;  // the headings the column widths were set for
  int rememberedRow_ = -1, rememberedColumn_ = -1;
};

}  // namespace kvq
