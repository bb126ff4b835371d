// The grid both lists show their rows in: its keys go to the list's page
// first, then Enter walks down a row as in a spreadsheet; its header takes
// the height of its tallest heading.
#pragma once

#include <QTableView>

#include <functional>

class QAbstractItemModel;
class QKeyEvent;

namespace kvq {

class TGridCellEditor;

class TListGrid : public QTableView {
 public:
  // `onKey` gets each key first; true when the page took it.
  TListGrid(std::function<bool(QKeyEvent*)> onKey, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::function<bool(QKeyEvent*)> onKey_;
};

// The grid of a list page, named "ViewGrid", over `model` with the cell
// editor `delegate`: contiguous selection, no typing until edit mode, no
// word wrap, no row header, fixed rows a line and a half high, headings
// that stay where they are.
TListGrid* MakeListGrid(QWidget* parent, QAbstractItemModel* model, TGridCellEditor* delegate,
                        std::function<bool(QKeyEvent*)> onKey);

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
