// The printed page of the graph: where on the paper the chart goes (margins in
// percent of the page, or margins that keep the chart's on-screen shape), how
// much detail it is drawn with, and the drawing itself, shared by the print
// preview, the printer and `kvq plot -o FILE.pdf`. No widgets here.
#pragma once

#include <QPageLayout>
#include <QPageSize>
#include <QRect>
#include <QSizeF>
#include <QString>

class QCustomPlot;
class QPainter;

namespace kvq {

enum class TMarginSide { Left, Top, Right, Bottom };

// Margins in whole percent of the page's width (left, right) or height (top,
// bottom).
struct TPageMargins {
  int Left = 15;
  int Top = 15;
  int Right = 15;
  int Bottom = 15;

  int Get(TMarginSide side) const;
  void Set(TMarginSide side, int value);
  bool operator==(const TPageMargins&) const = default;
};

// The side across the page from `side` (Left <-> Right, Top <-> Bottom).
TMarginSide Opposite(TMarginSide side);

// The page layout of one chart, kept with the chart between prints.
struct TGraphPageLayout {
  static constexpr int kMinResolution = -100;  // the most detail
  static constexpr int kMaxResolution = 0;     // drawn as on the screen

  TPageMargins Margins;       // where the chart is drawn
  TPageMargins ResetMargins;  // what "Reset Margins" goes back to
  bool Proportional = true;   // margins follow the chart's on-screen shape
  int Resolution = 0;         // kMinResolution .. kMaxResolution
  // The line printed above the chart (what, the source, the period); none
  // when empty. Kept on the chart by SetChartHeading.
  QString Heading;

  // A typed margin: refused (false, nothing changed) unless it is at least 0
  // and it plus the opposite margin stays below 100. An accepted value turns
  // Proportional off, since the user now places the chart by hand.
  bool SetMargin(TMarginSide side, int value);
  // The margins differ from the remembered ones: there is something to reset.
  bool CanReset() const { return Margins != ResetMargins; }
  // Back to the remembered margins.
  void Reset() { Margins = ResetMargins; }
  // The current margins become the ones "Reset Margins" goes back to.
  void Remember() { ResetMargins = Margins; }
  // With Proportional on, margins that keep `chart`'s shape on `page` become
  // both the current and the remembered margins; otherwise nothing changes.
  void ApplyProportional(QSizeF page, QSizeF chart);
  // Resolution held to its range.
  void SetResolution(int resolution);
};

// Margins that centre a chart of size `chart` on a page of size `page` (any
// unit, the same for both) with its width-to-height ratio kept: the side that
// limits gets `minimum` percent each way, the other side more. A page or
// chart without area gets `minimum` all round.
TPageMargins ProportionalMargins(QSizeF page, QSizeF chart, int minimum = 15);

// The part of `page` inside the margins (never negative in size).
QRect MarginRect(const QRect& page, const TPageMargins& margins);

// The factor by which the chart is laid out larger than its printed size at
// screen resolution: 1 at Resolution 0, 2 at -100 (smaller text and lines,
// more ticks: more detail on the same paper).
double DetailFactor(int resolution);

// The layout a chart carries (the defaults when it has none yet), and
// storing one with it; kept as long as the chart lives.
TGraphPageLayout ChartPageLayout(const QCustomPlot& plot);
void SetChartPageLayout(QCustomPlot& plot, const TGraphPageLayout& layout);

// Draws `plot` into the margin rectangle of `pageRect` (the painter's own
// coordinates, typically the printable area of a printer page) on white,
// with the layout's detail. Nothing is drawn outside the margin rectangle.
// Text keeps its point size whatever the device's resolution. The plot is
// left as it was (its on-screen look and size).
void DrawChartPage(QPainter& painter, QCustomPlot& plot, const QRect& pageRect, const TGraphPageLayout& layout);
// The heading a printout of `plot` carries (TGraphPageLayout::Heading).
void SetChartHeading(QCustomPlot& plot, const QString& heading);

// Dashed lines along the margins of `pageRect`, for the preview only.
void DrawMarginLines(QPainter& painter, const QRect& pageRect, const TPageMargins& margins);

// Writes one PDF page of `pageSize` in `orientation` with the chart drawn by
// DrawChartPage on the whole sheet (no printer margins). The file is written
// under a temporary name and renamed at the end, so a failed write leaves no
// file (and an existing file as it was). False with the reason in `error`.
bool WriteChartPdf(QCustomPlot& plot, const TGraphPageLayout& layout, const QString& path,
                   QPageLayout::Orientation orientation, const QPageSize& pageSize, QString* error = nullptr);

}  // namespace kvq
