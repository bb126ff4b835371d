// The graph's export of 1,000,000 points (4 sensors x 250,000 one-minute
// records of a data file, loaded into the graph's model as the graph view
// loads them):
// - the log file (WriteLogFile), against pandas' to_csv writing the same
//   table (time, STATION.SENSOR, value) with the same line layout;
// - the XML file (WriteXmlFile, streamed), against Python's ElementTree
//   building the same document from the same table and writing it; the
//   memory each needs beyond the points it starts from is reported too.
// The peer, python_export.py, reads the same file bytes with numpy in the
// same run. Both sides write their files, which must be the same bytes. The
// ratios (peer time / ours) are printed last.
// `bench_export xml` repeats the XML export alone, for a profiler.
#include <QCoreApplication>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "BenchDataFile.h"
#include "BenchRequest.h"
#include "BenchTiming.h"
#include "data/DBCache.h"
#include "data/DataDef.h"
#include "foundation/GroupSetup.h"
#include "foundation/TimeBase.h"
#include "store/Dayfile.h"
#include "views/export/ExportWriters.h"
#include "views/graph/GraphModel.h"

using namespace kvq;
using kvqbench::Clock;
using kvqbench::Seconds;

namespace {

constexpr int kSensors = 4;
constexpr int kRecords = 250000;
constexpr int kRuns = 3;
constexpr std::int64_t kUnixOfTagZero = 473299200;  // 1984-12-31 00:00:00
const char* const kStation = "RIVER";
const char* const kSensorNames[kSensors] = {"STAGE", "FLOW", "RAIN", "TEMP"};

std::string gDir;  // the temporary folder, removed on failure too

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "bench_export: %s\n", text.c_str());
  if (!gDir.empty()) std::filesystem::remove_all(gDir);
  std::exit(1);
}

TimeTag Start() { return EncodeTimeTag(2009, 1, 1, 0, 0, 0); }
TimeTag End() { return Start() + (kRecords - 1) * 60; }

// A slow wave with noise per sensor, never a whole number, so that every
// value has one shortest text in both languages.
std::string MakeDataFile() {
  std::vector<std::uint32_t> values(static_cast<std::size_t>(kRecords) * kSensors);
  std::uint32_t seed = 12345;
  for (int r = 0; r < kRecords; ++r)
    for (int s = 0; s < kSensors; ++s) {
      seed = seed * 1664525u + 1013904223u;
      const float v =
          static_cast<float>(10 * s + 0.5 + 0.4 * std::sin(r / 229.0 + s) + (seed >> 8) / 16777216.0 * 0.05);
      std::memcpy(&values[static_cast<std::size_t>(r) * kSensors + static_cast<std::size_t>(s)], &v, 4);
    }
  const std::string path =
      kvqbench::WriteMinuteFile(gDir, "RIVER", kStation, {std::begin(kSensorNames), std::end(kSensorNames)}, values);
  if (path.empty()) Fail("cannot make " + gDir + "/RIVER.DAT");
  return path;
}

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:").
long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  return -1;
}

// Starts the peak resident size afresh from the present size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether our file and the peer's hold the same bytes; says where not.
bool SameBytes(const std::string& ours, const std::string& theirs) {
  const std::string a = ReadAll(ours), b = ReadAll(theirs);
  if (a == b) {
    std::printf("  %s: the same %zu bytes as the peer's\n", std::filesystem::path(ours).filename().c_str(), a.size());
    return true;
  }
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t from = at > 60 ? at - 60 : 0;
  std::printf("  %s differs from the peer's at byte %zu (%zu and %zu bytes):\n    ours:   %s\n    theirs: %s\n",
              std::filesystem::path(ours).filename().c_str(), at, a.size(), b.size(), a.substr(from, 120).c_str(),
              b.substr(from, 120).c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  gDir = std::filesystem::temp_directory_path().string() + "/kvq-bench-export-" + std::to_string(::getpid());
  std::filesystem::create_directories(gDir);
  auto a = Clock::now();
  const std::string path = MakeDataFile();
  const auto request =
      kvqbench::DataFileRequest(path, Start(), End(), kStation, {std::begin(kSensorNames), std::end(kSensorNames)});
  if (!request) Fail("cannot open " + path);
  TGraphModel model;
  TDBViewDataCache none;
  model.Load(*request, DefaultGroupSetup("1"), none, false, false);
  if (model.PointCount() != static_cast<std::size_t>(kRecords) * kSensors)
    Fail("the model holds " + std::to_string(model.PointCount()) + " points");
  std::printf("data: %zu points of %d sensors, loaded in %.0f ms\n", model.PointCount(), kSensors,
              Seconds(a, Clock::now()) * 1e3);

  const std::string log = gDir + "/ours.log", xml = gDir + "/ours.xml";
  std::string error;
  if (argc > 1 && std::string(argv[1]) == "xml") {  // for a profiler
    for (int i = 0; i < 3; ++i)
      std::printf("xml: %.1f ms\n", kvqbench::Best(1, [&] {
                    if (!WriteXmlFile(model, xml, &error)) Fail(error);
                  }) * 1e3);
    std::filesystem::remove_all(gDir);
    return 0;
  }

  const double oursLog = kvqbench::Best(kRuns, [&] {
    if (!WriteLogFile(model, log, &error)) Fail(error);
  });
  std::printf("ours   log: %8.1f ms (%.1f MB), best of %d\n", oursLog * 1e3, std::filesystem::file_size(log) / 1e6,
              kRuns);
  const long before = StatusKb("VmRSS:");
  ResetPeak();
  const double oursXml = kvqbench::Best(kRuns, [&] {
    if (!WriteXmlFile(model, xml, &error)) Fail(error);
  });
  const double oursPeakMb = (StatusKb("VmHWM:") - before) / 1024.0;
  std::printf("ours   xml: %8.1f ms (%.1f MB), best of %d, %.1f MB beyond the loaded points\n", oursXml * 1e3,
              std::filesystem::file_size(xml) / 1e6, kRuns, oursPeakMb);

  // the peer on the same file
  const std::string script = std::string(KVQ_BENCH_DIR) + "/python_export.py";
  const std::string out = gDir + "/peer.out";
  std::string command = "/usr/bin/python3 '" + script + "' '" + path + "' " +
                        std::to_string(kHeaderSize + kSensorEntrySize * kSensors) + " " +
                        std::to_string(kUnixOfTagZero + Start()) + " 60 '" + gDir + "' " + kStation;
  for (const char* sensor : kSensorNames) command += std::string(" ") + sensor;
  command += " > '" + out + "'";
  if (std::system(command.c_str()) != 0) Fail("python_export.py did not run (is python3-pandas installed?)");
  std::map<std::string, double> peer;
  {
    std::ifstream in(out);
    std::string name;
    double number = 0;
    while (in >> name >> number) peer[name] = number;
  }
  for (const char* key : {"log", "xml", "xml_peak_mb"})
    if (!peer.count(key)) Fail(std::string("python_export.py printed no ") + key);
  std::printf("pandas log: %8.1f ms, best of %d\n", peer["log"] * 1e3, kRuns);
  std::printf("etree  xml: %8.1f ms, best of %d, %.1f MB beyond the loaded points\n", peer["xml"] * 1e3,
              static_cast<int>(peer.count("xml_runs") ? peer["xml_runs"] : 1), peer["xml_peak_mb"]);
  const bool same = SameBytes(log, gDir + "/peer.log") & SameBytes(xml, gDir + "/peer.xml");
  std::filesystem::remove_all(gDir);
  std::printf("XML of 1,000,000 points, peak memory beyond the points: ours %.1f MB, ElementTree %.1f MB\n",
              oursPeakMb, peer["xml_peak_mb"]);
  std::printf("LOG of 1,000,000 points vs pandas to_csv: %.1f (goal >= 3)\n", peer["log"] / oursLog);
  std::printf("XML of 1,000,000 points vs ElementTree: %.1f (goal >= 2)\n", peer["xml"] / oursXml);
  return same ? 0 : 1;
}
