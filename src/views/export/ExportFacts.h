// What an export can tell about a series beyond its points: the sensor's
// unit, the station's name and position, and the flags of its values. A
// database says these; data files know none of them. WaterML writes them.
#pragma once

#include <string>
#include <vector>

#include "data/PointFlags.h"

namespace kvq {

class TDBViewDataCache;
class TGraphModel;

struct TSeriesFacts {
  std::string Units;        // the sensor's unit of measure; empty when not known
  std::string StationName;  // the station's long name; empty when not known
  std::string ShefPe;       // the sensor's SHEF physical element code; empty when not known
  bool HasPosition = false;  // latitude and longitude are known
  double Latitude = 0, Longitude = 0;  // degrees
  std::vector<TPointFlags> Flags;  // the values of a flag class, ascending by time
};

// The facts of each series of `model` (parallel to its series) from the
// connected station database: units, station and flags for sensor series
// of a database source, nothing for the others. Raises EDatabaseError as
// the view data cache does.
std::vector<TSeriesFacts> ReadExportFacts(const TGraphModel& model, TDBViewDataCache& cache);

// The WaterML interpolation type of a sensor: a precipitation sensor holds
// the total of the interval before each time ("TotalPrec"), any other an
// instantaneous value ("Continuous"). Precipitation: its SHEF physical
// element code starts with P (PC, PP ...) where the database has one, else
// its name holds the word RAIN, PRECIP, PCP, PRCP, PPT or SNOWFALL (a word
// of the name: DRAIN is none).
std::string InterpolationType(const std::string& sensor, const std::string& shefPe = {});

}  // namespace kvq
