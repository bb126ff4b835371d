/*
 * Turns the interval list into a print grid: two heading rows whose first cell is blank over
 * "Date/Time", then one line per data row from top onward, its label followed by the text of each
 * column.
 */
#include "views/lists/ListPrint.h"

#include <string>
#include <vector>

#include "views/lists/IntervalList.h"

namespace kvq {

TTablePrintGrid IntervalListPrintGrid(TIntervalList& list, TimeTag top) {
  TTablePrintGrid grid;
  std::vector<QString> first{QString()}, second{QStringLiteral("Date/Time")};
  for (int c = 0; c < list.ColumnCount(); ++c) {
    const std::vector<std::string> h = list.Heading(c);
    if (list.StatsMode()) {
      // In stats mode a heading without a third line leaves the second heading row's cell empty.
      first.push_back(QString::fromStdString(h[0] + "." + h[1]));
      second.push_back(QString::fromStdString(h.size() > 2 ? h[2] : std::string()));
    } else {
      first.push_back(QString::fromStdString(h[0]));
      second.push_back(QString::fromStdString(h[1]));
    }
  }
  grid.AddRow(std::move(first));
  grid.AddRow(std::move(second));
  list.WalkRows(top, -1, [&](int r) {
    std::vector<QString> cells{QString::fromStdString(list.RowLabel(r))};
    for (int c = 0; c < list.ColumnCount(); ++c) cells.push_back(QString::fromStdString(list.Cell(r, c).Text));
    grid.AddRow(std::move(cells));
  });
  return grid;
}

}  // namespace kvq
