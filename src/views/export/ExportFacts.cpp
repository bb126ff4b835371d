#include "views/export/ExportFacts.h"

#include <algorithm>
#include <cctype>

#include "data/DBCache.h"
#include "foundation/Directive.h"
#include "views/graph/GraphModel.h"

namespace kvq {

std::vector<TSeriesFacts> ReadExportFacts(const TGraphModel& model, TDBViewDataCache& cache) {
  std::vector<TSeriesFacts> facts(model.Series().size());
  if (!model.FromCache()) return facts;
  for (std::size_t k = 0; k < facts.size(); ++k) {
    const TGraphSeries& s = model.Series()[k];
    if (s.Role != TSeriesRole::Sensor) continue;
    const TSensorFacts sensor = ReadSensorFacts(s.Station, s.Sensor);
    facts[k].Units = sensor.Units;
    facts[k].StationName = sensor.StationName;
    facts[k].HasPosition = sensor.HasPosition;
    facts[k].Latitude = sensor.Latitude;
    facts[k].Longitude = sensor.Longitude;
    if (!s.Label.empty()) continue;  // post-processed values carry no flags
    for (int i = 0; i < cache.Count(); ++i) {
      const TDBViewDataCacheItem& item = cache.Items(i);
      if (item.Label.empty() && SameText(item.Station, s.Station) && SameText(item.Sensor, s.Sensor)) {
        cache.Flags(item, facts[k].Flags);
        break;
      }
    }
  }
  return facts;
}

std::string InterpolationType(const std::string& sensor) {
  std::string upper;
  for (const char c : sensor) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* word : {"RAIN", "PRECIP", "PCP", "SNOWFALL"})
    if (upper.find(word) != std::string::npos) return "TotalPrec";
  return "Continuous";
}

}  // namespace kvq
