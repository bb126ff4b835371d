/*
 * Maps the print grid onto the database list: column 0 holds the row labels under "Date/Time", the
 * first two rows the headings, and every other cell is the list's cell one column left and two
 * rows up.
 */
#include "views/lists/DBListPrint.h"

#include "views/lists/DBList.h"

namespace kvq {

int TDBListPrintGrid::ColCount() const { return 1 + list_.ColumnCount(); }

int TDBListPrintGrid::RowCount() const { return 2 + list_.RowCount(); }

QString TDBListPrintGrid::Cells(int column, int row) const {
  if (column < 0 || column >= ColCount() || row < 0 || row >= RowCount()) return {};
  if (row < 2)
    return column == 0 ? (row == 1 ? QStringLiteral("Date/Time") : QString())
                       : QString::fromStdString(list_.Heading(row, column - 1));
  return QString::fromStdString(column == 0 ? list_.RowLabel(row - 2) : list_.ShownText(row - 2, column - 1));
}

}  // namespace kvq
