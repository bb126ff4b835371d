#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>

#include "GraphFixtures.h"
#include "data/DBCache.h"
#include "data/DataDef.h"
#include "data/DataSource.h"
#include "foundation/GroupSetup.h"
#include "foundation/Messages.h"
#include "store/Dayfile.h"
#include "views/graph/DecimatedGraph.h"
#include "views/graph/GraphChart.h"
#include "views/graph/GraphModel.h"

using namespace kvq;
using namespace kvq::testing;

namespace {

TEST(GraphModel, DataFileSeriesKeepEveryValueAtItsRecordTime) {
  QTemporaryDir dir;
  // A: r; B: missing every third record, infinite at record 4
  const std::string path = MakeFile(dir, "RIVER", {"RIVER.A", "RIVER.B"}, 60, [](int r, int s) {
    if (s == 0) return Bits(static_cast<float>(r));
    if (r % 3 == 0) return kMissingValueBits;
    if (r == 4) return Bits(std::numeric_limits<float>::infinity());
    return Bits(100.0f + r);
  });
  // an off-grid start (00:10:30) begins at the record of 00:10
  auto request = FileRequest(At(0, 10) + 30, At(0, 20), {{path, {"RIVER.A", "RIVER.B", "RIVER.NONE"}}});
  TGraphModel model;
  TDBViewDataCache cache;
  model.Load(*request, DefaultGroupSetup("1"), cache, false, false);
  ASSERT_EQ(model.Series().size(), 3u);
  EXPECT_EQ(model.SensorCount(), 3);
  const TGraphSeries& a = model.Series()[0];
  EXPECT_EQ(a.Title, "RIVER.A");
  EXPECT_EQ(a.Role, TSeriesRole::Sensor);
  ASSERT_EQ(a.Times.size(), 11u);  // 00:10 .. 00:20
  for (std::size_t i = 0; i < a.Times.size(); ++i) {
    EXPECT_EQ(DateTimeToTimeTag(a.Times[i]), At(0, 10) + static_cast<TimeTag>(i) * 60);
    EXPECT_EQ(a.Values[i], 10.0 + static_cast<double>(i));
  }
  const TGraphSeries& b = model.Series()[1];
  std::vector<TimeTag> bTimes;
  for (DateTimeValue t : b.Times) bTimes.push_back(DateTimeToTimeTag(t));
  std::vector<TimeTag> expected;
  for (int r = 10; r <= 20; ++r)
    if (r % 3 != 0) expected.push_back(At(0, r));
  EXPECT_EQ(bTimes, expected);
  EXPECT_TRUE(model.Series()[2].Times.empty());  // no such column
  EXPECT_EQ((std::vector<int>{a.Marker, b.Marker, model.Series()[2].Marker}), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ((std::vector<int>{a.Band, b.Band, model.Series()[2].Band}), (std::vector<int>{0, 1, 2}));
}

// Following: another program appends records (one without a value for B);
// the model adds them to the lines and the chart gains them without being
// built again; a time axis that showed the end moves with the data, one
// zoomed elsewhere stays.
TEST(GraphModel, FollowAddsWhatIsAppended) {
  QTemporaryDir dir;
  const std::string path = MakeFile(dir, "LIVE", {"LIVE.A", "LIVE.B"}, 30, [](int r, int s) {
    return Bits(static_cast<float>(r + 100 * s));
  });
  auto request = FileRequest(At(0, 0), At(0, 29), {{path, {"LIVE.A", "LIVE.B"}}});
  TGraphModel model;
  TDBViewDataCache cache;
  model.Load(*request, DefaultGroupSetup("1"), cache, false, false);
  ASSERT_EQ(model.Series()[0].Times.size(), 30u);
  EXPECT_EQ(model.PollMilliseconds(), 60000);
  EXPECT_FALSE(model.Follow(DefaultGroupSetup("1")));  // nothing written
  QCustomPlot plot;
  plot.resize(800, 500);
  BuildChart(plot, model, TChartStyle{}, TRangeOptions{});
  QCPGraph* a = plot.graph(0);
  const QCPRange shown = a->keyAxis()->range();
  const std::size_t pointsA = model.Series()[0].Times.size(), pointsB = model.Series()[1].Times.size();
  {
    TDataFile file(path, dir.path().toStdString() + "/LIVE");
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.AppendRecords({Bits(30.0f), kMissingValueBits, Bits(31.0f), Bits(131.0f)}));
  }
  const DateTimeValue end = TimeTagToDateTime(model.End);
  ASSERT_TRUE(model.Follow(DefaultGroupSetup("1")));
  EXPECT_EQ(model.End, At(0, 31));
  ASSERT_EQ(model.Series()[0].Times.size(), pointsA + 2);
  EXPECT_EQ(model.Series()[0].Values.back(), 31.0);
  EXPECT_EQ(DateTimeToTimeTag(model.Series()[0].Times.back()), At(0, 31));
  ASSERT_EQ(model.Series()[1].Times.size(), pointsB + 1);  // 00:30 had no value
  EXPECT_EQ(model.Series()[1].Gaps.back(), pointsB);
  double lo = 0, hi = 0;
  ASSERT_TRUE(model.DataRange(1, 1, lo, hi));
  EXPECT_EQ(hi, 131.0);  // the range knows the new points
  const int before = a->dataCount();
  AppendChartPoints(plot, model, {pointsA, pointsB}, end);
  EXPECT_EQ(a->dataCount(), before + 2);
  EXPECT_EQ(plot.graph(1)->dataCount(), static_cast<int>(pointsB) + 2);  // the point and the break before it
  EXPECT_DOUBLE_EQ(a->keyAxis()->range().upper - shown.upper, 120.0);  // it showed the end: two minutes on
  // zoomed into the middle: the axis stays
  a->keyAxis()->setRange(shown.lower, shown.lower + 600);
  const QCPRange zoomed = a->keyAxis()->range();
  {
    TDataFile file(path, dir.path().toStdString() + "/LIVE");
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.AppendRecords({Bits(32.0f), Bits(132.0f)}));
  }
  const std::size_t nowA = model.Series()[0].Times.size(), nowB = model.Series()[1].Times.size();
  const DateTimeValue end2 = TimeTagToDateTime(model.End);
  ASSERT_TRUE(model.Follow(DefaultGroupSetup("1")));
  AppendChartPoints(plot, model, {nowA, nowB}, end2);
  EXPECT_EQ(a->keyAxis()->range(), zoomed);
  EXPECT_EQ(a->dataCount(), before + 3);
}

// Following a database: the points the view data cache gained after each
// series' last one are added (the cache read them, maybe for another view).
TEST(GraphModel, FollowCacheAddsThePointsTheCacheGained) {
  TDBViewDataCache cache;
  const double t0 = TimeTagToDateTime(At(10, 0));
  TDBViewDataCacheItem& stage = cache.ItemFor("S", "STAGE");
  for (int i = 0; i <= 4; ++i) stage.Append(t0 + i / 96.0, 10.0 + i);
  cache.ItemFor("S", "FLOW");
  auto request = DatabaseRequest("S", {"STAGE", "FLOW"});
  TGraphModel model;
  model.Load(*request, DefaultGroupSetup("1"), cache, false, false);
  ASSERT_EQ(model.Series()[0].Times.size(), 5u);
  EXPECT_FALSE(model.FollowCache(cache));
  stage.Append(t0 + 5 / 96.0, 15.0);
  cache.ItemFor("S", "FLOW").Append(t0 + 5 / 96.0, 99.0);
  ASSERT_TRUE(model.FollowCache(cache));
  EXPECT_EQ(model.Series()[0].Values.back(), 15.0);
  EXPECT_EQ(model.Series()[0].Times.size(), 6u);
  ASSERT_EQ(model.Series()[1].Times.size(), 1u);
  EXPECT_GE(model.End, DateTimeToTimeTag(t0 + 5 / 96.0));  // the request reaches further
  EXPECT_FALSE(model.FollowCache(cache));
}

// A file larger than one reply: the read goes on from each continuation;
// a group whose file is gone says so and the next group still loads.
TEST(GraphModel, ContinuationsAndAFailedGroup) {
  QTemporaryDir dir;
  const std::string big = MakeFile(dir, "BIG", {"BIG.X"}, 1440, [](int r, int) { return Bits(static_cast<float>(r)); });
  const std::string gone = MakeFile(dir, "GONE", {"GONE.Y"}, 10, [](int, int) { return Bits(1.0f); });
  auto request = FileRequest(At(0, 0), At(23, 59), {{gone, {"GONE.Y"}}, {big, {"BIG.X"}}});
  std::filesystem::remove(gone);
  TRecordingSink sink;
  TGraphModel model;
  TDBViewDataCache cache;
  model.Load(*request, DefaultGroupSetup("1"), cache, false, true);
  // the store's own word on the file, then the graph's
  ASSERT_FALSE(sink.Texts(MessageKind::Error).empty());
  EXPECT_EQ(sink.Texts(MessageKind::Error).back(), "Error 606: Unable to read data from file GONE.DAT");
  ASSERT_EQ(model.Series().size(), 2u);
  EXPECT_TRUE(model.Series()[0].Times.empty());
  const TGraphSeries& x = model.Series()[1];
  ASSERT_EQ(x.Times.size(), 1440u);
  EXPECT_EQ(DateTimeToTimeTag(x.Times.back()), At(23, 59));
  EXPECT_EQ(x.Values[1000], 1000.0);
}

// Database series copy the view data cache's points at their exact times,
// with reference lines where they belong.
TEST(GraphModel, DatabaseSeriesAndReferenceLines) {
  TDBViewDataCache cache;
  const double t0 = TimeTagToDateTime(At(10, 0));
  for (const char* sensor : {"STAGE", "FLOW"}) {
    TDBViewDataCacheItem& e = cache.ItemFor("ST.1", sensor);
    e.Append(t0 + 0.0001, 1.5);  // 8.64 s past 10:00
    e.Append(t0 + 1.0 / 96, 1.6);
    e.Reference1 = 2.0;
    e.Reference2 = std::string(sensor) == "FLOW" ? 3.0 : 0.0;
  }
  auto request = DatabaseRequest("ST.1", {"STAGE", "FLOW"});
  TDataFileStationSensorItem* group = request->Items(0);
  struct Case {
    bool references, multiAxes, postProcessed;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {false, true, false, {"ST.1.STAGE", "ST.1.FLOW"}},
      {true, true, false, {"ST.1.STAGE", "ST.1.STAGE.Ref1", "ST.1.FLOW", "ST.1.FLOW.Ref1", "ST.1.FLOW.Ref2"}},
      {true, false, false, {"ST.1.STAGE", "ST.1.STAGE.Ref1", "ST.1.FLOW"}},  // a single axis: the first sensor's
      {true, true, true, {"ST.1.STAGE.DAILY", "ST.1.FLOW.DAILY"}},           // none for post-processed data
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.titles.size());
    request->PostProcessed = c.postProcessed;
    group->Labels = {c.postProcessed ? "DAILY" : "", c.postProcessed ? "DAILY" : ""};
    if (c.postProcessed)
      for (const char* sensor : {"STAGE", "FLOW"}) cache.ItemFor("ST.1", sensor, "DAILY").Append(t0, 7.0);
    TGraphModel model;
    model.Load(*request, DefaultGroupSetup("1"), cache, c.references, c.multiAxes);
    std::vector<std::string> titles;
    for (const auto& s : model.Series()) titles.push_back(s.Title);
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(model.SensorCount(), 2);
    const TGraphSeries& first = model.Series()[0];
    EXPECT_EQ(first.Station, "ST.1");  // the dot of the station stays with the station
    EXPECT_EQ(first.Sensor, "STAGE");
    if (!c.postProcessed) {
      ASSERT_EQ(first.Times.size(), 2u);
      EXPECT_EQ(first.Times[0], t0 + 0.0001);  // exactly the cache's time
    }
    for (const auto& s : model.Series())
      if (s.Role != TSeriesRole::Sensor) {
        EXPECT_EQ(s.Times, (std::vector<DateTimeValue>{TimeTagToDateTime(At(0, 0)), TimeTagToDateTime(At(23, 0))}));
        EXPECT_EQ(s.Values[0], s.Role == TSeriesRole::Reference1 ? 2.0 : 3.0);
      }
    for (std::size_t i = 0; i < model.Series().size(); ++i)
      EXPECT_EQ(model.Series()[i].Marker, static_cast<int>(i % kMarkerStyles));
  }
}

}  // namespace

namespace {

// The ranges of the axes under each combination of the range options.
TEST(GraphModel, RangesFollowTheOptions) {
  TDBViewDataCache cache;
  const double t0 = TimeTagToDateTime(At(10, 0));
  TDBViewDataCacheItem& stage = cache.ItemFor("S", "STAGE");
  for (int i = 0; i <= 10; ++i) stage.Append(t0 + i / 96.0, 10.0 + i);  // 10 .. 20
  stage.Reference1 = 30.0;
  TDBViewDataCacheItem& flat = cache.ItemFor("S", "FLAT");
  flat.Append(t0, 4.0);
  flat.Append(t0 + 1 / 96.0, 4.0);
  auto request = DatabaseRequest("S", {"STAGE", "FLAT"});
  TGraphModel model;
  model.Load(*request, DefaultGroupSetup("1"), cache, false, true);
  ASSERT_EQ(model.Series().size(), 2u);

  TRangeOptions perSeries;
  perSeries.YMin[0] = 5;
  perSeries.YMax[0] = 50;
  struct Case {
    const char* what;
    bool best, autoRange, indi;
    TAxisRange stage, flat;
  };
  const Case cases[] = {
      {"best view of the data", true, true, false, {false, 9, 21}, {false, 3.5, 4.5}},
      {"automatic", false, true, false, {true, 10, 20}, {true, 3.5, 4.5}},
      {"fixed", false, false, false, {false, 0, 100}, {false, 0, 100}},
      {"fixed, best view", true, false, false, {false, -10, 110}, {false, -10, 110}},
      {"per series", false, false, true, {false, 5, 50}, {false, -0.5, 0.5}},
      {"per series, best view", true, false, true, {false, 5, 50}, {false, -0.5, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRangeOptions o = perSeries;
    o.BestView = c.best;
    o.AutoRange = c.autoRange;
    o.IndiRange = c.indi;
    const auto ranges = model.SeriesRanges(o);
    EXPECT_EQ(ranges[0], c.stage);
    EXPECT_EQ(ranges[1], c.flat);
  }
  // the left axis: all series; kept as it is with per-series ranges
  TRangeOptions o;
  o.BestView = true;
  const TAxisRange left = model.LeftAxisRange(o, {});  // 4 .. 20, a tenth more each side
  EXPECT_FALSE(left.Automatic);
  EXPECT_DOUBLE_EQ(left.Min, 2.4);
  EXPECT_DOUBLE_EQ(left.Max, 21.6);
  o.AutoRange = false;
  o.IndiRange = true;
  EXPECT_EQ(model.LeftAxisRange(o, {true, 1, 2}), (TAxisRange{false, 1, 2}));

  // a reference line shares its sensor's axis: one range for both lines
  TGraphModel withReference;
  withReference.Load(*request, DefaultGroupSetup("1"), cache, true, true);
  ASSERT_EQ(withReference.Series()[1].Role, TSeriesRole::Reference1);
  TRangeOptions automatic;
  const auto ranges = withReference.SeriesRanges(automatic);
  EXPECT_EQ(ranges[0], (TAxisRange{true, 10, 30}));
  EXPECT_EQ(ranges[1], ranges[0]);
}

}  // namespace

namespace {

// The chart of a model: one graph per series with all its points, one axis
// band per sensor in multi-axis mode (reference lines beside their sensor),
// the ranges of the model on the axes, the legend listing every line.
TEST(GraphChart, BuildsBandsGraphsAndRanges) {
  TDBViewDataCache cache;
  const double t0 = TimeTagToDateTime(At(10, 0));
  for (const char* sensor : {"STAGE", "FLOW"}) {
    TDBViewDataCacheItem& e = cache.ItemFor("S", sensor);
    for (int i = 0; i <= 10; ++i) e.Append(t0 + i / 96.0, (std::string(sensor) == "STAGE" ? 10.0 : 100.0) + i);
  }
  cache.ItemFor("S", "STAGE").Reference1 = 25.0;
  auto request = DatabaseRequest("S", {"STAGE", "FLOW"});
  TRangeOptions ranges;
  ranges.BestView = true;
  for (bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "multi axes" : "single axis");
    TGraphModel model;
    model.Load(*request, DefaultGroupSetup("1"), cache, true, multi);
    QCustomPlot plot;
    plot.resize(800, 500);
    TChartStyle style;
    style.MultiAxes = multi;
    style.ShowPointer = true;
    BuildChart(plot, model, style, ranges);
    plot.replot();
    const int lines = 3;  // STAGE, its Ref1 (also the first sensor's on a single axis), FLOW
    ASSERT_EQ(plot.graphCount(), lines);
    EXPECT_EQ(plot.legend->itemCount(), lines);
    EXPECT_EQ(plot.axisRectCount(), multi ? 3 : 1);  // two bands and the time labels' row
    for (int g = 0; g < plot.graphCount(); ++g) {
      EXPECT_EQ(plot.graph(g)->name().toStdString(), model.Series()[static_cast<std::size_t>(g)].Title);
      EXPECT_EQ(plot.graph(g)->data()->size(), static_cast<int>(model.Series()[static_cast<std::size_t>(g)].Times.size()));
    }
    if (multi) {
      EXPECT_EQ(plot.graph(1)->valueAxis(), plot.graph(0)->valueAxis());  // the reference beside its sensor
      EXPECT_NE(plot.graph(2)->valueAxis(), plot.graph(0)->valueAxis());
      const auto r = model.SeriesRanges(ranges);
      EXPECT_DOUBLE_EQ(plot.graph(2)->valueAxis()->range().lower, r[2].Min);
      EXPECT_DOUBLE_EQ(plot.graph(2)->valueAxis()->range().upper, r[2].Max);
    } else {
      const TAxisRange left = model.LeftAxisRange(ranges, {});
      EXPECT_DOUBLE_EQ(plot.graph(0)->valueAxis()->range().lower, left.Min);
      EXPECT_DOUBLE_EQ(plot.graph(0)->valueAxis()->range().upper, left.Max);
    }
    QImage image = plot.toPixmap(800, 500).toImage();
    EXPECT_EQ(image.width(), 800);
  }
}

// A line drawn by pixel column paints the picture every point paints: noisy
// values with breaks, whole and zoomed, at a few and at many points per
// column; about four points a column (and the breaks) are drawn.
TEST(GraphChart, ALineByPixelColumnPaintsWhatEveryPointPaints) {
  struct Case {
    int points;
    double zoomFrom, zoomTo;  // share of the keys shown
  } cases[] = {{300, 0, 1}, {200000, 0, 1}, {200000, 0.3, 0.31}, {200000, 0.25, 0.75}, {1000000, 0.1, 0.9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.points) + " points");
    QVector<QCPGraphData> data;
    std::uint32_t seed = 7;
    for (int i = 0; i < c.points; ++i) {
      seed = seed * 1664525u + 1013904223u;
      double v = std::sin(i / 5000.0) * 10 + static_cast<double>(seed >> 8) / 16777216.0 * 3;
      if (i % 50021 == 17) v = std::numeric_limits<double>::quiet_NaN();  // a missing record
      data.append(QCPGraphData(i * 60.0, v));
    }
    QImage pictures[2];
    std::size_t drawn = 0;
    for (int k = 0; k < 2; ++k) {
      QCustomPlot plot;
      plot.resize(640, 320);
      QCPGraph* graph = nullptr;
      if (k == 0) {
        graph = new QCPGraph(plot.xAxis, plot.yAxis);
      } else {
        auto* decimated = new TDecimatedGraph(plot.xAxis, plot.yAxis);
        decimated->SetDecimateFrom(0);  // by column at every size
        graph = decimated;
      }
      graph->setAdaptiveSampling(false);
      graph->setAntialiased(false);
      graph->data()->set(data, true);
      plot.xAxis->setRange(c.zoomFrom * c.points * 60, c.zoomTo * c.points * 60);
      plot.yAxis->setRange(-12, 15);
      plot.replot();
      pictures[k] = plot.toPixmap(640, 320).toImage();
      if (k == 1) {
        QVector<QCPGraphData> line;
        static_cast<TDecimatedGraph*>(graph)->LinePoints(0, static_cast<int>(data.size()), line);
        drawn = static_cast<std::size_t>(line.size());
      }
    }
    int differ = 0;
    for (int y = 0; y < pictures[0].height(); ++y)
      for (int x = 0; x < pictures[0].width(); ++x) differ += pictures[0].pixel(x, y) != pictures[1].pixel(x, y);
    // the same picture: a few single pixels where a line crosses from one
    // column into the next may fall to the neighbour (of 204,800)
    EXPECT_LE(differ, 60);
    if (c.points > 100000 && c.zoomTo - c.zoomFrom > 0.5) {
      EXPECT_LT(drawn, 5u * 640);
    }
  }
}

}  // namespace

// The visible part of a zoomed chart: each series' points from the first
// time to the last, both included, with the breaks of its line and the
// original values that fall there, counted from the part's first point.
TEST(GraphModel, APartKeepsThePointsOfItsRange) {
  TGraphModel model;
  model.Start = 0;
  model.End = 1000;
  TGraphSeries s;
  s.Title = "ST.1.STAGE";
  for (int i = 0; i < 10; ++i) {
    s.Times.push_back(TimeTagToDateTime(100 * i));
    s.Values.push_back(i);
  }
  s.Gaps = {2, 5, 8};
  s.OriginalTimes = {TimeTagToDateTime(100), TimeTagToDateTime(400), TimeTagToDateTime(900)};
  s.OriginalValues = {-1, -4, -9};
  model.MutableSeries().push_back(s);
  const struct {
    int from, to;
    std::vector<double> values;
    std::vector<std::size_t> gaps;
    std::vector<double> originals;
  } cases[] = {
      {300, 600, {3, 4, 5, 6}, {2}, {-4}},
      {250, 350, {3}, {}, {}},
      {0, 900, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {2, 5, 8}, {-1, -4, -9}},
      {910, 990, {}, {}, {}},
  };
  for (const auto& c : cases) {
    const TGraphModel part = model.Part(TimeTagToDateTime(c.from), TimeTagToDateTime(c.to));
    const TGraphSeries& p = part.Series().at(0);
    EXPECT_EQ(p.Values, c.values) << c.from;
    EXPECT_EQ(p.Times.size(), p.Values.size());
    EXPECT_EQ(p.Gaps, c.gaps) << c.from;
    EXPECT_EQ(p.OriginalValues, c.originals) << c.from;
    EXPECT_EQ(part.PointCount(), c.values.size());
  }
  // a zoom on the values too: only the points inside both ranges
  const std::vector<std::pair<double, double>> values{{2.5, 6.5}};
  const TGraphModel part = model.Part(TimeTagToDateTime(100), TimeTagToDateTime(800), &values);
  EXPECT_EQ(part.Series()[0].Values, (std::vector<double>{3, 4, 5, 6}));
  EXPECT_EQ(part.Series()[0].Gaps, (std::vector<std::size_t>{2}));
  EXPECT_EQ(part.Series()[0].OriginalValues, (std::vector<double>{}));  // -4 lies below
  EXPECT_EQ(model.PointCount(), 10u);  // the whole stays as it was
}
