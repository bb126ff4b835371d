#include "views/graph/DecimatedGraph.h"

#include <algorithm>
#include <cmath>

namespace kvq {

TDecimatedGraph::TDecimatedGraph(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis) {}

namespace {

constexpr double kFrame = 1e5;  // pixels around the plotting area

QRectF Frame(const QCPAxis* axis) {
  const QRectF area = axis && axis->axisRect() ? QRectF(axis->axisRect()->rect()) : QRectF();
  return area.adjusted(-kFrame, -kFrame, kFrame, kFrame);
}

}  // namespace

void TDecimatedGraph::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const {
  const QRectF frame = Frame(mKeyAxis.data());
  QVector<QPointF> framed(lines);
  for (QPointF& p : framed) {
    if (std::isnan(p.x()) || std::isnan(p.y())) continue;  // a break stays one
    p.setX(std::clamp(p.x(), frame.left(), frame.right()));
    p.setY(std::clamp(p.y(), frame.top(), frame.bottom()));
  }
  QCPGraph::drawLinePlot(painter, framed);
}

void TDecimatedGraph::drawScatterPlot(QCPPainter* painter, const QVector<QPointF>& scatters,
                                      const QCPScatterStyle& style) const {
  const QRectF frame = Frame(mKeyAxis.data());
  QVector<QPointF> inside;
  inside.reserve(scatters.size());
  for (const QPointF& p : scatters)
    if (frame.contains(p)) inside.push_back(p);
  QCPGraph::drawScatterPlot(painter, inside, style);
}

void TDecimatedGraph::Merge(TBlock& x, const TBlock& y) {
  x.gap = x.gap || y.gap;
  if (y.low >= 0 && (x.low < 0 || y.lowValue < x.lowValue)) x.low = y.low, x.lowValue = y.lowValue;
  if (y.high >= 0 && (x.high < 0 || y.highValue > x.highValue)) x.high = y.high, x.highValue = y.highValue;
}

TDecimatedGraph::TBlock TDecimatedGraph::Scan(int a, int b) const {
  TBlock block;
  const double* v = values_.data();
  for (int i = a; i < b; ++i) {
    const double x = v[i];
    if (std::isnan(x)) {
      block.gap = true;
      continue;
    }
    if (block.low < 0 || x < block.lowValue) block.low = i, block.lowValue = x;
    if (block.high < 0 || x > block.highValue) block.high = i, block.highValue = x;
  }
  return block;
}

void TDecimatedGraph::Summarise() const {
  const int n = mDataContainer->size();
  if (n == summarised_ && mDataContainer.data() == summarisedData_) return;
  values_.resize(static_cast<std::size_t>(n));
  keys_.resize(static_cast<std::size_t>(n));
  {
    auto it = mDataContainer->constBegin();
    for (int i = 0; i < n; ++i, ++it) {
      values_[static_cast<std::size_t>(i)] = it->value;
      keys_[static_cast<std::size_t>(i)] = it->key;
    }
  }
  level0_.clear();
  level1_.clear();
  for (int a = 0; a < n; a += kBlock) level0_.push_back(Scan(a, std::min(n, a + kBlock)));
  for (std::size_t a = 0; a < level0_.size(); a += kBlock) {
    TBlock b;
    for (std::size_t k = a; k < std::min(level0_.size(), a + kBlock); ++k) Merge(b, level0_[k]);
    level1_.push_back(b);
  }
  summarised_ = n;
  summarisedData_ = mDataContainer.data();
}

void TDecimatedGraph::Column(int a, int b, QVector<QCPGraphData>& out) const {
  if (b - a <= 4) {
    for (auto it = mDataContainer->constBegin() + a; a < b; ++a, ++it) out.append(*it);
    return;
  }
  // the lowest and highest of the column: points at the edges one by one,
  // whole blocks by their summaries
  TBlock sum;
  int i = a;
  const auto level0 = [](int k) { return k / kBlock; };
  if (i % kBlock != 0) {
    const int to = std::min(b, (i / kBlock + 1) * kBlock);
    Merge(sum, Scan(i, to));
    i = to;
  }
  while (i + kBlock <= b) {
    const int k = level0(i);
    if (k % kBlock == 0 && i + kBlock * kBlock <= b) {
      Merge(sum, level1_[static_cast<std::size_t>(k / kBlock)]);
      i += kBlock * kBlock;
    } else {
      Merge(sum, level0_[static_cast<std::size_t>(k)]);
      i += kBlock;
    }
  }
  if (i < b) Merge(sum, Scan(i, b));
  if (sum.gap) {
    // a break inside the column (they are few): each stretch between breaks
    // on its own, the break kept, so that the line stops and starts where
    // it does
    auto it = mDataContainer->constBegin() + a;
    int run = a;
    for (int j = a; j < b; ++j, ++it) {
      if (!std::isnan(it->value)) continue;
      if (j > run) Pick(run, j, Scan(run, j), out);
      out.append(*it);
      run = j + 1;
    }
    if (b > run) Pick(run, b, Scan(run, b), out);
    return;
  }
  Pick(a, b, sum, out);
}

void TDecimatedGraph::Pick(int a, int b, const TBlock& sum, QVector<QCPGraphData>& out) const {
  // the first, the lowest and the highest in the order they come, the last
  int picks[4] = {a, sum.low, sum.high, b - 1};
  std::sort(picks + 1, picks + 3);
  int last = -1;
  for (int p : picks) {
    if (p == last || p < 0) continue;
    out.append(*(mDataContainer->constBegin() + p));
    last = p;
  }
}

void TDecimatedGraph::LinePoints(int first, int last, QVector<QCPGraphData>& out) const {
  out.clear();
  const QCPAxis* key = keyAxis();
  if (!key || first >= last) return;
  const auto begin = mDataContainer->constBegin();
  const double p0 = key->coordToPixel((begin + first)->key), p1 = key->coordToPixel((begin + last - 1)->key);
  const double columns = std::fabs(p1 - p0) + 1;
  // few points for the pixels: every one
  if (last - first <= 4 * columns) {
    out.reserve(last - first);
    for (auto it = begin + first; it != begin + last; ++it) out.append(*it);
    return;
  }
  Summarise();
  out.reserve(static_cast<int>(4 * columns) + 8);
  // column by column from the first point's pixel on
  const bool forward = p1 >= p0;
  int a = first;
  double edge = std::floor(p0) + (forward ? 1 : 0);
  while (a < last) {
    // the first point of the next column: its key at the column's edge
    int b = last;
    if (forward ? edge <= p1 : edge > p1) {
      // galloping from the column's first point: a column holds about as
      // many points as the one before it
      const double k = key->pixelToCoord(edge);
      const double* keys = keys_.data();
      int lo = a, step = 1;
      while (lo + step < last && keys[lo + step] < k) lo += step, step *= 2;
      b = static_cast<int>(std::lower_bound(keys + lo, keys + std::min(last, lo + step + 1), k) - keys);
    }
    // (a column without points is passed over)
    if (b > a) {
      Column(a, b, out);
      a = b;
    }
    edge += forward ? 1 : -1;
  }
}

void TDecimatedGraph::getOptimizedLineData(QVector<QCPGraphData>* lineData,
                                           const QCPGraphDataContainer::const_iterator& begin,
                                           const QCPGraphDataContainer::const_iterator& end) const {
  if (!lineData) return;
  if (mDataContainer->size() < decimateFrom_) {
    QCPGraph::getOptimizedLineData(lineData, begin, end);
    return;
  }
  const auto first = mDataContainer->constBegin();
  LinePoints(static_cast<int>(begin - first), static_cast<int>(end - first), *lineData);
}

}  // namespace kvq
