/*
 * Builds the table view that both list pages use, plus two helpers for it. TListGrid hands each
 * key press first to the page's callback, then to GridEnterMovesDown, and only then to QTableView.
 * MakeListGrid wires a new grid to a model and a cell editor, with typing switched off until a
 * page turns Edit mode on. FitHeaderToHeadings sizes the column header from the style's own
 * measure of the tallest heading's line count.
 */
#include "views/lists/ListGrid.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "views/lists/GridCellEditor.h"
#include "views/lists/ListPanel.h"

namespace kvq {

TListGrid::TListGrid(std::function<bool(QKeyEvent*)> onKey, QWidget* parent)
    : QTableView(parent), onKey_(std::move(onKey)) {}

void TListGrid::keyPressEvent(QKeyEvent* event) {
  // The page's handler sees every key before Enter is handled, and QTableView only gets keys that
  // neither of them took; accepting the event keeps it from reaching the parent.
  if ((onKey_ && onKey_(event)) || GridEnterMovesDown(*this, *event, state() == EditingState)) {
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

TListGrid* MakeListGrid(QWidget* parent, QAbstractItemModel* model, TGridCellEditor* delegate,
                        std::function<bool(QKeyEvent*)> onKey) {
  auto* grid = new TListGrid(std::move(onKey), parent);
  grid->setObjectName(QStringLiteral("ViewGrid"));
  SetListHint(grid, "You may resize the columns (using the mouse)");
  grid->setModel(model);
  grid->setItemDelegate(delegate);
  grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setWordWrap(false);
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Rows are fixed at the font height plus 6 pixels, never below 20, so every row has the same
  // height and the rows in view can be counted from it.
  grid->verticalHeader()->setDefaultSectionSize(std::max(20, grid->fontMetrics().height() + 6));
  grid->horizontalHeader()->setHighlightSections(false);
  return grid;
}

bool GridEnterMovesDown(QAbstractItemView& grid, const QKeyEvent& event, bool editing) {
  const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
  // Only the keypad flag is masked out, so Shift+Enter or Ctrl+Enter fall through to the view's
  // own handling.
  if (!enter || (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  // the editor's own commit is queued; the step down comes after it, so
  // every Enter walks one row down the column, typing or not
  QPointer<QAbstractItemView> view(&grid);
  // The QPointer guards the queued call: if the view is destroyed before the timer fires, the
  // lambda does nothing.
  const auto down = [view] {
    if (!view) return;
    const QModelIndex at = view->currentIndex();
    if (at.isValid() && at.row() + 1 < view->model()->rowCount())
      view->setCurrentIndex(view->model()->index(at.row() + 1, at.column()));
  };
  if (editing)
    QTimer::singleShot(0, &grid, down);
  else
    down();
  return true;
}

void FitHeaderToHeadings(QTableView& grid) {
  QHeaderView* header = grid.horizontalHeader();
  const QAbstractItemModel* model = grid.model();
  if (!model) return;
  // Counting starts at one line, so a model whose headings have no line breaks still gets a
  // one-line header; a heading "STN\nSENSOR\nAvg" has two newlines and gives 3.
  qsizetype lines = 1;
  for (int c = 0; c < model->columnCount(); ++c)
    lines = std::max(lines, model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().count(QLatin1Char('\n')) + 1);
  // the style's own measure of a section with that many lines
  QStyleOptionHeader option;
  option.initFrom(header);
  // Each line is "Mg", so the measure takes in both capital height and descender height.
  option.text = QStringList(static_cast<int>(lines), QStringLiteral("Mg")).join(QLatin1Char('\n'));
  option.section = 0;
  const QSize size = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
  // The height is only set when it differs, so repeated calls with unchanged headings cause no new
  // layout.
  if (header->height() != size.height()) header->setFixedHeight(size.height());
}

}  // namespace kvq
