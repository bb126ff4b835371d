#include "views/GraphChart.h"

#include <qcustomplot.h>

#include <QPainterPath>

#include "app/ChartPalette.h"
#include "views/GraphModel.h"

namespace kvq {

namespace {

// Day count 0 (1899-12-30) in seconds from 1970-01-01, the time axis' unit.
constexpr double kDayZeroSeconds = -25569.0 * 86400.0;

double AxisSeconds(DateTimeValue t) { return kDayZeroSeconds + t * 86400.0; }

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

}  // namespace

void BuildChart(QCustomPlot& plot, const TGraphModel& model, const TChartStyle& style, const TRangeOptions& ranges) {
  plot.clearPlottables();
  plot.clearItems();
  plot.plotLayout()->clear();  // the default axis rect and its legend go too
  plot.setLocale(QLocale::c());  // "." and no group separators in the labels
  plot.setBackground(QColor(240, 240, 240));

  auto* legend = new QCPLegend;
  plot.legend = legend;
  plot.plotLayout()->addElement(0, 0, legend);
  plot.plotLayout()->setRowStretchFactor(0, 0.001);
  legend->setVisible(true);
  legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
  legend->setWrap(4);
  legend->setBrush(QColor(240, 240, 240));
  legend->setBorderPen(Qt::NoPen);

  const int bands = style.MultiAxes ? std::max(1, model.SensorCount()) : 1;
  auto* margins = new QCPMarginGroup(&plot);
  QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
  ticker->setDateTimeSpec(Qt::UTC);  // the times are zone-less wall-clock times
  ticker->setDateTimeFormat(QStringLiteral("MM/dd/yy hh:mm:ss"));
  QSharedPointer<QCPAxisTickerFixed> decimals(new QCPAxisTickerFixed);
  decimals->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
  decimals->setTickStep(0.01);
  std::vector<QCPAxisRect*> rects;
  // stacked from the top: the first sensor's band at the top, as in the list
  for (int b = 0; b < bands; ++b) {
    auto* rect = new QCPAxisRect(&plot);
    plot.plotLayout()->addElement(b + 1, 0, rect);
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    x->setTicker(ticker);
    x->setRange(AxisSeconds(TimeTagToDateTime(model.Start)), AxisSeconds(TimeTagToDateTime(model.End)));
    x->setTickLabelRotation(90);
    x->setTickLabels(b == bands - 1);  // one set of time labels, under the last band
    QCPAxis* y = rect->axis(QCPAxis::atLeft);
    y->setNumberFormat(QStringLiteral("f"));
    y->setNumberPrecision(2);
    y->setTicker(decimals);
    rects.push_back(rect);
  }
  // the bands share the time range
  for (QCPAxisRect* rect : rects)
    for (QCPAxisRect* other : rects)
      if (rect != other)
        QObject::connect(rect->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
                         other->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::setRange));

  const auto& palette = ChartPalette();
  const std::vector<TAxisRange> seriesRanges = model.SeriesRanges(ranges);
  for (std::size_t i = 0; i < model.Series().size(); ++i) {
    const TGraphSeries& series = model.Series()[i];
    const QColor colour = palette[1 + i % (palette.size() - 1)];
    QCPAxisRect* rect = rects[style.MultiAxes ? static_cast<std::size_t>(std::min(series.Band, bands - 1)) : 0];
    QCPGraph* graph = plot.addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    graph->setName(QString::fromStdString(series.Title));
    graph->setPen(QPen(colour, 1));
    graph->setScatterStyle(style.ShowPointer ? Marker(series.Marker, colour) : QCPScatterStyle());
    graph->setAdaptiveSampling(true);
    QVector<double> keys, values;
    keys.reserve(static_cast<qsizetype>(series.Times.size()));
    values.reserve(static_cast<qsizetype>(series.Values.size()));
    for (std::size_t k = 0; k < series.Times.size(); ++k) {
      keys.push_back(AxisSeconds(series.Times[k]));
      values.push_back(series.Values[k]);
    }
    graph->setData(keys, values, true);
    if (style.MultiAxes) {
      // the sensor's axis takes its colour and its range (its reference
      // lines come after it and keep the sensor's)
      if (series.Role == TSeriesRole::Sensor) ColourAxis(rect->axis(QCPAxis::atLeft), colour);
      ApplyRange(rect->axis(QCPAxis::atLeft), seriesRanges[i]);
    }
  }
  if (!style.MultiAxes) {
    QCPAxis* left = rects.front()->axis(QCPAxis::atLeft);
    const TAxisRange present{false, left->range().lower, left->range().upper};
    ApplyRange(left, model.LeftAxisRange(ranges, present));
  }
  plot.replot();
}

}  // namespace kvq
