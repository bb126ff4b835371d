// Interval statistics through the data manager over a 1-year, 1-minute data
// file with 8 sensors at 1-hour intervals, against pandas (numpy.fromfile +
// resample('1h').agg(min, max, mean, std, sum, count)) on the same values in
// the same run, and against DuckDB in memory where its npm package
// (@duckdb/node-api) is installed. The figures of pandas are checked against
// ours, DuckDB's count of values too; the speed ratios are printed last.
#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/DataMgr.h"
#include "foundation/Directive.h"
#include "foundation/TimeBase.h"
#include "store/FileSrvr.h"

using namespace kvq;
using Clock = std::chrono::steady_clock;

namespace {

// Sensors in the data file; each has one column per record in `values` and one column in the numpy
// matrix.
constexpr int kSensors = 8;
// One year of one-minute records: 365 × 1440 = 525,600, which gives 525,600 / 60 = 8,760 hourly
// intervals per sensor.
constexpr int kRecords = 365 * 1440;

// One sensor's figures for one hour. Count and sum start at 0 and the rest at NaN, so an hour the
// callback never fills compares equal to pandas' figures for an hour without values.
struct Hour {
  double count = 0, min = NAN, max = NAN, mean = NAN, std = NAN, sum = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The process id in the name keeps runs started at the same time from sharing a folder.
  const std::string dir = std::filesystem::temp_directory_path().string() + "/kvq-bench-dm-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const TimeTag start = EncodeTimeTag(2009, 1, 1, 0, 0, 0);

  // the file and the same values as a float32 matrix for numpy
  std::string description = "\"YEAR\",01/01/2009,00:00:00,00:01:00,No";
  for (int s = 0; s < kSensors; ++s) description += ",STA.S" + std::to_string(s) + ",3";
  TDataFile file(dir + "/YEAR.DAT", dir + "/YEAR");
  if (!file.CreateFile(description)) return 1;
  // Values are stored record by record: record r, sensor s sits at r × kSensors + s. The file and
  // the numpy matrix get this same order.
  std::vector<std::uint32_t> values(static_cast<std::size_t>(kRecords) * kSensors);
  std::uint32_t seed = 12345;
  for (int r = 0; r < kRecords; ++r)
    for (int s = 0; s < kSensors; ++s) {
      // A fixed seed makes every run produce the same values, so the comparison with pandas can be
      // repeated.
      seed = seed * 1664525u + 1013904223u;
      float v = static_cast<float>(10 * s + 5 * std::sin(r / 240.0 + s) + (seed >> 8) / 16777216.0);
      // Whole hours of one sensor are empty when the hour index modulo 997 equals the sensor
      // index. For example, sensor 3 has no values in hours 3, 1000 and 1997, so those hours have
      // count 0 and NaN figures.
      if ((r / 60) % 997 == s) v = NAN;  // a few hours without any value
      if (seed % 500 == 0) v = NAN;      // and scattered missing values
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      // A missing value is stored as this bit pattern, in the file and in the matrix alike.
      values[static_cast<std::size_t>(r) * kSensors + s] = std::isnan(v) ? 0xFFFFFFFFu : bits;
    }
  if (!file.AppendRecords(values) || !file.Close()) return 1;
  const std::string matrix = dir + "/values.f32";
  std::ofstream(matrix, std::ios::binary).write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
  std::printf("file: %.1f MB, %d records of %d sensors\n", std::filesystem::file_size(dir + "/YEAR.DAT") / 1e6, kRecords, kSensors);

  // the data manager, as the interval list uses it
  TFileServer server(DefaultGroupSetup("1"));
  // Indexed by hour × kSensors + sensor. The pandas result is read in this same order below.
  std::vector<Hour> ours(static_cast<std::size_t>(kRecords / 60) * kSensors);
  double best = 1e30;
  // With "dm", only the data manager runs, 20 times, and the program stops before the peers.
  const bool alone = argc > 1 && std::string(argv[1]) == "dm";  // the data manager alone, for profiling
  for (int run = 0; run < (alone ? 20 : 3); ++run) {
    // Each run builds a fresh manager. The timed span starts after the file and sensors are added
    // and covers opening, preparing and the retrieval.
    TDataMgr dm;
    dm.SourceType = 0;
    dm.AddDataFile(dir + "/YEAR");
    for (int s = 0; s < kSensors; ++s) dm.AddRequested("STA.S" + std::to_string(s));
    const auto a = Clock::now();
    dm.OpenBinarySource(server);
    dm.PrepareRequest();
    // Called per sensor and interval. The hour is the whole hours from the start, and stamps
    // outside the year are dropped. Min, max and mean are set only for a non-empty interval, and
    // std needs at least two values.
    dm.OnValue = [&](TDataMgr& m, int index, TimeTag t, double, bool empty, bool&) {
      const std::int64_t hour = (t - start) / 3600;
      if (hour < 0 || hour >= kRecords / 60) return;
      const TStatistics& st = m.RequestedSensor(index)->Statistics;
      Hour& h = ours[static_cast<std::size_t>(hour) * kSensors + index];
      h.count = st.Count;
      h.sum = st.Sum;
      if (!empty) h.min = st.MinValue, h.max = st.MaxValue, h.mean = st.Average();
      h.std = st.Count > 1 ? st.StdDev() : NAN;
    };
    // Covers the first to the last record time (start + 525,599 × 60 s), in 3,600-second
    // intervals.
    dm.Retrieve(start, start + (kRecords - 1) * 60, true, 0, 3600);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - a).count());
  }
  std::printf("data manager: %.1f ms for %d hourly intervals x %d sensors\n", best * 1e3, kRecords / 60, kSensors);

  if (alone) return 0;

  // pandas on the same values
  const std::string npy = dir + "/pandas.npy";
  const std::string script = std::string(KVQ_BENCH_DIR) + "/pandas_stats.py";
  const std::string command = "/usr/bin/python3 '" + script + "' '" + matrix + "' " + std::to_string(kSensors) + " " +
                              std::to_string(1230768000) + " '" + npy + "' > '" + dir + "/pandas.out'";
  double pandasBest = 1e30;
  for (int run = 0; run < 3; ++run) {
    if (std::system(command.c_str()) != 0) {
      std::printf("pandas did not run (is python3-pandas installed?)\n");
      return 1;
    }
    std::ifstream out(dir + "/pandas.out");
    double seconds = 0;
    // The script prints its own time as the first token; the best of the three runs is kept.
    out >> seconds;
    pandasBest = std::min(pandasBest, seconds);
  }
  std::printf("pandas:       %.1f ms\n", pandasBest * 1e3);

  // the same figures?
  std::ifstream in(npy, std::ios::binary);
  // In the .npy layout, bytes 8–9 are the little-endian header length, and the data begins right
  // after it. For example, 0x76 0x00 gives 118, so the data starts at byte 128.
  char head[10];
  in.read(head, 10);
  const std::uint16_t headerLength = static_cast<std::uint8_t>(head[8]) | (static_cast<std::uint8_t>(head[9]) << 8);
  in.seekg(10 + headerLength);
  // Six doubles per hour and sensor, in the order count, min, max, mean, std, sum.
  std::vector<double> theirs(ours.size() * 6);
  in.read(reinterpret_cast<char*>(theirs.data()), static_cast<std::streamsize>(theirs.size() * 8));
  int mismatches = 0;
  // Two NaNs count as the same. The tolerance is relative, 1e-6 × max(1, |b|). For example, b =
  // 250 allows 2.5e-4, and any b below 1 allows 1e-6.
  auto same = [](double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b));
  };
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const double* p = &theirs[i * 6];
    const Hour& h = ours[i];
    if (!same(h.count, p[0]) || !same(h.min, p[1]) || !same(h.max, p[2]) || !same(h.mean, p[3]) ||
        !same(h.std, p[4]) || !same(h.sum, p[5])) {
      // Only the first five differences are printed, but all of them are counted.
      if (mismatches++ < 5)
        std::printf("differs at hour %zu sensor %zu: ours %g %g %g %g %g %g, pandas %g %g %g %g %g %g\n",
                    i / kSensors, i % kSensors, h.count, h.min, h.max, h.mean, h.std, h.sum, p[0], p[1], p[2], p[3], p[4], p[5]);
    }
  }
  std::printf("figures compared: %zu intervals x 6, %d differ\n", ours.size(), mismatches);

  // DuckDB in memory, where its npm package is installed (globally, or on
  // NODE_PATH): the values loaded into a table first, the grouping query timed
  double duckBest = 0;
  // When NODE_PATH is unset or empty, it falls back to the global npm root.
  const std::string node = "NODE_PATH=\"${NODE_PATH:-$(npm root -g 2>/dev/null)}\" node";
  // A zero exit from require.resolve means the package can be found.
  if (std::system((node + " -e \"require.resolve('@duckdb/node-api')\" >/dev/null 2>&1").c_str()) == 0) {
    const std::string csv = dir + "/values.csv";
    {
      std::ofstream out(csv);
      std::string line;
      // Each line holds the record index, then one field per sensor; a missing value leaves its
      // field empty.
      for (int r = 0; r < kRecords; ++r) {
        line = std::to_string(r);
        for (int s = 0; s < kSensors; ++s) {
          line += ',';
          const std::uint32_t bits = values[static_cast<std::size_t>(r) * kSensors + s];
          float v;
          std::memcpy(&v, &bits, 4);
          if (!std::isnan(v)) line += FormatStr("%1.9r", v);
        }
        out << line << '\n';
      }
    }
    const std::string duck = node + " '" + std::string(KVQ_BENCH_DIR) + "/duckdb_stats.cjs' '" + csv + "' " +
                             std::to_string(kSensors) + " > '" + dir + "/duck.out'";
    double counted = 0, ourCount = 0;
    if (std::system(duck.c_str()) == 0) {
      std::ifstream out(dir + "/duck.out");
      // The output holds the query seconds, then the count of values.
      out >> duckBest >> counted;
    }
    for (const Hour& h : ours) ourCount += h.count;
    // duckBest stays 0 when the script failed or printed nothing.
    if (duckBest > 0)
      std::printf("DuckDB:       %.1f ms (the query on the loaded table), %.0f values counted, ours %.0f\n",
                  duckBest * 1e3, counted, ourCount);
    else
      std::printf("DuckDB did not run\n");
  } else {
    std::printf("DuckDB: @duckdb/node-api is not installed (npm install -g @duckdb/node-api) - not compared\n");
  }
  std::filesystem::remove_all(dir);
  // Ratios above 1 mean the data manager was faster.
  if (duckBest > 0) std::printf("DuckDB / data manager time ratio: %.1f (goal >= 10)\n", duckBest / best);
  std::printf("pandas / data manager time ratio: %.1f (goal >= 20)\n", pandasBest / best);
  // Only the pandas comparison decides the exit code; DuckDB's count is printed but not checked.
  return mismatches == 0 ? 0 : 1;
}
