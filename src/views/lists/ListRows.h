// What a list page shows, without a widget: rows with a label each, data
// columns with heading lines, the text of every cell, and the typing into
// cells. The interval list of data files and the database list are both one.
#pragma once

#include <string>

namespace kvq {

class TListRows {
 public:
  virtual ~TListRows() = default;

  // No sensors are shown: the page shows an empty grid.
  virtual bool HasEntries() const = 0;
  virtual int RowCount() const = 0;
  // Data columns, without the label column.
  virtual int ColumnCount() const = 0;
  virtual std::string RowLabel(int row) const = 0;
  // The lines of every heading (the label column's last line is its caption).
  virtual int HeadingRows() const = 0;
  // The heading lines of data column c joined by '\n'.
  virtual std::string HeadingText(int column) const = 0;
  // What the cell shows, typed values included.
  virtual std::string ShownText(int row, int column) const = 0;
  // A typed value not yet written.
  virtual bool CellPending(int row, int column) const = 0;
  // The column shows what is known beside the values (the originals of
  // corrected ones, the flags), nobody types into it.
  virtual bool ColumnIsAnnotation(int /*column*/) const { return false; }
  // The column holds words, not numbers (left-aligned).
  virtual bool ColumnHoldsText(int /*column*/) const { return false; }
  // What is known of the value of a cell beyond its text; "" for nothing.
  virtual std::string CellToolTip(int /*row*/, int /*column*/) const { return {}; }
  // The cell takes typing in Edit mode.
  virtual bool CellTakesTyping(int row, int column) const = 0;
  // A typed text; false when the cell took none.
  virtual bool SetCellText(int row, int column, const std::string& text) = 0;
  // Gives the cell its stored text back (Escape).
  virtual void RevertCell(int row, int column) = 0;
  virtual bool Pending() const = 0;
  virtual bool StatsMode() const = 0;
  // The heading rows, then the rows [firstRow, lastRow] of the data columns
  // [firstColumn, lastColumn], a label cell first on each line; tabs between
  // cells, CR LF between lines.
  virtual std::string CopyText(int firstRow, int lastRow, int firstColumn, int lastColumn) const = 0;
};

}  // namespace kvq
