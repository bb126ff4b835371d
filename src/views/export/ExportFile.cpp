/*
 * Gives the station and sensor parts of a series for the export writers.
 */
#include "views/export/ExportWriters.h"
#include "views/graph/GraphModel.h"

namespace kvq {

std::string StationPart(const TGraphSeries& series) { return series.Station; }

// Title "ST1.TEMP.Ref1" gives "TEMP.Ref1"; shorter titles give Sensor.
std::string SensorPart(const TGraphSeries& series) {
  // the title is STATION.SENSOR[.LABEL | .Ref1 | .Ref2]
  return series.Title.size() > series.Station.size() + 1 ? series.Title.substr(series.Station.size() + 1)
                                                         : series.Sensor;
}

}  // namespace kvq
