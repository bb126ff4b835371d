// The database list as the grid of its printout: the time column and the
// list's columns, two heading rows (station over sensor, or STATION.SENSOR
// over the statistic), then the rows as the list shows them (pending edits
// included). Shared by the list page's Print and `kvq print --alias`.
#pragma once

#include "views/print/PrintGrid.h"

namespace kvq {

class TDBListModel;

class TDBListPrintGrid : public TPrintGrid {
 public:
  explicit TDBListPrintGrid(const TDBListModel& list) : list_(list) {}
  int ColCount() const override;
  int RowCount() const override;
  QString Cells(int column, int row) const override;

 private:
  const TDBListModel& list_;
};

}  // namespace kvq
