// The interval list over a 10-year, 10-minute data file of 6 sensors
// (525,888 records, 3.2 million values):
// - a page of 30 rows read again (SetTopTime at 100 places spread over the
//   file) in data mode at "1 Hour";
// - the same in statistics mode (Min, Max, Avg, Std, Sum, Count) at "1 Day"
//   and at "1 Month";
// - the whole file scrolled page by page (Page Down from the first page to
//   the last) in data mode at "1 Hour", as someone reading it through;
// - the scroll thumb dragged from top to bottom, which must read nothing.
// The peer, pandas_list.py, reads the same file once with numpy and makes
// the same pages with pandas in the same run: each page sliced from the
// frame, its rows made (asfreq for the values, resample().agg() for the
// statistics) and written as text with two decimals, as the list makes its
// cells. The first page of each case is compared number by number; the
// ratios (peer time / ours) are printed last.
// `bench_list scroll` repeats the scroll alone, for a profiler.
#include <QCoreApplication>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRequest.h"
#include "BenchTiming.h"
#include "data/DataDef.h"
#include "data/DataSource.h"
#include "foundation/GroupSetup.h"
#include "foundation/TimeBase.h"
#include "store/Dayfile.h"
#include "views/lists/IntervalList.h"
#include "views/lists/ListPieces.h"

using namespace kvq;
using kvqbench::Clock;
using kvqbench::Seconds;

namespace {

constexpr int kSensors = 6;
constexpr int kDays = 3652;  // 2009 .. 2018
constexpr int kPerDay = 144;
constexpr int kRecords = kDays * kPerDay;
constexpr int kRows = 30;
constexpr int kRuns = 3;
constexpr std::int64_t kUnixOfTagZero = 473299200;  // 1984-12-31 00:00:00
const char* const kSensorNames[kSensors] = {"STAGE", "FLOW", "RAIN", "TEMP", "WIND", "HUMID"};

std::string gDir;

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "bench_list: %s\n", text.c_str());
  if (!gDir.empty()) std::filesystem::remove_all(gDir);
  std::exit(1);
}

TimeTag Start() { return EncodeTimeTag(2009, 1, 1, 0, 0, 0); }
TimeTag End() { return Start() + (kRecords - 1) * 600; }
std::int64_t Unix(TimeTag t) { return kUnixOfTagZero + t; }

// The data file, written a year's records at a time: a daily wave with
// noise per sensor, an outage hour every 997 hours (another per sensor) and
// scattered missing values.
std::string MakeDataFile() {
  const std::string path = gDir + "/GAUGE.DAT";
  TDataFile file(path, gDir + "/GAUGE");
  std::string description = "\"GAUGE\",01/01/2009,00:00:00,00:10:00,No";
  for (const char* sensor : kSensorNames) description += std::string(",GAUGE.") + sensor + ",2";
  if (!file.CreateFile(description)) Fail("cannot make " + path);
  std::uint32_t seed = 12345;
  constexpr int kBlock = 365 * kPerDay;
  std::vector<std::uint32_t> block;
  for (int first = 0; first < kRecords; first += kBlock) {
    const int n = std::min(kBlock, kRecords - first);
    block.assign(static_cast<std::size_t>(n) * kSensors, 0);
    for (int i = 0; i < n; ++i) {
      const int r = first + i;
      for (int s = 0; s < kSensors; ++s) {
        seed = seed * 1664525u + 1013904223u;
        const float v = static_cast<float>(10 * s + 5 * std::sin(r / 23.0 + s) + (seed >> 8) / 16777216.0);
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        const bool missing = (r / 6) % 997 == s + 1 || seed % 701 == 0;
        block[static_cast<std::size_t>(i) * kSensors + static_cast<std::size_t>(s)] = missing ? kMissingValueBits : bits;
      }
    }
    if (!file.AppendRecords(block)) Fail("cannot write " + path);
  }
  if (!file.Close()) Fail("cannot close " + path);
  return path;
}

std::unique_ptr<TDataFileStationSensor> Request(const std::string& path) {
  auto r = kvqbench::DataFileRequest(path, Start(), End(), "GAUGE", {std::begin(kSensorNames), std::end(kSensorNames)});
  if (!r) Fail("cannot open " + path);
  return r;
}

// One case: the list set up, the tops of its pages, and what the peer is
// told of them.
struct Case {
  std::string name;     // the peer's name of it
  const char* interval;
  bool stats;
  const char* freq;     // the pandas frequency of its rows
  std::vector<TimeTag> tops;  // empty: scroll from the first page to the last
};

// The page the list shows now, for the peer: first row time and, for the
// values, the last row time, for statistics the last second of the last
// interval (the list reads no further than the file's last record).
std::string PageLine(const TIntervalList& list) {
  TimeTag first = 0, last = 0;
  for (int r = 0; r < list.RowCount(); ++r)
    if (const TimeTag t = list.RowTime(r)) {
      if (!first) first = t;
      last = t;
    }
  if (list.StatsMode()) {
    const TIntervalItem& i = list.Interval();
    const TimeTag next = i.Calendar() ? CalendarCeiling(last + 1, 0, i.Months, i.Years) : last + i.Seconds;
    last = std::min(list.LastTime(), next - 1);
  }
  return std::to_string(Unix(first)) + " " + std::to_string(Unix(last));
}

// Runs the case kRuns times; the best time, the pages written for the peer
// to `pagesFile`, and the first page's cells.
double RunCase(const TDataFileStationSensor& request, const Case& c, const std::string& pagesFile,
               std::vector<std::vector<std::string>>& firstPage, int& pages) {
  TIntervalList list(DefaultGroupSetup("1"));
  list.SetRowCount(kRows);
  list.SetInterval(*FindInterval(FileListIntervals(), c.interval));
  if (c.stats) {
    list.SetStatKinds({kStatMin, kStatMax, kStatAvg, kStatStd, kStatSum, kStatCount});
    list.SetStatsMode(true);
  }
  if (!list.Load(request)) Fail("the list cannot open the data file");
  std::vector<std::string> lines;
  const auto record = [&] {
    lines.push_back(PageLine(list));
    if (lines.size() == 1) {
      firstPage.clear();
      for (int r = 0; r < list.RowCount(); ++r) {
        if (!list.RowTime(r)) continue;
        firstPage.emplace_back();
        for (int col = 0; col < list.ColumnCount(); ++col) firstPage.back().push_back(list.Cell(r, col).Text);
      }
    }
  };
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    lines.clear();
    list.MoveHome();
    if (c.tops.empty()) {
      const auto a = Clock::now();
      for (;;) {
        record();
        const TimeTag before = list.TopTime();
        list.MovePages(1);
        if (list.TopTime() == before) break;
      }
      best = std::min(best, Seconds(a, Clock::now()));
    } else {
      double total = 0;
      for (TimeTag t : c.tops) {
        const auto a = Clock::now();
        list.SetTopTime(t);
        total += Seconds(a, Clock::now());
        record();
      }
      best = std::min(best, total);
    }
  }
  std::ofstream out(pagesFile);
  out << c.name << ' ' << (c.stats ? "stats" : "data") << ' ' << c.freq << '\n';
  for (const auto& l : lines) out << l << '\n';
  pages = static_cast<int>(lines.size());
  return best;
}

// Our first page against the peer's numbers (NAME.check: one line per row,
// blank-separated, "nan" for none). Values within one unit of the last
// decimal (the peer's sums run in another order); a placeholder where the
// peer has no number, or a count or sum of 0.
int Compare(const std::vector<std::vector<std::string>>& ours, const std::string& checkFile, bool stats) {
  std::ifstream in(checkFile);
  if (!in) Fail("the peer wrote no " + checkFile);
  int differ = 0, compared = 0;
  for (std::size_t r = 0; r < ours.size(); ++r)
    for (std::size_t c = 0; c < ours[r].size(); ++c) {
      std::string word;
      if (!(in >> word)) Fail(checkFile + " has fewer cells than the list's first page");
      const double theirs = std::strtod(word.c_str(), nullptr);
      const int kind = static_cast<int>(c % 6);  // min, max, avg, std, sum, count
      double v = 0;
      bool same = false;
      if (!ParseListNumber(ours[r][c], v))
        same = std::isnan(theirs) || (stats && (kind == 4 || kind == 5) && theirs == 0);
      else if (stats && kind == 3 && std::isnan(theirs))
        same = v == 0;  // a single value: no spread
      else
        same = !std::isnan(theirs) && std::fabs(v - theirs) <= (stats && kind == 5 ? 0 : 0.0100001);
      ++compared;
      if (!same && differ++ < 5)
        std::printf("  %s row %zu column %zu: list %s, pandas %s\n", checkFile.c_str(), r, c, ours[r][c].c_str(),
                    word.c_str());
    }
  std::printf("  %s: %d cells compared, %d differ\n", std::filesystem::path(checkFile).filename().c_str(), compared,
              differ);
  return differ;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  gDir = std::filesystem::temp_directory_path().string() + "/kvq-bench-list-" + std::to_string(::getpid());
  std::filesystem::create_directories(gDir);
  auto a = Clock::now();
  const std::string path = MakeDataFile();
  const auto request = Request(path);
  std::printf("data: %d records of %d sensors every 10 minutes, 10 years (%.1f MB file), made in %.0f ms\n", kRecords,
              kSensors, std::filesystem::file_size(path) / 1e6, Seconds(a, Clock::now()) * 1e3);

  const TimeTag first = Start(), last = End();
  const auto spread = [&](int n, TimeTag step) {
    std::vector<TimeTag> tops;
    for (int i = 0; i < n; ++i) {
      const TimeTag t = first + static_cast<TimeTag>((static_cast<double>(last) - first) * i / n);
      tops.push_back(t - (t - first) % step);
    }
    return tops;
  };
  const std::vector<Case> cases = {
      {"data_hour", "1 Hour", false, "1h", spread(100, 3600)},
      {"stats_day", "1 Day", true, "1D", spread(50, 86400)},
      {"stats_month", "1 Month", true, "MS", spread(20, 86400)},
      {"scroll_hour", "1 Hour", false, "1h", {}},
  };
  if (argc > 1 && std::string(argv[1]) == "scroll") {  // for a profiler
    std::vector<std::vector<std::string>> page;
    int pages = 0;
    for (int i = 0; i < 3; ++i)
      std::printf("scroll: %.1f ms\n",
                  RunCase(*request, cases[3], gDir + "/scroll.pages", page, pages) * 1e3);
    std::filesystem::remove_all(gDir);
    return 0;
  }

  std::map<std::string, double> ours;
  std::map<std::string, int> pageCount;
  std::map<std::string, std::vector<std::vector<std::string>>> firstPages;
  std::string pageFiles;
  for (const Case& c : cases) {
    const std::string file = gDir + "/" + c.name + ".pages";
    ours[c.name] = RunCase(*request, c, file, firstPages[c.name], pageCount[c.name]);
    pageFiles += " '" + file + "'";
    std::printf("list %-12s %5d pages of %d rows (%s): %8.1f ms, %.3f ms a page, best of %d\n", c.name.c_str(),
                pageCount[c.name], kRows, c.interval, ours[c.name] * 1e3, ours[c.name] * 1e3 / pageCount[c.name],
                kRuns);
  }

  // the thumb dragged from top to bottom: the labels follow, nothing is read
  TIntervalList list(DefaultGroupSetup("1"));
  list.SetRowCount(kRows);
  list.SetInterval(*FindInterval(FileListIntervals(), "1 Hour"));
  if (!list.Load(*request)) Fail("the list cannot open the data file");
  const int before = list.Fetches();
  a = Clock::now();
  for (int p = 0; p <= 1000; ++p) list.TrackThumb(p);
  const double drag = Seconds(a, Clock::now());
  const int dragReads = list.Fetches() - before;
  const TimeTag draggedTo = list.TopTime();
  list.ReleaseThumb(1000);
  std::printf("thumb dragged over 1001 positions in %.1f ms (top row at the end %s), %d reads; released: %d read\n",
              drag * 1e3, ListTimeText(draggedTo, true).c_str(), dragReads, list.Fetches() - before - dragReads);

  // the peer on the same file and pages
  const std::string script = std::string(KVQ_BENCH_DIR) + "/pandas_list.py";
  const std::string out = gDir + "/peer.out";
  const std::string command = "/usr/bin/python3 '" + script + "' '" + path + "' " +
                              std::to_string(kHeaderSize + kSensorEntrySize * kSensors) + " " +
                              std::to_string(kSensors) + " " + std::to_string(Unix(first)) + " 600" + pageFiles +
                              " > '" + out + "'";
  if (std::system(command.c_str()) != 0) Fail("pandas_list.py did not run (are python3-pandas and numpy installed?)");
  std::map<std::string, double> peer;
  {
    std::ifstream in(out);
    std::string name;
    double seconds = 0;
    while (in >> name >> seconds) peer[name] = seconds;
  }
  int differ = 0;
  for (const Case& c : cases) {
    if (!peer.count(c.name)) Fail("pandas_list.py printed no " + c.name);
    std::printf("pandas %-12s %5d pages: %8.1f ms, %.3f ms a page\n", c.name.c_str(), pageCount[c.name],
                peer[c.name] * 1e3, peer[c.name] * 1e3 / pageCount[c.name]);
    differ += Compare(firstPages[c.name], gDir + "/" + c.name + ".check", c.stats);
  }
  std::filesystem::remove_all(gDir);
  std::printf("page refresh, data mode, 1 Hour vs pandas: %.1f (goal >= 5)\n", peer["data_hour"] / ours["data_hour"]);
  std::printf("page refresh, statistics, 1 Day vs pandas: %.1f (goal >= 5)\n", peer["stats_day"] / ours["stats_day"]);
  std::printf("page refresh, statistics, 1 Month vs pandas: %.1f (goal >= 5)\n",
              peer["stats_month"] / ours["stats_month"]);
  std::printf("whole-file scroll, data mode, 1 Hour vs pandas: %.1f (goal >= 5)\n",
              peer["scroll_hour"] / ours["scroll_hour"]);
  std::printf("thumb drag reads no data: %d reads (goal 0)\n", dragReads);
  return differ == 0 ? 0 : 1;
}
