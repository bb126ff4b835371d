#include "views/graph/GraphChart.h"

#include <qcustomplot.h>

#include <QPainterPath>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

#include "app/ChartPalette.h"
#include "views/graph/DecimatedGraph.h"
#include "views/graph/GraphModel.h"
#include "views/graph/PointSelection.h"

namespace kvq {

namespace {

// The value axes: steps chosen in floating point for any finite range (a
// spike of 1e18 or data near the float limits keep their labels), never
// finer than 0.01; labels with two decimals, and in exponent form once a
// number is too long to read that way.
class TValueTicker : public QCPAxisTicker {
 protected:
  double getTickStep(const QCPRange& range) override {
    const double size = range.size();
    if (!std::isfinite(size) || size <= 0) return 1.0;
    return std::max(QCPAxisTicker::getTickStep(range), 0.01);
  }
  QString getTickLabel(double tick, const QLocale& locale, QChar, int) override {
    if (std::abs(tick) < 0.005) tick = 0.0;  // no "-0.00" from rounding
    if (std::abs(tick) >= 1e9) return locale.toString(tick, 'g', 4);
    return locale.toString(tick, 'f', 2);
  }
};

// The time axes: the time of day over the date, the date only under the
// first tick and where the day changes; dates alone for steps of a day and
// more. The keys are zone-less wall-clock seconds.
class TTimeTicker : public QCPAxisTickerDateTime {
 protected:
  QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale&, QChar, int) override {
    QVector<QString> labels;
    labels.reserve(ticks.size());
    const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 0.0;
    QDate previous;
    for (double tick : ticks) {
      const QDateTime when =
          QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(tick * 1000.0)), QTimeZone::utc());
      QString text;
      if (step < 86400.0) text = when.time().toString(step < 60.0 ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm"));
      if (when.date() != previous || step >= 86400.0)
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + when.date().toString(QStringLiteral("MM/dd/yyyy"));
      previous = when.date();
      labels.append(text);
    }
    return labels;
  }
};

// Day count 0 (1899-12-30) in seconds from 1970-01-01, the time axis' unit.
constexpr double kDayZeroSeconds = -25569.0 * 86400.0;

double AxisSeconds(DateTimeValue t) { return kDayZeroSeconds + t * 86400.0; }

// The graph's data index of a model point: a gap before it adds a NaN point.
int GraphIndex(const TGraphSeries& series, std::size_t point) {
  const auto gaps = std::upper_bound(series.Gaps.begin(), series.Gaps.end(), point) - series.Gaps.begin();
  const bool leading = !series.Gaps.empty() && series.Gaps.front() == 0;
  return static_cast<int>(point) + static_cast<int>(gaps) - (leading ? 1 : 0);
}

// A triangle pointing left or right, for the last two marker styles.
QCPScatterStyle Triangle(bool left) {
  QPainterPath path;
  const double s = 3.5;
  if (left) {
    path.moveTo(-s, 0);
    path.lineTo(s, -s);
    path.lineTo(s, s);
  } else {
    path.moveTo(s, 0);
    path.lineTo(-s, -s);
    path.lineTo(-s, s);
  }
  path.closeSubpath();
  return QCPScatterStyle(path, QPen(Qt::black), Qt::NoBrush, 7);
}

// The marker cycle: rectangle, circle, triangle, down triangle, cross,
// diagonal cross, left triangle, right triangle.
QCPScatterStyle Marker(int index, const QColor& colour) {
  QCPScatterStyle style;
  switch (index % kMarkerStyles) {
    case 0: style = QCPScatterStyle(QCPScatterStyle::ssSquare, 6); break;
    case 1: style = QCPScatterStyle(QCPScatterStyle::ssCircle, 6); break;
    case 2: style = QCPScatterStyle(QCPScatterStyle::ssTriangle, 7); break;
    case 3: style = QCPScatterStyle(QCPScatterStyle::ssTriangleInverted, 7); break;
    case 4: style = QCPScatterStyle(QCPScatterStyle::ssPlus, 7); break;
    case 5: style = QCPScatterStyle(QCPScatterStyle::ssCross, 7); break;
    case 6: style = Triangle(true); break;
    default: style = Triangle(false); break;
  }
  style.setPen(QPen(colour));
  return style;
}

void ApplyRange(QCPAxis* axis, const TAxisRange& range) { axis->setRange(range.Min, range.Max); }

void ColourAxis(QCPAxis* axis, const QColor& colour) {
  axis->setBasePen(QPen(colour));
  axis->setTickPen(QPen(colour));
  axis->setSubTickPen(QPen(colour));
  axis->setTickLabelColor(colour);
  axis->setLabelColor(colour);
}

// A series' points in the chart's form; a missing record breaks the line
// with a NaN point between its neighbours.
QVector<QCPGraphData> ChartPoints(const TGraphSeries& series) {
  // filled with copies of one point (the point's constructors are not
  // inline: one call, not one per point), then written field by field
  QVector<QCPGraphData> points(static_cast<qsizetype>(series.Times.size() + series.Gaps.size()), QCPGraphData());
  QCPGraphData* p = points.data();
  const QCPGraphData* const first = p;
  const double* times = series.Times.data();
  const double* values = series.Values.data();
  const std::size_t count = series.Times.size();
  auto gap = series.Gaps.begin();
  std::size_t k = 0;
  while (k < count) {
    // the run of points up to the next gap
    const std::size_t stop = gap == series.Gaps.end() ? count : std::min<std::size_t>(*gap, count);
    for (; k < stop; ++k, ++p) {
      p->key = AxisSeconds(times[k]);
      p->value = values[k];
    }
    if (gap == series.Gaps.end()) break;
    if (k < count && p != first) {
      p->key = ((p - 1)->key + AxisSeconds(times[k])) / 2;
      p->value = std::numeric_limits<double>::quiet_NaN();
      ++p;
    }
    ++gap;
  }
  points.resize(p - first);
  return points;
}

}  // namespace

void AppendChartPoints(QCustomPlot& plot, const TGraphModel& model, const std::vector<std::size_t>& before,
                       DateTimeValue end) {
  // the time axes that showed the end of the data, before anything moves
  std::vector<QCPAxis*> following;
  const double oldEnd = AxisSeconds(end);
  for (int i = 0; i < plot.graphCount(); ++i) {
    QCPAxis* axis = plot.graph(i)->keyAxis();
    if (axis->range().upper >= oldEnd - 1 && std::find(following.begin(), following.end(), axis) == following.end())
      following.push_back(axis);
  }
  double newEnd = oldEnd;
  for (std::size_t i = 0; i < model.Series().size() && i < before.size() && static_cast<int>(i) < plot.graphCount();
       ++i) {
    const TGraphSeries& series = model.Series()[i];
    const std::size_t from = before[i];
    if (series.Times.size() <= from) continue;
    // the new points as a series of their own, their gaps moved with them
    TGraphSeries tail;
    tail.Times.assign(series.Times.begin() + static_cast<std::ptrdiff_t>(from), series.Times.end());
    tail.Values.assign(series.Values.begin() + static_cast<std::ptrdiff_t>(from), series.Values.end());
    bool breakFirst = false;
    for (std::size_t g : series.Gaps) {
      if (g == from && from > 0) breakFirst = true;
      if (g > from) tail.Gaps.push_back(g - from);
    }
    QVector<QCPGraphData> points = ChartPoints(tail);
    if (breakFirst && !points.isEmpty()) {
      // a missing record between the old points and the new ones
      const double previous = AxisSeconds(series.Times[from - 1]);
      points.prepend(QCPGraphData((previous + points.front().key) / 2, std::numeric_limits<double>::quiet_NaN()));
    }
    plot.graph(static_cast<int>(i))->data()->add(points, true);
    newEnd = std::max(newEnd, AxisSeconds(series.Times.back()));
  }
  if (newEnd > oldEnd)
    for (QCPAxis* axis : following) axis->setRange(axis->range() + (newEnd - oldEnd));
}

namespace {

// The original values of each series that has some, after the series' own
// graphs (their places stay the series' places): on a layer under the lines,
// faint and dashed in the series' colour, a dot each, the line broken where
// an unchanged point lies between two changed ones.
void AddOriginals(QCustomPlot& plot, const TGraphModel& model, const TChartStyle& style) {
  if (!plot.layer(QStringLiteral("originals")))
    plot.addLayer(QStringLiteral("originals"), plot.layer(QStringLiteral("main")), QCustomPlot::limBelow);
  const auto& palette = ChartPalette();
  for (std::size_t i = 0; i < model.Series().size() && static_cast<int>(i) < plot.graphCount(); ++i) {
    const TGraphSeries& series = model.Series()[i];
    if (series.OriginalTimes.empty()) continue;
    const QCPGraph* line = plot.graph(static_cast<int>(i));
    const TSeriesLook* look =
        style.Looks && i < style.Looks->size() && (*style.Looks)[i].Custom ? &(*style.Looks)[i] : nullptr;
    QColor colour = look ? QColor(QRgb(look->Rgb)) : palette[1 + i % (palette.size() - 1)];
    colour.setAlpha(110);
    auto* graph = new QCPGraph(line->keyAxis(), line->valueAxis());
    graph->setName(QString::fromStdString(series.Title) + QStringLiteral(" (original)"));
    graph->removeFromLegend();
    graph->setLayer(QStringLiteral("originals"));
    graph->setSelectable(QCP::stNone);
    graph->setPen(QPen(colour, 1, Qt::DashLine));
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, colour, colour, 4));
    QVector<QCPGraphData> points;
    std::size_t previous = series.Times.size();
    for (std::size_t k = 0; k < series.OriginalTimes.size(); ++k) {
      const DateTimeValue t = series.OriginalTimes[k];
      const auto at = static_cast<std::size_t>(std::lower_bound(series.Times.begin(), series.Times.end(), t) -
                                               series.Times.begin());
      // not next to the one before: the line breaks between them
      const double key = AxisSeconds(t);
      if (!points.isEmpty() && at != previous + 1)
        points.append(QCPGraphData((points.back().key + key) / 2, std::numeric_limits<double>::quiet_NaN()));
      points.append(QCPGraphData(key, series.OriginalValues[k]));
      previous = at;
    }
    graph->data()->set(points, true);
  }
}

// The points the database flags, ringed over each series' own marker: a
// second marker style, a dark red circle without fill, on a layer above the
// lines (not in the legend, not selectable, so the series keep their places).
void AddFlagged(QCustomPlot& plot, const TGraphModel& model) {
  if (!plot.layer(QStringLiteral("flags")))
    plot.addLayer(QStringLiteral("flags"), plot.layer(QStringLiteral("main")), QCustomPlot::limAbove);
  const QColor ring(176, 0, 32);
  for (std::size_t i = 0; i < model.Series().size() && static_cast<int>(i) < plot.graphCount(); ++i) {
    const TGraphSeries& series = model.Series()[i];
    if (series.FlaggedTimes.empty()) continue;
    const QCPGraph* line = plot.graph(static_cast<int>(i));
    auto* graph = new QCPGraph(line->keyAxis(), line->valueAxis());
    graph->setName(QString::fromStdString(series.Title) + QStringLiteral(" (flagged)"));
    graph->removeFromLegend();
    graph->setLayer(QStringLiteral("flags"));
    graph->setSelectable(QCP::stNone);
    graph->setLineStyle(QCPGraph::lsNone);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(ring, 1.6), Qt::NoBrush, 11));
    QVector<QCPGraphData> points;
    for (const DateTimeValue t : series.FlaggedTimes) {
      // the point's value, where the series still has the point
      const auto at = std::lower_bound(series.Times.begin(), series.Times.end(), t);
      if (at == series.Times.end() || MillisecondsOfDateTime(*at) != MillisecondsOfDateTime(t)) continue;
      const std::size_t k = static_cast<std::size_t>(at - series.Times.begin());
      if (k < series.Values.size()) points.append(QCPGraphData(AxisSeconds(*at), series.Values[k]));
    }
    graph->data()->set(points, true);
  }
}

}  // namespace

void BuildChart(QCustomPlot& plot, const TGraphModel& model, const TChartStyle& style, const TRangeOptions& ranges) {
  plot.clearPlottables();
  plot.clearItems();
  plot.plotLayout()->clear();  // the default axis rect and its legend go too
  plot.setLocale(QLocale::c());  // "." and no group separators in the labels
  plot.setPlottingHint(QCP::phFastPolylines, true);
  plot.setBackground(QBrush(QColor(QRgb(kChartBackgroundRgb))));

  // An empty legend would cap the width of the layout's column: a chart
  // without series has none, and shows an empty plotting area.
  const bool empty = model.Series().empty();
  plot.legend = nullptr;
  if (!empty) {
    auto* legend = new QCPLegend;
    plot.legend = legend;
    plot.plotLayout()->addElement(0, 0, legend);
    plot.plotLayout()->setRowStretchFactor(0, 0.001);
    legend->setVisible(true);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    legend->setWrap(4);
    legend->setBrush(QColor(QRgb(kChartBackgroundRgb)));
    legend->setBorderPen(Qt::NoPen);
  }

  const int bands = style.MultiAxes ? std::max(1, model.SensorCount()) : 1;
  auto* margins = new QCPMarginGroup(&plot);
  QSharedPointer<TTimeTicker> ticker(new TTimeTicker);
  ticker->setDateTimeSpec(Qt::UTC);  // the times are zone-less wall-clock times (the steps)
  QSharedPointer<TValueTicker> decimals(new TValueTicker);
  std::vector<QCPAxisRect*> rects;
  // stacked from the top: the first sensor's band at the top, as in the list
  for (int b = 0; b < bands; ++b) {
    auto* rect = new QCPAxisRect(&plot);
    plot.plotLayout()->addElement(b + (empty ? 0 : 1), 0, rect);
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    x->setTicker(ticker);
    x->setRange(AxisSeconds(TimeTagToDateTime(model.Start)), AxisSeconds(TimeTagToDateTime(model.End)));
    x->setTickLabels(bands == 1 && !empty);
    QCPAxis* y = rect->axis(QCPAxis::atLeft);
    y->setNumberFormat(QStringLiteral("f"));
    y->setNumberPrecision(2);
    y->setTicker(decimals);
    y->setTickLabels(!empty);
    rect->setMinimumSize(0, kBandMinimumHeight);
    rects.push_back(rect);
  }
  if (bands > 1) {
    // The time labels under the bands, in a row of their own, so that every
    // band's plotting area has the same height.
    auto* labels = new QCPAxisRect(&plot, false);
    labels->addAxis(QCPAxis::atBottom);
    plot.plotLayout()->addElement(bands + (empty ? 0 : 1), 0, labels);
    plot.plotLayout()->setRowStretchFactor(bands + (empty ? 0 : 1), 0.001);
    labels->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    labels->setMinimumSize(0, 0);
    labels->setMaximumSize(QWIDGETSIZE_MAX, 0);  // the plotting area: none, only the labels
    QCPAxis* x = labels->axis(QCPAxis::atBottom);
    x->setTicker(ticker);
    x->setRange(rects.front()->axis(QCPAxis::atBottom)->range());
    rects.push_back(labels);
  }
  // the bands share the time range
  for (QCPAxisRect* rect : rects)
    for (QCPAxisRect* other : rects)
      if (rect != other)
        QObject::connect(rect->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
                         other->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::setRange));

  // The chart's own copy of the points, made side by side for the series.
  std::vector<QVector<QCPGraphData>> points(model.Series().size());
  {
    std::vector<std::future<void>> jobs;
    const std::size_t n = model.Series().size();
    const std::size_t half = n / 2;
    if (n > 1 && model.PointCount() > 100000)
      jobs.push_back(std::async(std::launch::async, [&] {
        for (std::size_t i = 0; i < half; ++i) points[i] = ChartPoints(model.Series()[i]);
      }));
    for (std::size_t i = jobs.empty() ? 0 : half; i < n; ++i) points[i] = ChartPoints(model.Series()[i]);
    for (auto& job : jobs) job.get();
  }
  const auto& palette = ChartPalette();
  const std::vector<TAxisRange> seriesRanges = model.SeriesRanges(ranges);
  for (std::size_t i = 0; i < model.Series().size(); ++i) {
    const TGraphSeries& series = model.Series()[i];
    const QColor paletteColour = palette[1 + i % (palette.size() - 1)];
    QCPAxisRect* rect = rects[style.MultiAxes ? static_cast<std::size_t>(std::min(series.Band, bands - 1)) : 0];
    // drawn by pixel column from two million points on: the cost of a
    // replot does not grow with the points
    QCPGraph* graph = new TDecimatedGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    graph->setName(QString::fromStdString(series.Title));
    const TSeriesLook* look =
        style.Looks && i < style.Looks->size() && (*style.Looks)[i].Custom ? &(*style.Looks)[i] : nullptr;
    const QColor colour = look ? QColor(QRgb(look->Rgb)) : paletteColour;
    graph->setPen(QPen(colour, look ? look->Width : 1));
    const bool markers = look ? look->Markers : style.ShowPointer;
    graph->setScatterStyle(markers ? Marker(look ? look->Marker : series.Marker, colour) : QCPScatterStyle());
    // selected points: a star, over the line drawn as it is
    graph->setSelectable(QCP::stMultipleDataRanges);
    auto* decorator = new QCPSelectionDecorator;
    decorator->setPen(graph->pen());
    QCPScatterStyle star(QCPScatterStyle::ssStar, QColor(200, 0, 0), 11);
    star.setPen(QPen(QColor(200, 0, 0), 2));
    decorator->setScatterStyle(star, QCPScatterStyle::spAll);
    graph->setSelectionDecorator(decorator);
    graph->setAdaptiveSampling(true);
    // A line of many more points than the plot has pixels is drawn as a dense
    // band: smoothing its edges costs more than it shows (and leaves a
    // picture that packs poorly into a PNG).
    graph->setAntialiased(series.Times.size() < 4 * static_cast<std::size_t>(std::max(plot.width(), 100)));
    graph->data()->set(points[i], true);  // shared, not copied
    if (style.MultiAxes) {
      // the sensor's axis takes its colour and its range (its reference
      // lines come after it and keep the sensor's)
      if (series.Role == TSeriesRole::Sensor) ColourAxis(rect->axis(QCPAxis::atLeft), colour);
      ApplyRange(rect->axis(QCPAxis::atLeft), seriesRanges[i]);
    }
  }
  if (style.ShowOriginals) AddOriginals(plot, model, style);
  if (style.ShowFlags) AddFlagged(plot, model);
  if (!style.MultiAxes) {
    QCPAxis* left = rects.front()->axis(QCPAxis::atLeft);
    const TAxisRange present{false, left->range().lower, left->range().upper};
    ApplyRange(left, model.LeftAxisRange(ranges, present));
  }
}

void MarkSelection(QCustomPlot& plot, const TGraphModel& model, const TPointSelection& selection) {
  const auto& all = model.Series();
  const auto& points = selection.Points();
  auto at = points.begin();
  for (int g = 0; g < plot.graphCount() && static_cast<std::size_t>(g) < all.size(); ++g) {
    QCPDataSelection marked;
    while (at != points.end() && at->Series < g) ++at;
    for (; at != points.end() && at->Series == g; ++at) {
      const int index = GraphIndex(all[static_cast<std::size_t>(g)], static_cast<std::size_t>(at->Point));
      marked.addDataRange(QCPDataRange(index, index + 1), false);
    }
    marked.simplify();
    plot.graph(g)->setSelection(marked);
  }
}

std::vector<TScreenMap> ScreenMaps(const QCustomPlot& plot, const TGraphModel& model) {
  std::vector<TScreenMap> maps;
  for (int g = 0; g < plot.graphCount() && static_cast<std::size_t>(g) < model.Series().size(); ++g) {
    const QCPAxis* key = plot.graph(g)->keyAxis();
    const QCPAxis* value = plot.graph(g)->valueAxis();
    TScreenMap m;
    m.KeyOffset = key->coordToPixel(AxisSeconds(0));
    m.KeyScale = key->coordToPixel(AxisSeconds(1)) - m.KeyOffset;
    m.ValueOffset = value->coordToPixel(0);
    m.ValueScale = value->coordToPixel(1) - m.ValueOffset;
    // the graph is drawn clipped to its band's plotting area
    const QRect area = key->axisRect()->rect();
    m.Clip = {double(area.left()), double(area.top()), double(area.left() + area.width() + 1),
              double(area.top() + area.height() + 1)};
    maps.push_back(m);
  }
  return maps;
}

double AxisKey(DateTimeValue time) { return AxisSeconds(time); }
DateTimeValue AxisTime(double key) { return (key - kDayZeroSeconds) / 86400.0; }

int ChartMinimumHeight(QCustomPlot& plot) {
  // the layout's own sum of its rows' least heights (legend, bands with
  // their axes' margins, the time labels)
  plot.plotLayout()->update(QCPLayoutElement::upPreparation);
  return plot.plotLayout()->minimumOuterSizeHint().height();
}

}  // namespace kvq
