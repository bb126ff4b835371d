// Drawing a graph model into a QCustomPlot: the look of the graph, shared by
// the graph view and `kvq plot`, which draws headless to a file.
#pragma once

class QCustomPlot;

namespace kvq {

class TGraphModel;
struct TRangeOptions;

struct TChartStyle {
  bool MultiAxes = false;    // one vertical axis per sensor, in equal bands
  bool ShowPointer = false;  // data markers on the lines
};

// Empties `plot` and draws every series of `model`:
// - a legend at the top with one line per series in its colour;
// - the time axis with wall-clock date-time labels turned upright (the
//   times are zone-less, so a day the clocks change repeats no label);
// - on a single left axis, or with `MultiAxes` one axis band per requested
//   sensor (its reference lines beside it), the axis in the series' colour;
// - the vertical ranges of the model under `ranges`;
// - labels with two decimals and no group separators, whatever the locale.
void BuildChart(QCustomPlot& plot, const TGraphModel& model, const TChartStyle& style, const TRangeOptions& ranges);

}  // namespace kvq
