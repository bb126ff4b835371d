// A synthetic data file for the benchmarks: `sensors` sensors (STA0.S0 ...)
// of `interval`-second records over `days` days from 01/01/2009, every record
// filled.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Directive.h"
#include "store/Dayfile.h"

namespace kvqbench {

inline std::string MakeDataFile(const std::string& dir, const std::string& name, int sensors, int interval, int days) {
  std::string d = "\"" + name + "\",01/01/2009,00:00:00," + kvq::FormatStr("%t", interval) + ",No";
  for (int i = 0; i < sensors; ++i) d += ",STA" + std::to_string(i / 8) + ".S" + std::to_string(i % 8) + ",2";
  const std::string path = dir + "/" + name + ".DAT";
  kvq::TDataFile f(path, dir + "/" + name);
  if (!f.CreateFile(d)) std::exit(1);
  const long records = static_cast<long>(days) * 86400 / interval;
  std::vector<std::uint32_t> batch;
  for (long r = 0; r < records; ++r) {
    for (int s = 0; s < sensors; ++s) {
      const float v = static_cast<float>(s) + static_cast<float>(r % 1440) / 100.0f;
      std::uint32_t b;
      std::memcpy(&b, &v, 4);
      batch.push_back(b);
    }
    if (batch.size() >= 1 << 20) {
      f.AppendRecords(batch);
      batch.clear();
    }
  }
  f.AppendRecords(batch);
  f.Close();
  return path;
}

// A one-minute data file "dir/NAME.DAT" from 01/01/2009 of `station`'s
// `sensors`, holding `values` record by record (bit patterns); the path, or
// empty when it cannot be written.
inline std::string WriteMinuteFile(const std::string& dir, const std::string& name, const std::string& station,
                                   const std::vector<std::string>& sensors, const std::vector<std::uint32_t>& values) {
  const std::string path = dir + "/" + name + ".DAT";
  kvq::TDataFile file(path, dir + "/" + name);
  std::string description = "\"" + name + "\",01/01/2009,00:00:00,00:01:00,No";
  for (const std::string& sensor : sensors) description += "," + station + "." + sensor + ",2";
  if (!file.CreateFile(description) || !file.AppendRecords(values) || !file.Close()) return {};
  return path;
}

}  // namespace kvqbench
