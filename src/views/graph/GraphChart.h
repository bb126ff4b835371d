// Drawing a graph model into a QCustomPlot: the look of the graph, shared by
// the graph view and `kvq plot`, which draws headless to a file.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/TimeBase.h"

class QCustomPlot;

namespace kvq {

class TGraphModel;
class TPointSelection;
struct TRangeOptions;
struct TScreenMap;

// A series' look chosen in Graph Styles (else the palette's colour, a thin
// line and the marker of its place in the cycle).
struct TSeriesLook {
  bool Custom = false;
  std::uint32_t Rgb = 0;  // 0xRRGGBB
  int Width = 1;
  bool Markers = false;
  int Marker = 0;  // entry of the marker cycle
};

// The chart's background in the window (a copy or a printout is on white).
inline constexpr std::uint32_t kChartBackgroundRgb = 0xF0F0F0;

struct TChartStyle {
  bool MultiAxes = false;    // one vertical axis per sensor, in equal bands
  bool ShowPointer = false;  // data markers on the lines
  const std::vector<TSeriesLook>* Looks = nullptr;  // by chart position
  // each series' original values (where they differ) as a faint line under it
  bool ShowOriginals = false;
  // each series' flagged points ringed in a second marker style over it
  bool ShowFlags = false;
};

// Empties `plot` and draws every series of `model`:
// - a legend at the top with one line per series in its colour;
// - the time axis with wall-clock date-time labels turned upright (the
//   times are zone-less, so a day the clocks change repeats no label);
// - on a single left axis, or with `MultiAxes` one axis band per requested
//   sensor (its reference lines beside it), the axis in the series' colour;
// - the vertical ranges of the model under `ranges`;
// - labels with two decimals and no group separators, whatever the locale.
// The caller replots, or saves the plot to a file (which draws it afresh).
void BuildChart(QCustomPlot& plot, const TGraphModel& model, const TChartStyle& style, const TRangeOptions& ranges);
// The least height a band's plotting area keeps, however many sensors share
// the chart; and the chart's least height for its bands and legend (a view
// lower than that scrolls).
inline constexpr int kBandMinimumHeight = 60;
int ChartMinimumHeight(QCustomPlot& plot);

// Adds to a chart BuildChart made the points the model's series gained
// since they held `before[i]` points (a line breaks where a record had no
// value), without touching the rest. The time axes move with the data when
// they showed its end (`end`: the time the data ended before), else they
// stay. The caller replots.
void AppendChartPoints(QCustomPlot& plot, const TGraphModel& model, const std::vector<std::size_t>& before,
                       DateTimeValue end);

// Draws the selected points of the chart's series with the star marker (also
// when the lines show no markers), the rest as before.
void MarkSelection(QCustomPlot& plot, const TGraphModel& model, const TPointSelection& selection);

// Where each series' points land in the plot's pixels, in chart order.
std::vector<TScreenMap> ScreenMaps(const QCustomPlot& plot, const TGraphModel& model);

// The time axis' coordinate of a day count, and back.
double AxisKey(DateTimeValue time);
DateTimeValue AxisTime(double key);

}  // namespace kvq
