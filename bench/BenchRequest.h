// A data-file retrieval request as the main window builds it, for the
// benchmarks that read one data file.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/DataDef.h"
#include "data/DataSource.h"
#include "store/Dayfile.h"

namespace kvqbench {

// One group: the data file at `path` and `station`'s `sensors` in it, over
// [start, end]; null when the file cannot be opened.
inline std::unique_ptr<kvq::TDataFileStationSensor> DataFileRequest(const std::string& path, kvq::TimeTag start,
                                                                    kvq::TimeTag end, const std::string& station,
                                                                    const std::vector<std::string>& sensors) {
  auto r = std::make_unique<kvq::TDataFileStationSensor>();
  r->Start = start;
  r->End = end;
  r->SourceType = kvq::kSourceOmbrix2;
  auto* item = r->AddItem(
      std::make_unique<kvq::TDataFileStationSensorItem>(path, std::filesystem::path(path).filename().string()));
  if (!item->DataFile->Open()) return nullptr;
  item->DataFile->Close();
  for (const std::string& sensor : sensors) {
    item->Stations.push_back(station);
    item->Sensors.push_back(sensor);
    ++r->Count;
  }
  return r;
}

}  // namespace kvqbench
