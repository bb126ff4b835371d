// The database list over one day of 10 sensors, 86,400 values each, put
// into the view data cache directly (the list is measured, not the
// database):
// - ST.S0 .. ST.S3 every second on the second, S4 .. S7 every second at
//   +100, +250, +400 and +100 ms (S7 shares its times with S4), S8 and S9
//   at irregular times to the millisecond; so the "(All Data)" merge really
//   interleaves and also meets equal times;
// - the "(All Data)" fill: Refresh at "(All Data)" and every row's label and
//   cell text, as Copy gives them (CopyAll);
// - the statistics fill at "1 Hour" (Min, Max, Avg, Std, Sum, Count) with
//   its texts the same way;
// - page-down repaints of the list window filled with the "(All Data)" rows
//   on the offscreen platform (reported, no goal).
// The peer, pandas_dblist.py, gets the same times and values in two binary
// files and makes the same texts in the same run (outer concat of the 10
// series, resample("1h").agg()); its texts are compared with ours cell by
// cell: "(All Data)" must be the same text, statistics the same labels and
// numbers within one unit of the last decimal (the sums run in another
// order). The ratios (pandas time / ours) are printed last.
// `bench_dblist fill` repeats the two fills alone, for a profiler.
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPixmap>
#include <QTableView>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "app/BaseQuillonForm.h"
#include "data/DBCache.h"
#include "data/DataDef.h"
#include "data/DataSource.h"
#include "foundation/GroupSetup.h"
#include "foundation/TimeBase.h"
#include "views/lists/DBList.h"
#include "views/lists/DBView.h"
#include "views/lists/ListPieces.h"

using namespace kvq;
using kvqbench::Clock;
using kvqbench::Seconds;

namespace {

constexpr int kSensors = 10;
constexpr int kPoints = 86400;
constexpr int kDecimals = 2;
constexpr int kRuns = 3;
constexpr int kPages = 200;
constexpr std::int64_t kUnixOfTagZero = 473299200;  // 1984-12-31 00:00:00
const char* const kStation = "ST";

std::string gDir;

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "bench_dblist: %s\n", text.c_str());
  if (!gDir.empty()) std::filesystem::remove_all(gDir);
  std::exit(1);
}

TimeTag DayStart() { return EncodeTimeTag(2009, 3, 7, 0, 0, 0); }
std::string SensorName(int s) { return "S" + std::to_string(s); }

// The point times of sensor s in milliseconds from the day's start. None at
// 23:59:59.5 or later: every point's whole second lies within the day.
std::vector<std::int64_t> PointTimes(int s, std::mt19937_64& random) {
  std::vector<std::int64_t> ms(kPoints);
  if (s < 8) {
    static constexpr int kOffset[8] = {0, 0, 0, 0, 100, 250, 400, 100};
    for (int i = 0; i < kPoints; ++i) ms[static_cast<std::size_t>(i)] = std::int64_t{i} * 1000 + kOffset[s];
    return ms;
  }
  // irregular: distinct random milliseconds, some on the whole second, none
  // exactly on the half second (a tie of the rounding to the second)
  std::vector<char> taken(86399500, 0);
  std::uniform_int_distribution<std::int64_t> pick(0, 86399499);
  for (int n = 0; n < kPoints;) {
    const std::int64_t t = pick(random);
    if (taken[static_cast<std::size_t>(t)] || t % 1000 == 500) continue;
    taken[static_cast<std::size_t>(t)] = 1;
    ++n;
  }
  std::size_t n = 0;
  for (std::size_t t = 0; t < taken.size(); ++t)
    if (taken[t]) ms[n++] = static_cast<std::int64_t>(t);
  return ms;
}

// The cache filled with the 10 sensors, and the same times (Unix ms) and
// values written for the peer.
void FillCache(TDBViewDataCache& cache, const std::string& timesFile, const std::string& valuesFile) {
  cache.Clear();
  cache.RangeStart = DayStart();
  cache.RangeEnd = DayStart() + 86399;
  std::mt19937_64 random(20090307);
  std::uniform_real_distribution<double> noise(0.0, 1.0);
  std::vector<std::int64_t> unixMs;
  std::vector<double> values;
  unixMs.reserve(static_cast<std::size_t>(kSensors) * kPoints);
  values.reserve(unixMs.capacity());
  const std::int64_t dayMs = std::int64_t{DayStart()} * 1000;
  for (int s = 0; s < kSensors; ++s) {
    TDBViewDataCacheItem& item = cache.ItemFor(kStation, SensorName(s));
    item.Decimals = kDecimals;
    item.Times.reserve(kPoints);
    item.Values.reserve(kPoints);
    for (std::int64_t t : PointTimes(s, random)) {
      const std::int64_t fromTagZero = dayMs + t;
      // one expression of the milliseconds: equal times are equal values
      const DateTimeValue when = kEpochDate + static_cast<double>(fromTagZero) / 86400000.0;
      // a daily wave with noise, stored to the thousandth as gauges report
      const double v =
          std::round((10.0 * s + 6.0 + 4.0 * std::sin(t / 3.6e6 + s) + noise(random)) * 1000.0) / 1000.0;
      item.Append(when, v);
      unixMs.push_back(kUnixOfTagZero * 1000 + fromTagZero);
      values.push_back(v);
    }
  }
  std::ofstream(timesFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(unixMs.data()), static_cast<std::streamsize>(unixMs.size() * 8));
  std::ofstream(valuesFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 8));
  if (std::filesystem::file_size(valuesFile) != values.size() * 8) Fail("cannot write " + valuesFile);
}

std::unique_ptr<TDataFileStationSensor> Request() {
  auto request = std::make_unique<TDataFileStationSensor>();
  request->Start = DayStart();
  request->End = DayStart() + 86399;
  request->SourceType = kSourceDatabase;
  auto* group = request->AddItem(std::make_unique<TDataFileStationSensorItem>());
  for (int s = 0; s < kSensors; ++s) {
    group->Stations.push_back(kStation);
    group->Sensors.push_back(SensorName(s));
    group->Labels.emplace_back();
  }
  request->Count = kSensors;
  return request;
}

int IntervalIndex(const char* name) {
  const auto items = DBListIntervals();
  const TIntervalItem* item = FindInterval(items, name);
  if (!item) Fail(std::string("no interval ") + name);
  return static_cast<int>(item - items.data());
}

// One fill: Refresh with the model's settings, then every text (best of
// kRuns); `text` gets the last run's texts, `refreshOnly` the best time of
// the Refresh alone.
double Fill(TDBListModel& model, std::string& text, double& refreshOnly) {
  double best = 1e30;
  refreshOnly = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    const auto a = Clock::now();
    if (model.Refresh() != TDBListModel::TRefresh::Done) Fail("the list did not fill: " + model.Message());
    const auto b = Clock::now();
    text = model.CopyAll();
    const auto c = Clock::now();
    best = std::min(best, Seconds(a, c));
    refreshOnly = std::min(refreshOnly, Seconds(a, b));
  }
  return best;
}

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    if (at == std::string::npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
}

// Our text (CopyAll: two heading lines, then the rows) against the peer's
// (the rows, a CR LF after each): the same number of rows and cells, each
// cell the same text or, with a tolerance, numbers that differ by no more.
int Compare(const std::string& ours, const std::string& peerFile, double tolerance) {
  std::ifstream in(peerFile, std::ios::binary);
  if (!in) Fail("the peer wrote no " + peerFile);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::vector<std::string> theirs = Split(buffer.str(), "\r\n");
  if (!theirs.empty() && theirs.back().empty()) theirs.pop_back();
  std::vector<std::string> mine = Split(ours, "\r\n");
  mine.erase(mine.begin(), mine.begin() + std::min<std::size_t>(2, mine.size()));
  const std::string name = std::filesystem::path(peerFile).filename().string();
  if (mine.size() != theirs.size()) {
    std::printf("  %s: the list has %zu rows, pandas %zu\n", name.c_str(), mine.size(), theirs.size());
    return 1;
  }
  long differ = 0, cells = 0;
  for (std::size_t r = 0; r < mine.size(); ++r) {
    if (mine[r] == theirs[r]) {
      cells += static_cast<long>(std::count(mine[r].begin(), mine[r].end(), '\t')) + 1;
      continue;
    }
    const auto a = Split(mine[r], "\t"), b = Split(theirs[r], "\t");
    for (std::size_t c = 0; c < std::max(a.size(), b.size()); ++c) {
      ++cells;
      const std::string x = c < a.size() ? a[c] : "<none>", y = c < b.size() ? b[c] : "<none>";
      if (x == y) continue;
      double u = 0, v = 0;
      if (c > 0 && tolerance > 0 && ParseListNumber(x, u) && ParseListNumber(y, v) && std::fabs(u - v) <= tolerance)
        continue;
      if (differ++ < 5) std::printf("  %s row %zu cell %zu: list '%s', pandas '%s'\n", name.c_str(), r, c, x.c_str(), y.c_str());
    }
  }
  std::printf("  %s: %zu rows, %ld cells (labels included) compared, %ld differ\n", name.c_str(), mine.size(), cells,
              differ);
  return differ == 0 ? 0 : 1;
}

// The main window as the list window sees it.
class TBenchServices : public TQuillonServices {
 public:
  void RetrieveData(DateTimeValue, DateTimeValue) override {}
  void RefreshViews() override {}
  bool IsPostProcessed() const override { return false; }
  int DataSourceType() const override { return kSourceDatabase; }
  bool UseGMTData() const override { return false; }
  DateTimeValue Period(bool) const override { return 0; }
  void SetPeriod(bool, DateTimeValue) override {}
  TDBViewDataCache& DataCache() override { return ViewDataCache(); }
  void SetStatusPanel2(const QString&) override {}
  TFileServer& FileServer() override { std::abort(); }
  const TDataStoreGroupSetup& GroupSettings() const override { return settings; }
  TDataStoreGroupSetup settings = DefaultGroupSetup("1");
};

// The list window filled with the "(All Data)" rows, then kPages page-downs
// from the top, each followed by a repaint of the grid; ms a page (best of
// kRuns).
double PageDowns(const TDataFileStationSensor& request, double& retrieveMs, int& rowsShown) {
  TBenchServices services;
  TfrmDBView view(&services);
  view.resize(1200, 800);
  view.show();
  QApplication::processEvents();
  view.IntervalBox->setCurrentIndex(kDBListAllData);
  auto a = Clock::now();
  view.Retrieve(request);
  QApplication::processEvents();
  retrieveMs = Seconds(a, Clock::now()) * 1e3;
  QTableView* grid = view.Grid();
  QAbstractItemModel* model = grid->model();
  rowsShown = model->rowCount();
  if (rowsShown != view.List().RowCount() || rowsShown < 1000) Fail("the window shows no (All Data) rows");
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    grid->setFocus();
    grid->setCurrentIndex(model->index(0, 1));
    grid->scrollToTop();
    grid->repaint();
    QApplication::processEvents();
    a = Clock::now();
    for (int p = 0; p < kPages; ++p) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
      QApplication::sendEvent(grid, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
      QApplication::sendEvent(grid, &release);
      QApplication::processEvents();
      grid->repaint();
    }
    best = std::min(best, Seconds(a, Clock::now()));
    const int top = grid->rowAt(0);
    if (grid->currentIndex().row() < kPages * 10 || top < kPages * 10)
      Fail("the page-downs did not move the grid (current row " + std::to_string(grid->currentIndex().row()) +
           ", top row " + std::to_string(top) + ")");
  }
  view.hide();
  return best * 1e3 / kPages;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  gDir = std::filesystem::temp_directory_path().string() + "/kvq-bench-dblist-" + std::to_string(::getpid());
  std::filesystem::create_directories(gDir);
  const std::string timesFile = gDir + "/times.i64", valuesFile = gDir + "/values.f64";
  auto a = Clock::now();
  TDBViewDataCache& cache = ViewDataCache();
  FillCache(cache, timesFile, valuesFile);
  std::printf("data: %d sensors x %d values of one day in the view data cache, made in %.0f ms\n", kSensors, kPoints,
              Seconds(a, Clock::now()) * 1e3);

  const auto request = Request();
  TDBListModel model(cache);
  model.Retrieve(*request);
  model.SetStatKinds({kStatMin, kStatMax, kStatAvg, kStatStd, kStatSum, kStatCount});

  std::string allText, statsText;
  double allRefresh = 0, statsRefresh = 0;
  const auto fills = [&](double& all, double& stats) {
    model.SetStatsMode(false);
    model.SetInterval(kDBListAllData);
    all = Fill(model, allText, allRefresh);
    const int allRows = model.RowCount();
    model.SetStatsMode(true);
    model.SetInterval(IntervalIndex("1 Hour"));
    stats = Fill(model, statsText, statsRefresh);
    return allRows;
  };
  double ours = 0, oursStats = 0;
  if (argc > 1 && std::string(argv[1]) == "fill") {  // for a profiler
    for (int i = 0; i < 3; ++i) {
      fills(ours, oursStats);
      std::printf("(All Data) %.1f ms, statistics %.1f ms\n", ours * 1e3, oursStats * 1e3);
    }
    std::filesystem::remove_all(gDir);
    return 0;
  }
  const int allRows = fills(ours, oursStats);
  std::printf("list (All Data): %d rows x %d columns, %.1f MB of text: %.1f ms (Refresh alone %.1f ms), best of %d\n",
              allRows, kSensors, allText.size() / 1e6, ours * 1e3, allRefresh * 1e3, kRuns);
  std::printf("list statistics at 1 Hour: %d rows x %d columns: %.1f ms (Refresh alone %.1f ms), best of %d\n",
              model.RowCount(), model.ColumnCount(), oursStats * 1e3, statsRefresh * 1e3, kRuns);

  // the peer on the same values
  const std::string script = std::string(KVQ_BENCH_DIR) + "/pandas_dblist.py";
  const std::string out = gDir + "/peer.out";
  const std::string command = "/usr/bin/python3 '" + script + "' '" + timesFile + "' '" + valuesFile + "' " +
                              std::to_string(kSensors) + " " + std::to_string(kDecimals) + " '" + gDir + "' > '" +
                              out + "'";
  if (std::system(command.c_str()) != 0) Fail("pandas_dblist.py did not run (are python3-pandas and numpy installed?)");
  std::map<std::string, double> peer;
  {
    std::ifstream in(out);
    std::string name;
    double seconds = 0;
    while (in >> name >> seconds) peer[name] = seconds;
  }
  if (!peer.count("alldata") || !peer.count("stats")) Fail("pandas_dblist.py printed no time");
  std::printf("pandas (All Data), concat + to_csv: %.1f ms\n", peer["alldata"] * 1e3);
  std::printf("pandas statistics at 1 Hour, resample().agg() + to_csv: %.1f ms\n", peer["stats"] * 1e3);
  int differ = Compare(allText, gDir + "/alldata.txt", 0);
  differ += Compare(statsText, gDir + "/stats.txt", 0.0100001);
  allText.clear();
  statsText.clear();

  double retrieveMs = 0;
  int rowsShown = 0;
  const double pageMs = PageDowns(*request, retrieveMs, rowsShown);
  std::printf("list window: Retrieve at (All Data) %.0f ms for %d rows; %d page-downs with a repaint: %.2f ms a page\n",
              retrieveMs, rowsShown, kPages, pageMs);

  std::filesystem::remove_all(gDir);
  if (differ) std::printf("the list's texts differ from pandas'\n");
  std::printf("all data fill, pandas time / ours: %.1f (goal >= 3)\n", peer["alldata"] / ours);
  std::printf("statistics fill at 1 Hour, pandas time / ours: %.1f (goal >= 3)\n", peer["stats"] / oursStats);
  return differ == 0 ? 0 : 1;
}
