// A graph line drawn by pixel column: of the points that fall into one
// column of the time axis, the first, the lowest, the highest and the last
// are drawn (in the order they come), which paints the same pixels as every
// point would. Blocks of points keep their lowest and highest values, so
// that a column of a million points costs a few hundred steps: a replot
// after zoom or pan costs about the same for ten thousand points and for
// ten million. The data stay whole (selection, data cursor and follow use
// every point); a missing-value break (NaN) is kept where it falls.
#pragma once

#include <qcustomplot.h>

#include <cstdint>
#include <vector>

namespace kvq {

class TDecimatedGraph : public QCPGraph {
 public:
  TDecimatedGraph(QCPAxis* keyAxis, QCPAxis* valueAxis);

  // Below this many points the graph's own sampling draws the line (it is
  // cheaper there: the blocks are made on the first drawing); from it on,
  // the columns. 2,000,000 unless set.
  void SetDecimateFrom(int points) { decimateFrom_ = points; }

  // The points drawn for the data from `first` up to (not including) `last`
  // (indices into data()) at the key axis' current scale: every point when
  // there are few per column.
  void LinePoints(int first, int last, QVector<QCPGraphData>& out) const;

 protected:
  void getOptimizedLineData(QVector<QCPGraphData>* lineData, const QCPGraphDataContainer::const_iterator& begin,
                            const QCPGraphDataContainer::const_iterator& end) const override;
  // Points far outside the plotting area (3e38 under an axis of 0..100)
  // would reach the painter as coordinates no paint device takes (a PDF
  // writes them as garbage): lines are drawn to a frame a hundred thousand
  // pixels around the area, which leaves every line inside it where it was,
  // and markers out there are not drawn.
  void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;
  void drawScatterPlot(QCPPainter* painter, const QVector<QPointF>& scatters,
                       const QCPScatterStyle& style) const override;

 private:
  // The lowest and the highest value of a block of points (their indices),
  // and whether the block holds a break (NaN).
  struct TBlock {
    int low = -1, high = -1;
    double lowValue = 0, highValue = 0;
    bool gap = false;
  };
  // Level 0: blocks of kBlock points; level 1: blocks of kBlock level-0
  // blocks. Made again when the data changed size (follow appends).
  void Summarise() const;
  // Appends the column [a, b) of points to `out`.
  void Column(int a, int b, QVector<QCPGraphData>& out) const;
  // Appends the first, lowest, highest and last of [a, b) (no break in it).
  void Pick(int a, int b, const TBlock& sum, QVector<QCPGraphData>& out) const;
  // The block summary of the points [a, b), b - a small or whole blocks.
  TBlock Scan(int a, int b) const;
  static void Merge(TBlock& x, const TBlock& y);

  static constexpr int kBlock = 32;
  mutable std::vector<double> keys_, values_;  // the data's, for quick reading
  mutable std::vector<TBlock> level0_, level1_;
  int decimateFrom_ = 2000000;
  mutable int summarised_ = -1;  // data size the blocks describe
  mutable const void* summarisedData_ = nullptr;
};

}  // namespace kvq
