// The graph view's drawing path on 1,000,000 points (4 sensors x 250,000
// one-minute records, with an hour's outage here and there):
// - retrieving them from an Ombrix2 data file (TGraphModel::Load with RAW
//   commands), building the chart into a 1000 x 600 QCustomPlot and saving
//   it as a PNG, on one axis and on one axis per sensor;
// - the same from the view data cache, loaded from an SQLite station
//   database holding the same values in KV_DATA1;
// - a replot after zooming and panning the time axis of the built chart;
// - toggling the selection of the points in a rubber band that holds about
//   half of them, and toggling them back;
// - a replot after zoom and pan of one sensor of 10,000 and of 10,000,000
//   points: the drawing's cost against the number of points.
// The peer, matplotlib_graph.py, reads the same file bytes with numpy and the
// same rows with the sqlite3 module, draws the same lines with matplotlib
// (Agg) into figures of the same size, saves them as PNGs and redraws after
// set_xlim, in the same run. The ratios (peer time / ours) are printed last.
// `bench_graph file` repeats the data-file drawing alone, for a profiler.
#include <qcustomplot.h>

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchDataFile.h"
#include "BenchRequest.h"
#include "BenchTiming.h"
#include "data/AliasCatalogue.h"
#include "data/DBCache.h"
#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "data/DataSource.h"
#include "data/Schema.h"
#include "data/SqlDateTime.h"
#include "foundation/GroupSetup.h"
#include "store/Dayfile.h"
#include "views/graph/ChartPng.h"
#include "views/graph/GraphChart.h"
#include "views/graph/GraphModel.h"
#include "views/graph/PointSelection.h"

using namespace kvq;
using kvqbench::Clock;
using kvqbench::Seconds;

namespace {

constexpr int kSensors = 4;
constexpr int kRecords = 250000;
constexpr int kRuns = 5;
constexpr int kReplotRounds = 4;  // each a zoom and a pan
constexpr int kWidth = 1000, kHeight = 600;
const char* const kStation = "RIVER";
const char* const kSensorNames[kSensors] = {"STAGE", "FLOW", "RAIN", "TEMP"};

std::string gDir;  // the temporary folder, removed on failure too

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "bench_graph: %s\n", text.c_str());
  if (!gDir.empty()) std::filesystem::remove_all(gDir);
  std::exit(1);
}

// Day count 0 (1899-12-30) in seconds from 1970-01-01: the chart's time unit.
constexpr double kDayZeroSeconds = -25569.0 * 86400.0;
double UnixSeconds(TimeTag t) { return kDayZeroSeconds + TimeTagToDateTime(t) * 86400.0; }

TimeTag Start() { return EncodeTimeTag(2009, 1, 1, 0, 0, 0); }
TimeTag End() { return Start() + (kRecords - 1) * 60; }

// The values, record by record (bit patterns): a daily wave with noise per
// sensor, and a missing hour every 997 hours, a different one per sensor.
std::vector<std::uint32_t> MakeValues() {
  std::vector<std::uint32_t> values(static_cast<std::size_t>(kRecords) * kSensors);
  std::uint32_t seed = 12345;
  for (int r = 0; r < kRecords; ++r)
    for (int s = 0; s < kSensors; ++s) {
      seed = seed * 1664525u + 1013904223u;
      const float v = static_cast<float>(10 * s + 5 * std::sin(r / 229.0 + s) + (seed >> 8) / 16777216.0);
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      values[static_cast<std::size_t>(r) * kSensors + static_cast<std::size_t>(s)] =
          (r / 60) % 997 == s + 1 ? kMissingValueBits : bits;
    }
  return values;
}

std::string MakeDataFile(const std::vector<std::uint32_t>& values) {
  const std::string path =
      kvqbench::WriteMinuteFile(gDir, "RIVER", kStation, {std::begin(kSensorNames), std::end(kSensorNames)}, values);
  if (path.empty()) Fail("cannot make " + gDir + "/RIVER.DAT");
  return path;
}

void Exec(QSqlQuery& q, const QString& sql) {
  if (!q.exec(sql)) Fail(sql.toStdString() + ": " + q.lastError().text().toStdString());
}

// The same values as KV_DATA1 rows (a missing value has no row).
std::string MakeDatabase(const std::vector<std::uint32_t>& values) {
  const std::string path = gDir + "/station.sqlite";
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-make"));
    db.setDatabaseName(QString::fromStdString(path));
    if (!db.open()) Fail("cannot create " + path);
    std::string error;
    if (!CreateSchema(db, &error)) Fail(error);
    QSqlQuery q(db);
    Exec(q, QStringLiteral("PRAGMA synchronous=OFF"));
    Exec(q, QStringLiteral("PRAGMA journal_mode=OFF"));
    Exec(q, QStringLiteral("INSERT INTO KV_SITES (STATION_ID, ENABLED, REPORTING_INTERVAL) VALUES ('RIVER', 'Y', 1)"));
    if (!db.transaction()) Fail("no transaction");
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, "
                                       "ED_VALUE) VALUES (?, ?, ?, 'S', ?, ?)")))
      Fail(insert.lastError().text().toStdString());
    for (int s = 0; s < kSensors; ++s) {
      Exec(q, QStringLiteral("INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED, RIGHT_DIGIT) VALUES "
                             "('RIVER', '%1', 'Y', 2)")
                  .arg(QString::fromLatin1(kSensorNames[s])));
      const QString station = QString::fromLatin1(kStation), sensor = QString::fromLatin1(kSensorNames[s]);
      for (int r = 0; r < kRecords; ++r) {
        const std::uint32_t bits = values[static_cast<std::size_t>(r) * kSensors + static_cast<std::size_t>(s)];
        if (bits == kMissingValueBits) continue;
        float v;
        std::memcpy(&v, &bits, 4);
        insert.bindValue(0, station);
        insert.bindValue(1, sensor);
        insert.bindValue(2, QString::fromLatin1(DateTimeText(TimeTagToDateTime(Start() + r * 60))));
        insert.bindValue(3, static_cast<double>(v));
        insert.bindValue(4, static_cast<double>(v));
        if (!insert.exec()) Fail(insert.lastError().text().toStdString());
      }
    }
    if (!db.commit()) Fail("cannot commit");
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("bench-make"));
  return path;
}

// The single-axis chart of `model` built on a shown plot of the benchmark's
// size, as the graph page builds it.
void ShowChart(QCustomPlot& plot, const TGraphModel& model) {
  plot.resize(kWidth, kHeight);
  plot.show();
  QApplication::processEvents();
  TChartStyle style;
  TRangeOptions ranges;
  ranges.BestView = true;
  BuildChart(plot, model, style, ranges);
}

// Zooms the time axis into the middle half and pans it by an eighth,
// kReplotRounds times, replotting and calling `grab` after each: the mean
// seconds of one replot and grab, the best of kRuns such means. The axis is
// left zoomed; `whole` is its range before.
double ZoomAndPan(QCustomPlot& plot, const std::function<void()>& grab, QCPRange* whole = nullptr) {
  QCPAxis* time = plot.axisRect(0)->axis(QCPAxis::atBottom);
  const QCPRange all = time->range();
  if (whole) *whole = all;
  const double span = all.size();
  const double best = kvqbench::Best(kRuns, [&] {
    for (int r = 0; r < kReplotRounds; ++r) {
      time->setRange(all.lower + span / 4, all.upper - span / 4);
      plot.replot();
      grab();
      time->setRange(all.lower + span / 4 + span / 8, all.upper - span / 4 + span / 8);
      plot.replot();
      grab();
    }
  });
  time->setRange(all);
  return best / (2 * kReplotRounds);
}

// A replot after a zoom into the middle half and a pan, on a chart of one
// sensor of `records` one-minute values that look alike at every count: the mean of a replot and a grab,
// in seconds (best of kRuns). Drawing that reads every visible point grows
// with the points; drawing by pixel column does not.
double ReplotAtPoints(int records) {
  std::vector<std::uint32_t> values(static_cast<std::size_t>(records));
  // the same picture at every count: seven waves over the whole series and
  // a ripple from point to point, so that only the number of points differs
  for (int r = 0; r < records; ++r) {
    const float v = static_cast<float>(5 * std::sin(r * (14 * M_PI / records)) + (r % 7) * 0.1);
    std::memcpy(&values[static_cast<std::size_t>(r)], &v, 4);
  }
  const std::string name = "WIDE" + std::to_string(records);
  const std::string path = kvqbench::WriteMinuteFile(gDir, name, "WIDE", {"LEVEL"}, values);
  if (path.empty()) Fail("cannot make " + gDir + "/" + name + ".DAT");
  const auto request = kvqbench::DataFileRequest(path, Start(), Start() + (records - 1) * 60, "WIDE", {"LEVEL"});
  TGraphModel model;
  {
    TDBViewDataCache none;
    model.Load(*request, DefaultGroupSetup("1"), none, false, false);
  }
  if (model.PointCount() != static_cast<std::size_t>(records))
    Fail("the chart of " + std::to_string(records) + " records holds " + std::to_string(model.PointCount()));
  QCustomPlot plot;
  ShowChart(plot, model);
  QPixmap shot;
  const double replot = ZoomAndPan(plot, [&] { shot = plot.grab(); });
  plot.hide();
  std::filesystem::remove(path);
  return replot;
}

std::unique_ptr<TDataFileStationSensor> FileRequest(const std::string& path) {
  auto r = kvqbench::DataFileRequest(path, Start(), End(), kStation, {std::begin(kSensorNames), std::end(kSensorNames)});
  if (!r) Fail("cannot open " + path);
  return r;
}

std::unique_ptr<TDataFileStationSensor> DatabaseRequest() {
  auto r = std::make_unique<TDataFileStationSensor>();
  r->Start = Start();
  r->End = End();
  r->SourceType = kSourceDatabase;
  auto* group = r->AddItem(std::make_unique<TDataFileStationSensorItem>());
  for (const char* sensor : kSensorNames) {
    group->Stations.emplace_back(kStation);
    group->Sensors.emplace_back(sensor);
    group->Labels.emplace_back();
    ++r->Count;
  }
  return r;
}

std::size_t Points(const TGraphModel& model) {
  std::size_t n = 0;
  for (const auto& s : model.Series()) n += s.Times.size();
  return n;
}

// One retrieval and drawing, split into its steps (seconds).
struct Draw {
  double cache = 0, load = 0, build = 0, png = 0;
  double Total() const { return cache + load + build + png; }
};

// Loads `request` (the view data cache first for a database), builds the
// chart into a new 1000 x 600 plot and saves it as a PNG; the best of kRuns.
Draw RetrieveAndDraw(const TDataFileStationSensor& request, bool multiAxes, const std::string& png,
                     std::size_t& points) {
  const TDataStoreGroupSetup settings = DefaultGroupSetup("1");
  Draw best;
  best.png = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    Draw d;
    TDBViewDataCache cache;
    auto a = Clock::now();
    if (IsDatabaseSource(request.SourceType)) {
      try {
        cache.LoadSensorData(request);
      } catch (const std::exception& e) {
        Fail(e.what());
      }
      const auto b = Clock::now();
      d.cache = Seconds(a, b);
      a = b;
    }
    TGraphModel model;
    model.Load(request, settings, cache, false, multiAxes);
    auto b = Clock::now();
    d.load = Seconds(a, b);
    a = b;
    QCustomPlot plot;
    plot.resize(kWidth, kHeight);
    TChartStyle style;
    style.MultiAxes = multiAxes;
    TRangeOptions ranges;
    ranges.BestView = true;  // the view's setting when none is stored
    BuildChart(plot, model, style, ranges);
    b = Clock::now();
    d.build = Seconds(a, b);
    a = b;
    if (!SaveChartPng(plot, png, kWidth, kHeight)) Fail("cannot write " + png);
    d.png = Seconds(a, Clock::now());
    if (d.Total() < best.Total()) best = d;
    points = Points(model);
  }
  return best;
}

// The peer's figures of one run: single, multi, database, redraw (seconds), points.
std::map<std::string, double> RunPeer(const std::string& dataFile, const std::string& database) {
  const std::string script = std::string(KVQ_BENCH_DIR) + "/matplotlib_graph.py";
  const std::string out = gDir + "/peer.out";
  std::string names;
  for (const char* sensor : kSensorNames) names += (names.empty() ? "" : ",") + std::string(sensor);
  std::ostringstream command;
  command << "/usr/bin/python3 '" << script << "' '" << dataFile << "' " << kHeaderSize + kSensorEntrySize * kSensors
          << ' ' << kSensors << ' ' << static_cast<long long>(UnixSeconds(Start())) << " 60 '" << database << "' "
          << kStation << ' ' << names << " '" << DateTimeText(TimeTagToDateTime(Start())) << "' '"
          << DateTimeText(TimeTagToDateTime(End())) << "' '" << gDir << "' > '" << out << "'";
  if (std::system(command.str().c_str()) != 0)
    Fail("matplotlib_graph.py did not run (are python3-numpy and python3-matplotlib installed?)");
  std::map<std::string, double> figures;
  std::ifstream in(out);
  std::string name;
  double value = 0;
  while (in >> name >> value) figures[name] = value;
  for (const char* key : {"single", "multi", "database", "redraw", "points"})
    if (!figures.count(key)) Fail(std::string("matplotlib_graph.py printed no ") + key);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  // the chart is a widget: an application on the offscreen platform
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // "file": the data-file drawing alone, again and again (for profiling)
  const bool fileOnly = argc > 1 && std::string(argv[1]) == "file";
  QTemporaryDir dir;
  if (!dir.isValid()) Fail("no temporary folder");
  gDir = dir.path().toStdString();

  if (argc > 1 && std::string(argv[1]) == "points") {  // the replot against the number of points alone
    const double small = ReplotAtPoints(10000), large = ReplotAtPoints(10000000);
    std::printf("replot: %.2f ms at 10,000 points, %.2f ms at 10,000,000: %.1f\n", small * 1e3, large * 1e3,
                large / small);
    return 0;
  }
  auto a = Clock::now();
  const std::vector<std::uint32_t> values = MakeValues();
  const std::string dataFile = MakeDataFile(values);
  if (fileOnly) {
    const auto request = FileRequest(dataFile);
    std::size_t points = 0;
    for (int i = 0; i < 10; ++i) {
      const Draw d = RetrieveAndDraw(*request, false, gDir + "/single.png", points);
      std::printf("model %.1f  chart %.1f  png %.1f ms\n", d.load * 1e3, d.build * 1e3, d.png * 1e3);
    }
    std::filesystem::remove_all(gDir);
    return 0;
  }
  const std::string database = MakeDatabase(values);
  std::size_t stored = 0;
  for (std::uint32_t v : values) stored += v != kMissingValueBits;
  std::printf("data: %zu values of %d sensors x %d one-minute records (%.1f MB file), made in %.1f s\n", stored,
              kSensors, kRecords, std::filesystem::file_size(dataFile) / 1e6, Seconds(a, Clock::now()));

  SetAliasesFilePath(gDir + "/aliases.ini");
  TAliasInfo alias;
  alias.Name = "BENCH_GRAPH";
  alias.Driver = "QSQLITE";
  alias.Database = database;
  std::string error;
  if (!SaveAlias(alias, &error)) Fail(error);
  DBConnection().Alias = "BENCH_GRAPH";
  if (!DBConnection().Connect()) Fail("cannot connect to " + database);

  // retrieve and draw
  const auto fileRequest = FileRequest(dataFile);
  const auto dbRequest = DatabaseRequest();
  std::size_t filePoints = 0, multiPoints = 0, dbPoints = 0;
  // Untimed drawings first: fonts, caches and the allocator's thresholds
  // (glibc hands big blocks back to the system until it has seen a few of
  // their size) settle as they do in a program that retrieves again and
  // again. The peer draws once untimed too.
  RetrieveAndDraw(*fileRequest, false, gDir + "/warm.png", filePoints);
  RetrieveAndDraw(*fileRequest, true, gDir + "/warm.png", filePoints);
  const Draw single = RetrieveAndDraw(*fileRequest, false, gDir + "/single.png", filePoints);
  const Draw multi = RetrieveAndDraw(*fileRequest, true, gDir + "/multi.png", multiPoints);
  const Draw db = RetrieveAndDraw(*dbRequest, false, gDir + "/database.png", dbPoints);
  if (filePoints != stored || multiPoints != stored || dbPoints != stored)
    Fail("points drawn: " + std::to_string(filePoints) + " / " + std::to_string(multiPoints) + " / " +
         std::to_string(dbPoints) + " instead of " + std::to_string(stored));
  std::printf("retrieve+draw %zu points, best of %d:\n", stored, kRuns);
  const auto show = [](const char* what, const Draw& d) {
    std::printf("  %-28s %7.1f ms  (cache %.1f  model %.1f  chart %.1f  png %.1f)\n", what, d.Total() * 1e3,
                d.cache * 1e3, d.load * 1e3, d.build * 1e3, d.png * 1e3);
  };
  show("data file, one axis", single);
  show("data file, multi axes", multi);
  show("view data cache, one axis", db);

  // replot after zooming into the middle half and panning, on the built
  // single-axis chart of a shown plot. replot() paints the layers into the
  // plot's buffers and grab() copies them out, as a paint event does on the
  // screen (the peer's canvas.draw() paints into its buffer); toPixmap()
  // paints everything once more, which the screen never does.
  TGraphModel model;
  {
    TDBViewDataCache none;
    model.Load(*fileRequest, DefaultGroupSetup("1"), none, false, false);
  }
  QCustomPlot plot;
  ShowChart(plot, model);
  QCPAxis* time = plot.axisRect(0)->axis(QCPAxis::atBottom);
  QCPRange whole;
  QPixmap shot;
  if (argc > 1 && std::string(argv[1]) == "replot") {  // for a profiler
    for (int i = 0; i < 20; ++i) ZoomAndPan(plot, [&] { shot = plot.grab(); });
    return 0;
  }
  const double replotGrab = ZoomAndPan(plot, [&] { shot = plot.grab(); }, &whole);
  const double span = whole.size();
  if (shot.width() != kWidth || shot.height() != kHeight)
    Fail("the plot grabs " + std::to_string(shot.width()) + " x " + std::to_string(shot.height()));
  const double replotPixmap = ZoomAndPan(plot, [&] { shot = plot.toPixmap(kWidth, kHeight); });
  std::printf("replot after zoom/pan (mean of %d, best of %d): replot+grab %.1f ms, replot+toPixmap %.1f ms\n",
              2 * kReplotRounds, kRuns, replotGrab * 1e3, replotPixmap * 1e3);

  // the rubber band over the middle half of the time axis and every value
  time->setRange(whole);
  plot.replot();
  const std::vector<TScreenMap> maps = ScreenMaps(plot, model);
  const QRect r = plot.axisRect(0)->rect();
  const TScreenRect band{time->coordToPixel(whole.lower + span / 4), r.top() - 1.0,
                         time->coordToPixel(whole.upper - span / 4), r.bottom() + 2.0};
  double select = 1e30, deselect = 1e30;
  std::size_t selected = 0;
  for (int run = 0; run < kRuns; ++run) {
    TPointSelection selection;
    auto b = Clock::now();
    selection.Toggle(model, maps, band);
    select = std::min(select, Seconds(b, Clock::now()));
    selected = selection.Count();
    b = Clock::now();
    selection.Toggle(model, maps, band);
    deselect = std::min(deselect, Seconds(b, Clock::now()));
    if (!selection.Empty()) Fail("the second toggle left " + std::to_string(selection.Count()) + " points selected");
  }
  std::printf("toggle selection: %zu of %zu points selected in %.1f ms, deselected in %.1f ms\n", selected, stored,
              select * 1e3, deselect * 1e3);
  plot.hide();

  // the replot's cost against the number of points
  const double replotSmall = ReplotAtPoints(10000);
  const double replotLarge = ReplotAtPoints(10000000);
  std::printf("replot after zoom/pan of one sensor: %.1f ms at 10,000 points, %.1f ms at 10,000,000\n",
              replotSmall * 1e3, replotLarge * 1e3);

  // the peer, on the same file and database
  std::map<std::string, double> peer;
  for (int run = 0; run < kRuns; ++run) {
    const auto figures = RunPeer(dataFile, database);
    for (const auto& [name, value] : figures)
      peer[name] = run == 0 ? value : std::min(peer[name], value);
  }
  if (static_cast<std::size_t>(peer["points"]) != stored)
    Fail("matplotlib_graph.py read " + std::to_string(peer["points"]) + " rows instead of " + std::to_string(stored));
  std::printf("numpy+matplotlib, best of %d: data file %.1f ms, stacked axes %.1f ms, sqlite3 %.1f ms, "
              "redraw %.1f ms\n",
              kRuns, peer["single"] * 1e3, peer["multi"] * 1e3, peer["database"] * 1e3, peer["redraw"] * 1e3);

  DBConnection().Disconnect();
  std::filesystem::remove_all(gDir);
  std::printf("retrieve+draw from data file, multi axes vs matplotlib stacked axes: %.1f (reported)\n",
              peer["multi"] / multi.Total());
  std::printf("replot+toPixmap after pan/zoom vs matplotlib set_xlim redraw: %.1f (reported)\n",
              peer["redraw"] / replotPixmap);
  std::printf("retrieve+draw from data file vs numpy+matplotlib: %.1f (goal >= 10)\n", peer["single"] / single.Total());
  std::printf("retrieve+draw from view data cache vs sqlite3+numpy+matplotlib: %.1f (goal >= 5)\n",
              peer["database"] / db.Total());
  std::printf("replot after pan/zoom vs matplotlib set_xlim redraw: %.1f (goal >= 20)\n", peer["redraw"] / replotGrab);
  std::printf("ToggleSelection over 1,000,000 points: %.0f ms (reported)\n", std::max(select, deselect) * 1e3);
  std::printf("replot after zoom at 10,000,000 points vs at 10,000: %.1f (goal <= 2)\n", replotLarge / replotSmall);
  return 0;
}
