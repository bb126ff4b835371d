/*
 * Gathers per-series metadata for exports from the station database and picks a sensor's WaterML
 * interpolation type. ReadExportFacts returns one entry per model series, filled only for sensor
 * series of a cached model; InterpolationType prefers the SHEF code and falls back to whole words
 * of the sensor name.
 */
#include "views/export/ExportFacts.h"

#include <cctype>

#include "data/DBCache.h"
#include "views/graph/GraphModel.h"

namespace kvq {

std::vector<TSeriesFacts> ReadExportFacts(const TGraphModel& model, TDBViewDataCache& cache) {
  std::vector<TSeriesFacts> facts(model.Series().size());
  // Other models get default facts, still one per series, so indices line up.
  if (!model.FromCache()) return facts;
  for (std::size_t k = 0; k < facts.size(); ++k) {
    const TGraphSeries& s = model.Series()[k];
    if (s.Role != TSeriesRole::Sensor) continue;
    const TSensorFacts sensor = ReadSensorFacts(s.Station, s.Sensor);
    facts[k].Units = sensor.Units;
    facts[k].StationName = sensor.StationName;
    facts[k].ShefPe = sensor.ShefPe;
    facts[k].HasPosition = sensor.HasPosition;
    facts[k].Latitude = sensor.Latitude;
    facts[k].Longitude = sensor.Longitude;
    if (!s.Label.empty()) continue;  // post-processed values carry no flags
    cache.Flags(cache.ItemFor(s.Station, s.Sensor), facts[k].Flags);
  }
  return facts;
}

std::string InterpolationType(const std::string& sensor, const std::string& shefPe) {
  if (!shefPe.empty()) return std::toupper(static_cast<unsigned char>(shefPe.front())) == 'P' ? "TotalPrec" : "Continuous";
  // the words of the name, split at anything but letters
  std::string word;
  const auto precipitation = [&word] {
    for (const char* w : {"RAIN", "PRECIP", "PCP", "PRCP", "PPT", "SNOWFALL", "RAINFALL"})
      if (word == w) return true;
    return false;
  };
  // The appended blank ends the last word: "TOTAL_RAIN" matches at the end, "DRAIN" never does.
  for (const char c : sensor + " ") {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      continue;
    }
    if (precipitation()) return "TotalPrec";
    word.clear();
  }
  return "Continuous";
}

}  // namespace kvq
