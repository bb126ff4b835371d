// The interval list of data files as the grid of its printout: the time
// column and the list's columns under two heading rows (station over
// sensor, or STATION.SENSOR over the statistic), then every row from `top`
// to the end of the data. Shared by the list page's Print and
// `kvq print -d`.
#pragma once

#include "foundation/TimeBase.h"
#include "views/print/PrintGrid.h"

namespace kvq {

class TIntervalList;

// Walks the list's rows page by page (its top row moves: callers showing it
// put it back).
TTablePrintGrid IntervalListPrintGrid(TIntervalList& list, TimeTag top);

}  // namespace kvq
