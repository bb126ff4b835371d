#include "views/graph/GraphPage.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QVariant>

#include <algorithm>
#include <cmath>

#include "data/OutputDevice.h"
#include "foundation/OutputFile.h"

namespace kvq {

namespace {

// The chart's page layout is stored on the chart object itself, so it lasts
// as long as the chart and every print of it starts from the last one.
const char kLayoutProperty[] = "kvqPageLayout";
const char kHeadingProperty[] = "kvqPageHeading";

// QCustomPlot sets its background brush but does not give it back; a
// pointer to the member, taken in a derived class, reads it without a cast.
struct TBackgroundOf : QCustomPlot {
  static QBrush Of(const QCustomPlot& plot) {
    constexpr QBrush QCustomPlot::*brush = &TBackgroundOf::mBackgroundBrush;
    return plot.*brush;
  }
};

}  // namespace

int TPageMargins::Get(TMarginSide side) const {
  switch (side) {
    case TMarginSide::Left: return Left;
    case TMarginSide::Top: return Top;
    case TMarginSide::Right: return Right;
    case TMarginSide::Bottom: return Bottom;
  }
  return 0;
}

void TPageMargins::Set(TMarginSide side, int value) {
  switch (side) {
    case TMarginSide::Left: Left = value; break;
    case TMarginSide::Top: Top = value; break;
    case TMarginSide::Right: Right = value; break;
    case TMarginSide::Bottom: Bottom = value; break;
  }
}

TMarginSide Opposite(TMarginSide side) {
  switch (side) {
    case TMarginSide::Left: return TMarginSide::Right;
    case TMarginSide::Top: return TMarginSide::Bottom;
    case TMarginSide::Right: return TMarginSide::Left;
    case TMarginSide::Bottom: return TMarginSide::Top;
  }
  return side;
}

bool TGraphPageLayout::SetMargin(TMarginSide side, int value) {
  if (value < 0 || value + Margins.Get(Opposite(side)) >= 100) return false;
  Margins.Set(side, value);
  Proportional = false;
  return true;
}

void TGraphPageLayout::ApplyProportional(QSizeF page, QSizeF chart) {
  if (!Proportional) return;
  Margins = ProportionalMargins(page, chart);
  Remember();
}

void TGraphPageLayout::SetResolution(int resolution) {
  Resolution = std::clamp(resolution, kMinResolution, kMaxResolution);
}

TPageMargins ProportionalMargins(QSizeF page, QSizeF chart, int minimum) {
  TPageMargins m{minimum, minimum, minimum, minimum};
  if (page.width() <= 0 || page.height() <= 0 || chart.width() <= 0 || chart.height() <= 0) return m;
  const double usable = 1.0 - 2.0 * minimum / 100.0;
  const double chartRatio = chart.width() / chart.height();
  // the largest chart of that shape inside the page less the minimum margins
  double w = page.width() * usable;
  double h = w / chartRatio;
  if (h > page.height() * usable) {
    h = page.height() * usable;
    w = h * chartRatio;
  }
  const int horizontal = static_cast<int>(std::lround(50.0 * (page.width() - w) / page.width()));
  const int vertical = static_cast<int>(std::lround(50.0 * (page.height() - h) / page.height()));
  m.Left = m.Right = std::max(minimum, horizontal);
  m.Top = m.Bottom = std::max(minimum, vertical);
  return m;
}

QRect MarginRect(const QRect& page, const TPageMargins& margins) {
  const auto at = [](int from, int length, int percent) {
    return from + static_cast<int>(std::lround(length * percent / 100.0));
  };
  const int left = at(page.left(), page.width(), margins.Left);
  const int right = at(page.left(), page.width(), 100 - margins.Right);
  const int top = at(page.top(), page.height(), margins.Top);
  const int bottom = at(page.top(), page.height(), 100 - margins.Bottom);
  return QRect(QPoint(left, top), QSize(std::max(0, right - left), std::max(0, bottom - top)));
}

double DetailFactor(int resolution) {
  const int r = std::clamp(resolution, TGraphPageLayout::kMinResolution, TGraphPageLayout::kMaxResolution);
  return 1.0 - r / 100.0;
}

TGraphPageLayout ChartPageLayout(const QCustomPlot& plot) {
  TGraphPageLayout layout;
  layout.Heading = plot.property(kHeadingProperty).toString();
  const QVariantList v = plot.property(kLayoutProperty).toList();
  if (v.size() != 10) return layout;
  layout.Margins = {v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt()};
  layout.ResetMargins = {v[4].toInt(), v[5].toInt(), v[6].toInt(), v[7].toInt()};
  layout.Proportional = v[8].toBool();
  layout.SetResolution(v[9].toInt());
  return layout;
}

void SetChartHeading(QCustomPlot& plot, const QString& heading) { plot.setProperty(kHeadingProperty, heading); }

void SetChartPageLayout(QCustomPlot& plot, const TGraphPageLayout& layout) {
  const TPageMargins& m = layout.Margins;
  const TPageMargins& r = layout.ResetMargins;
  plot.setProperty(kLayoutProperty, QVariantList{m.Left, m.Top, m.Right, m.Bottom, r.Left, r.Top, r.Right, r.Bottom,
                                                 layout.Proportional, layout.Resolution});
}

void DrawChartPage(QPainter& painter, QCustomPlot& plot, const QRect& pageRect, const TGraphPageLayout& layout) {
  QRect target = MarginRect(pageRect, layout.Margins);
  if (target.width() < 1 || target.height() < 1) return;
  if (!layout.Heading.isEmpty()) {
    // one line of 9 pt text above the chart: in the top margin where it has
    // room, else taken from the chart's area
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(9.0);
    painter.save();
    painter.setFont(font);
    const int line = QFontMetrics(font, painter.device()).height();
    // as wide as the page allows, however narrow a tall chart is printed
    const int right = std::max(target.right(), pageRect.right() - pageRect.width() / 50);
    QRect text(target.left(), target.top() - line * 3 / 2, right - target.left(), line);
    if (text.top() < pageRect.top()) {
      text.moveTop(target.top());
      target.setTop(target.top() + line * 3 / 2);
    }
    painter.setPen(Qt::black);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(font, painter.device()).elidedText(layout.Heading, Qt::ElideRight, text.width()));
    painter.restore();
    if (target.height() < 1) return;
  }
  QPaintDevice* device = painter.device();
  const double deviceDpiX = device ? device->logicalDpiX() : 96.0;
  const double deviceDpiY = device ? device->logicalDpiY() : 96.0;

  // The chart is recorded at the screen's resolution, where it measures its
  // text, and the recording is then scaled onto the device. Drawn straight on
  // a 1200 dpi printer its fonts would be resolved for 1200 dpi while its
  // layout was measured for the screen, and the text would come out huge.
  QPicture picture;
  const double screenDpiX = picture.logicalDpiX(), screenDpiY = picture.logicalDpiY();
  const double detail = DetailFactor(layout.Resolution);
  const int width = std::max(1, static_cast<int>(std::lround(target.width() / deviceDpiX * screenDpiX * detail)));
  const int height = std::max(1, static_cast<int>(std::lround(target.height() / deviceDpiY * screenDpiY * detail)));

  // a printout is on white, as a copy is
  const QBrush background = TBackgroundOf::Of(plot);
  QBrush legendBrush;
  if (plot.legend) legendBrush = plot.legend->brush();
  plot.setBackground(QBrush(Qt::white));
  if (plot.legend) plot.legend->setBrush(QBrush(Qt::white));
  {
    QCPPainter recorder(&picture);
    recorder.setMode(QCPPainter::pmVectorized);
    plot.toPainter(&recorder, width, height);
  }
  plot.setBackground(background);
  if (plot.legend) plot.legend->setBrush(legendBrush);
  // toPainter leaves the axis rectangles laid out for the page: lay the
  // chart out again for the screen, where mouse positions are mapped
  plot.replot();

  painter.save();
  painter.setClipRect(target, Qt::IntersectClip);
  painter.fillRect(target, Qt::white);
  painter.translate(target.topLeft());
  // drawPicture itself scales the recording by device dpi / screen dpi
  painter.scale(target.width() / double(width) * screenDpiX / deviceDpiX,
                target.height() / double(height) * screenDpiY / deviceDpiY);
  painter.drawPicture(0, 0, picture);
  painter.restore();
}

void DrawMarginLines(QPainter& painter, const QRect& pageRect, const TPageMargins& margins) {
  const QRect r = MarginRect(pageRect, margins);
  painter.save();
  QPen pen(QColor(0, 0, 160));
  pen.setStyle(Qt::DashLine);
  pen.setCosmetic(true);
  painter.setPen(pen);
  painter.drawLine(QPoint(r.left(), pageRect.top()), QPoint(r.left(), pageRect.bottom()));
  painter.drawLine(QPoint(r.right(), pageRect.top()), QPoint(r.right(), pageRect.bottom()));
  painter.drawLine(QPoint(pageRect.left(), r.top()), QPoint(pageRect.right(), r.top()));
  painter.drawLine(QPoint(pageRect.left(), r.bottom()), QPoint(pageRect.right(), r.bottom()));
  painter.restore();
}

bool WriteChartPdf(QCustomPlot& plot, const TGraphPageLayout& layout, const QString& path,
                   QPageLayout::Orientation orientation, const QPageSize& pageSize, QString* error) {
  const auto fail = [&](const QString& reason) {
    if (error) *error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), reason);
    return false;
  };
  if (!pageSize.isValid()) return fail(QStringLiteral("no page size"));
  // streamed into the output writer's file, which replaces the target only
  // when every byte was written
  TOutputFile file;
  if (!file.Open(path.toStdString())) return fail(QString::fromStdString(file.Reason()));
  TOutputDevice device(file);
  {
    QPdfWriter pdf(&device);
    pdf.setCreator(QStringLiteral("KV Quillon"));
    pdf.setTitle(QFileInfo(path).completeBaseName());
    pdf.setPageLayout(QPageLayout(pageSize, orientation, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&pdf)) return fail(QStringLiteral("the PDF writer did not start"));
    const QRect sheet(0, 0, pdf.width(), pdf.height());
    TGraphPageLayout placed = layout;
    placed.ApplyProportional(QSizeF(sheet.size()), QSizeF(plot.size()));
    DrawChartPage(painter, plot, sheet, placed);
    if (!painter.end()) return fail(QStringLiteral("the PDF writer failed"));
  }
  if (!device.Failure().empty()) return fail(QString::fromStdString(device.Failure()));
  if (!file.Commit()) return fail(QString::fromStdString(file.Reason()));
  return true;
}

}  // namespace kvq
