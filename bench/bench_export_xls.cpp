// The spreadsheet export at its largest: 65,536 rows (four series of 16,384
// ten-minute points: a station with an accented name, a reference line, a
// series without a station and a plain one) written with WriteXlsFile; the
// best of five runs is reported.
// `bench_export_xls --output FILE` writes that spreadsheet to FILE and stops
// (scripts/check-xls-libreoffice reads it back with LibreOffice).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "BenchTiming.h"
#include "foundation/TimeBase.h"
#include "views/export/ExportWriters.h"
#include "views/graph/GraphModel.h"

using namespace kvq;

namespace {

constexpr int kPerSeries = 16384;

void AddSeries(TGraphModel& model, const std::string& station, const std::string& sensor, TSeriesRole role,
               double scale) {
  TGraphSeries s;
  s.Station = station;
  s.Sensor = sensor;
  s.Role = role;
  s.Title = station + "." + sensor + (role == TSeriesRole::Reference1 ? ".Ref1" : "");
  const TimeTag start = EncodeTimeTag(2024, 1, 1, 0, 0, 0);
  for (int i = 0; i < kPerSeries; ++i) {
    s.Times.push_back(TimeTagToDateTime(start + i * 600));
    s.Values.push_back(i * scale);
  }
  model.MutableSeries().push_back(std::move(s));
}

TGraphModel MakeModel() {
  TGraphModel model;
  AddSeries(model, "M\xC3\xBCller", "STAGE", TSeriesRole::Sensor, 0.25);
  AddSeries(model, "M\xC3\xBCller", "STAGE", TSeriesRole::Reference1, 0.5);
  AddSeries(model, "", "RAIN", TSeriesRole::Sensor, 0.125);
  AddSeries(model, "RIVER2", "FLOW", TSeriesRole::Sensor, 1.5);
  return model;
}

bool Write(const TGraphModel& model, const std::string& path) {
  std::string error, warning;
  if (!WriteXlsFile(model, path, &error, &warning)) {
    std::fprintf(stderr, "bench_export_xls: %s\n", error.c_str());
    return false;
  }
  if (!warning.empty()) std::fprintf(stderr, "bench_export_xls: %s\n", warning.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const TGraphModel model = MakeModel();
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--output") == 0) return Write(model, argv[i + 1]) ? 0 : 1;

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench_export_xls." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "export.xls").string();
  bool ok = true;
  const double best = kvqbench::Best(5, [&] { ok = Write(model, path) && ok; });
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  std::filesystem::remove_all(folder, ec);
  if (!ok) return 1;
  std::printf("file size: %llu bytes\n", static_cast<unsigned long long>(size));
  std::printf("XLS of 65,536 rows: %.1f ms (reported)\n", best * 1000.0);
  return 0;
}
