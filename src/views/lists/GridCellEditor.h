// The in-place editor of the lists' value cells: right-aligned, frameless;
// every keystroke reaches the model at once (so the window knows that edits
// are pending), and Escape calls onEscape (the window gives the cell its
// text back) and closes the editor without writing its text. Enter commits
// the cell and moves one row down, as in a spreadsheet (GridEnterMovesDown),
// so it never reaches the window's default button from a list.
#pragma once

#include <QStyledItemDelegate>

#include <functional>

class QAbstractItemView;
class QKeyEvent;
class QTableView;

namespace kvq {

class TGridCellEditor : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  std::function<void()> onEscape;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;
};

// Enter (Return or the keypad's, no modifier) in `grid`: the current cell
// moves one row down (it stays on the last), as in a spreadsheet; while a
// cell is `editing` (the editor's Enter passed on to the grid) the editor's
// own commit comes first. True when the key was Enter.
bool GridEnterMovesDown(QAbstractItemView& grid, const QKeyEvent& event, bool editing);

// Gives the grid's column header the height of its tallest heading (the
// lines of each heading counted), so three-line statistics headings are
// never cut; call it whenever the headings change.
void FitHeaderToHeadings(QTableView& grid);

}  // namespace kvq
