// The graph's printed page: the margin rules, proportional margins, the
// drawing on any device, the PDF file (read back with poppler's pdfinfo and
// pdftotext), and the print preview dialog under the file-chooser seam.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>

#include <cmath>
#include <cstdlib>

#include "GraphFixtures.h"
#include "app/DialogRunner.h"
#include "app/FileChooser.h"
#include "data/DBCache.h"
#include "foundation/GroupSetup.h"
#include "foundation/Messages.h"
#include "views/graph/GraphChart.h"
#include "views/graph/GraphModel.h"
#include "views/graph/GraphPage.h"
#include "views/graph/GraphView.h"
#include "views/graph/PrintPreview.h"

using namespace kvq;
using namespace kvq::testing;

namespace {

// A day of RIVER.STAGE, RIVER.RAIN and RIVER.LAKE drawn as the graph view
// draws it, in a chart of the given on-screen size.
struct TRiverChart {
  QTemporaryDir dir;
  TGraphModel model;
  QCustomPlot plot;
  explicit TRiverChart(QSize size = QSize(1000, 600), bool multiAxes = false) {
    const std::string path = MakeRiverDay(dir);
    auto request = FileRequest(At(0, 0), At(23, 59), {{path, {"RIVER.STAGE", "RIVER.RAIN", "RIVER.LAKE"}}});
    model.Load(*request, DefaultGroupSetup("1"), ViewDataCache(), false, multiAxes);
    plot.resize(size);
    TChartStyle style;
    style.MultiAxes = multiAxes;
    TRangeOptions ranges;
    ranges.BestView = true;
    BuildChart(plot, model, style, ranges);
    plot.replot();
  }
  // The tick labels the chart shows on its left and bottom axes.
  QStringList TickLabels(QCPAxis::AxisType type) {
    QStringList labels;
    for (QCPAxis* axis : plot.axisRect()->axes(type))
      if (axis->visible())
        for (const QString& l : axis->tickVectorLabels()) labels << l.split('\n');
    return labels;
  }
};

// The axes of any finite data: value labels that read as numbers (two
// decimals, an exponent once they would be too long), never none and never
// a 30-digit one; the time under each tick with the date under the first.
TEST(GraphAxes, TicksForAnyFiniteRangeAndTwoLineTimes) {
  struct Case {
    const char* name;
    float (*value)(int row);
  };
  const Case cases[] = {
      {"ordinary", [](int r) { return float(r % 7) * 0.3f; }},
      {"a spike of 1e18", [](int r) { return r == 500 ? 1e18f : float(r % 7); }},
      {"near the float limits", [](int r) { return r % 2 ? 3e38f : -3e38f; }},
      {"flat", [](int) { return 2.5f; }},
      {"flat near the float limits", [](int) { return 3e38f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const auto value = c.value;
    const std::string path =
        MakeFile(dir, "RIVER", {"RIVER.A"}, 1440, [value](int r, int) { return Bits(value(r)); });
    TGraphModel model;
    model.Load(*FileRequest(At(0, 0), At(23, 59), {{path, {"RIVER.A"}}}), DefaultGroupSetup("1"), ViewDataCache(),
               false, false);
    QCustomPlot plot;
    plot.resize(900, 500);
    TRangeOptions ranges;
    ranges.BestView = true;
    BuildChart(plot, model, TChartStyle{}, ranges);
    plot.replot();
    // the data lie within the axis
    const QCPRange shown = plot.axisRect()->axis(QCPAxis::atLeft)->range();
    for (int r : {0, 1, 500, 1439}) EXPECT_TRUE(shown.contains(double(value(r)))) << r << " " << value(r);
    const QStringList values = plot.axisRect()->axis(QCPAxis::atLeft)->tickVectorLabels().toList();
    EXPECT_GE(values.size(), 2) << values.join(" ").toStdString();
    for (const QString& label : values) {
      bool number = false;
      label.toDouble(&number);
      EXPECT_TRUE(number) << label.toStdString();
      EXPECT_LE(label.size(), 12) << label.toStdString();
    }
    const QStringList times = plot.axisRect()->axis(QCPAxis::atBottom)->tickVectorLabels().toList();
    ASSERT_GE(times.size(), 2);
    EXPECT_EQ(times.front(), "00:00\n03/07/2009");
    for (qsizetype i = 1; i < times.size(); ++i) EXPECT_FALSE(times[i].contains('\n')) << times[i].toStdString();
    EXPECT_EQ(plot.axisRect()->axis(QCPAxis::atBottom)->tickLabelRotation(), 0);
  }
}

// Runs a poppler tool and returns what it printed.
QString Poppler(const QString& tool, const QStringList& args) {
  QProcess p;
  p.start(tool, args);
  EXPECT_TRUE(p.waitForStarted(10000)) << tool.toStdString() << " is missing: install poppler-utils";
  p.waitForFinished(60000);
  EXPECT_EQ(p.exitCode(), 0) << tool.toStdString() << " " << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The largest text in the PDF, in points: the narrow side of each word's box
// (pdftotext -bbox), which is its height also where the word is turned.
double TallestWord(const QString& pdf) {
  const QString html = Poppler(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
  static const QRegularExpression word(
      QStringLiteral(R"re(xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)")re"));
  double tallest = 0;
  for (auto it = word.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    const double w = m.captured(3).toDouble() - m.captured(1).toDouble();
    const double h = m.captured(4).toDouble() - m.captured(2).toDouble();
    tallest = std::max(tallest, std::min(w, h));
  }
  return tallest;
}

}  // namespace

// ---- the margins ------------------------------------------------------------------

// A typed margin plus the one across the page must stay below 100; only the
// opposite side counts; a refused edit changes nothing, an accepted one drops
// proportional printing.
TEST(GraphPage, MarginEditsAgainstTheOppositeMargin) {
  struct TCase {
    TMarginSide side;
    int value;
    int opposite;  // the margin across the page
    bool accepted;
  } cases[] = {
      {TMarginSide::Top, 60, 40, false},    // 100
      {TMarginSide::Top, 55, 40, true},     // 95
      {TMarginSide::Bottom, 60, 40, false},
      {TMarginSide::Bottom, 59, 40, true},  // 99
      {TMarginSide::Left, 50, 50, false},
      {TMarginSide::Left, 0, 99, true},
      {TMarginSide::Right, 85, 15, false},
      {TMarginSide::Right, 84, 15, true},
      {TMarginSide::Top, 90, 5, true},      // the left and right margins (60) do not count
      {TMarginSide::Left, -5, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "side " << int(c.side) << " value " << c.value << " opposite " << c.opposite);
    TGraphPageLayout layout;
    layout.Margins = {60, 60, 60, 60};
    layout.Margins.Set(Opposite(c.side), c.opposite);
    layout.Remember();
    const TPageMargins before = layout.Margins;
    EXPECT_EQ(layout.SetMargin(c.side, c.value), c.accepted);
    TPageMargins expected = before;
    if (c.accepted) expected.Set(c.side, c.value);
    EXPECT_EQ(layout.Margins, expected);
    EXPECT_EQ(layout.Proportional, !c.accepted);
    EXPECT_EQ(layout.CanReset(), c.accepted && c.value != before.Get(c.side));
  }
}

TEST(GraphPage, ResetGoesBackToTheRememberedMargins) {
  TGraphPageLayout layout;
  layout.Margins = {10, 20, 30, 40};
  layout.Remember();
  EXPECT_FALSE(layout.CanReset());
  ASSERT_TRUE(layout.SetMargin(TMarginSide::Left, 25));
  ASSERT_TRUE(layout.SetMargin(TMarginSide::Bottom, 5));
  EXPECT_TRUE(layout.CanReset());
  layout.Reset();
  EXPECT_EQ(layout.Margins, (TPageMargins{10, 20, 30, 40}));
  EXPECT_FALSE(layout.CanReset());
  // the same margins typed by hand leave nothing to reset
  ASSERT_TRUE(layout.SetMargin(TMarginSide::Top, 20));
  EXPECT_FALSE(layout.CanReset());
}

// Proportional margins centre the chart in its own shape, 15 % on the side
// that limits it, on portrait and landscape paper alike.
TEST(GraphPage, ProportionalMarginsKeepTheChartShape) {
  const QSizeF a4(595, 842), a4Landscape(842, 595);
  struct TCase {
    QSizeF page;
    QSizeF chart;
  } cases[] = {
      {a4Landscape, {1000, 600}}, {a4, {1000, 600}},     {a4Landscape, {600, 1000}}, {a4, {600, 1000}},
      {a4Landscape, {800, 800}},  {a4Landscape, {2000, 300}}, {a4, {300, 2000}},  {a4Landscape, {842, 595}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "page " << c.page.width() << "x" << c.page.height() << " chart "
                                    << c.chart.width() << "x" << c.chart.height());
    const TPageMargins m = ProportionalMargins(c.page, c.chart);
    EXPECT_EQ(m.Left, m.Right);
    EXPECT_EQ(m.Top, m.Bottom);
    EXPECT_EQ(std::min(m.Left, m.Top), 15);
    EXPECT_GE(std::max(m.Left, m.Top), 15);
    // the rectangle has the chart's shape, up to the whole percent the
    // margins are kept in (half a percent of the page at each edge)
    const QRect page(0, 0, int(c.page.width() * 10), int(c.page.height() * 10));
    const QRect r = MarginRect(page, m);
    const double ratio = c.chart.width() / c.chart.height();
    EXPECT_NEAR(r.width(), ratio * r.height(), 0.01 * page.width() + ratio * 0.01 * page.height());
  }
  // a chart with no area yet: the plain margins
  EXPECT_EQ(ProportionalMargins(a4, QSizeF(0, 0)), (TPageMargins{15, 15, 15, 15}));

  // applied, they also become the margins Reset goes back to; off, nothing moves
  TGraphPageLayout layout;
  layout.Margins = {1, 2, 3, 4};
  layout.ApplyProportional(a4, QSizeF(1000, 600));
  EXPECT_EQ(layout.Margins, ProportionalMargins(a4, QSizeF(1000, 600)));
  EXPECT_EQ(layout.ResetMargins, layout.Margins);
  layout.Proportional = false;
  layout.Margins = {1, 2, 3, 4};
  layout.ApplyProportional(a4, QSizeF(1000, 600));
  EXPECT_EQ(layout.Margins, (TPageMargins{1, 2, 3, 4}));
}

// ---- the drawing ------------------------------------------------------------------

// The chart fills its margin rectangle on white and leaves the margins
// without ink; it looks the same on a 96 dpi and a 600 dpi device (text
// measured on the screen but drawn on a printer would come out many times too
// big); and the chart on screen keeps its own layout afterwards.
TEST(GraphPage, DrawsInsideTheMarginsAtAnyResolution) {
  TRiverChart chart;
  const QPointF before(chart.plot.xAxis->coordToPixel(chart.plot.xAxis->range().center()),
                       chart.plot.yAxis->coordToPixel(chart.plot.yAxis->range().center()));
  TGraphPageLayout layout;
  layout.Margins = {10, 20, 5, 30};
  const QColor blank(255, 0, 255);
  std::vector<QImage> small;
  for (const int dpi : {96, 600}) {
    SCOPED_TRACE(dpi);
    QImage page(11 * dpi, static_cast<int>(8.5 * dpi), QImage::Format_RGB32);
    page.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    page.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
    page.fill(blank);
    {
      QPainter painter(&page);
      DrawChartPage(painter, chart.plot, page.rect(), layout);
    }
    const QRect inside = MarginRect(page.rect(), layout.Margins);
    int outsideInk = 0, dark = 0;
    for (int y = 0; y < page.height(); y += 3)
      for (int x = 0; x < page.width(); x += 3) {
        const QColor c = page.pixelColor(x, y);
        if (!inside.contains(x, y))
          outsideInk += c != blank;
        else
          dark += c.lightness() < 128;
      }
    EXPECT_EQ(outsideInk, 0);
    EXPECT_GT(dark, 0);
    for (const QPoint corner : {inside.topLeft(), inside.bottomRight()})
      EXPECT_EQ(page.pixelColor(corner), QColor(Qt::white));
    small.push_back(page.copy(inside).scaled(220, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_Grayscale8));
  }
  double difference = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 220; ++x) difference += std::abs(qGray(small[0].pixel(x, y)) - qGray(small[1].pixel(x, y)));
  EXPECT_LT(difference / (220 * 100), 8.0) << "the page differs between 96 and 600 dpi";

  const QPointF after(chart.plot.xAxis->coordToPixel(chart.plot.xAxis->range().center()),
                      chart.plot.yAxis->coordToPixel(chart.plot.yAxis->range().center()));
  EXPECT_EQ(after, before);
  // the window keeps its own background
  const QImage screen = chart.plot.toPixmap(200, 100).toImage();
  EXPECT_EQ(screen.pixelColor(1, 1), QColor::fromRgb(kChartBackgroundRgb));
}

TEST(GraphPage, TheChartCarriesItsLayout) {
  QCustomPlot plot;
  EXPECT_EQ(ChartPageLayout(plot).Margins, TPageMargins{});
  EXPECT_TRUE(ChartPageLayout(plot).Proportional);
  TGraphPageLayout layout;
  layout.Margins = {5, 10, 20, 25};
  layout.ResetMargins = {15, 15, 15, 15};
  layout.Proportional = false;
  layout.Resolution = -40;
  SetChartPageLayout(plot, layout);
  const TGraphPageLayout read = ChartPageLayout(plot);
  EXPECT_EQ(read.Margins, layout.Margins);
  EXPECT_EQ(read.ResetMargins, layout.ResetMargins);
  EXPECT_FALSE(read.Proportional);
  EXPECT_EQ(read.Resolution, -40);
}

// ---- the PDF file -----------------------------------------------------------------

// One page in the asked orientation, with the legend's titles and the axes'
// labels as text; more detail draws smaller text.
TEST(GraphPdf, OnePageInItsOrientationWithTheChartsText) {
  TRiverChart chart;
  QTemporaryDir out;
  struct TCase {
    QPageLayout::Orientation orientation;
    int resolution;
    const char* pageSize;
  } cases[] = {
      {QPageLayout::Landscape, 0, "842 x 595 pts (A4)"},
      {QPageLayout::Portrait, 0, "595 x 842 pts (A4)"},
      {QPageLayout::Landscape, -100, "842 x 595 pts (A4)"},
  };
  std::vector<double> tallest;
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pageSize << " resolution " << c.resolution);
    const QString path = out.filePath(QStringLiteral("graph%1.pdf").arg(tallest.size()));
    TGraphPageLayout layout;
    layout.Resolution = c.resolution;
    QString error;
    ASSERT_TRUE(WriteChartPdf(chart.plot, layout, path, c.orientation, QPageSize(QPageSize::A4), &error))
        << error.toStdString();
    const QString info = Poppler(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+") + QRegularExpression::escape(QLatin1String(c.pageSize)))))
        << info.toStdString();
    const QString text = Poppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    for (const char* title : {"RIVER.STAGE", "RIVER.RAIN", "RIVER.LAKE"})
      EXPECT_TRUE(text.contains(QLatin1String(title))) << title << "\n" << text.toStdString();
    for (const auto type : {QCPAxis::atLeft, QCPAxis::atBottom}) {
      const QStringList labels = chart.TickLabels(type);
      ASSERT_FALSE(labels.isEmpty());
      for (const QString& label : labels) EXPECT_TRUE(text.contains(label)) << label.toStdString();
    }
    tallest.push_back(TallestWord(path));
  }
  // printed near their screen size (9 pt text); twice the detail, half the size
  EXPECT_GT(tallest[0], 6.0);
  EXPECT_LT(tallest[0], 20.0);
  EXPECT_NEAR(tallest[2] / tallest[0], 0.5, 0.15);
}

// A write that fails leaves no file behind and an existing file as it was.
// A printed graph says what it shows above the chart: its heading (what,
// the source, the period) is on the page, whatever the margins.
TEST(GraphPdf, TheHeadingIsPrintedAboveTheChart) {
  TRiverChart chart;
  const QString heading = QStringLiteral("Graph    Source: DEMO    Period: 03/07/2009 00:00:00 to 03/07/2009 23:59:00");
  SetChartHeading(chart.plot, heading);
  EXPECT_EQ(ChartPageLayout(chart.plot).Heading, heading);
  for (int top : {10, 0}) {
    SCOPED_TRACE(top);
    TGraphPageLayout layout = ChartPageLayout(chart.plot);
    layout.Proportional = false;
    layout.Margins = {5, top, 5, 5};
    const QString path = chart.dir.filePath(QStringLiteral("heading.pdf"));
    QString error;
    ASSERT_TRUE(WriteChartPdf(chart.plot, layout, path, QPageLayout::Landscape, QPageSize(QPageSize::A4), &error))
        << error.toStdString();
    const QString text = Poppler(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Source: DEMO"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("03/07/2009 23:59:00"))) << text.toStdString();
  }
}

// Values far off a fixed axis (3e38 under 0..100) give a PDF that reads
// back without a syntax error: their lines are drawn to a frame around the
// plotting area, not at coordinates no PDF takes.
TEST(GraphPdf, ValuesFarOffTheAxisLeaveAWholePdf) {
  QTemporaryDir dir;
  const std::string path =
      MakeFile(dir, "RIVER", {"RIVER.A"}, 120, [](int r, int) { return Bits(r % 3 ? 50.0f : (r % 2 ? 3e38f : -3e38f)); });
  TGraphModel model;
  model.Load(*FileRequest(At(0, 0), At(1, 59), {{path, {"RIVER.A"}}}), DefaultGroupSetup("1"), ViewDataCache(), false,
             false);
  QCustomPlot plot;
  plot.resize(900, 500);
  TRangeOptions ranges;
  ranges.AutoRange = false;
  ranges.BestView = false;
  ranges.YAxisMin = 0;
  ranges.YAxisMax = 100;
  TChartStyle style;
  style.ShowPointer = true;
  BuildChart(plot, model, style, ranges);
  plot.replot();
  const QString pdf = dir.filePath(QStringLiteral("far.pdf"));
  QString error;
  ASSERT_TRUE(WriteChartPdf(plot, TGraphPageLayout(), pdf, QPageLayout::Landscape, QPageSize(QPageSize::A4), &error))
      << error.toStdString();
  QProcess p;
  p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("20"), pdf, dir.filePath("page")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()).trimmed().toStdString(), "");
}

TEST(GraphPdf, AFailedWriteLeavesNoHalfFile) {
  TRiverChart chart;
  QTemporaryDir out;
  QString error;
  EXPECT_FALSE(WriteChartPdf(chart.plot, TGraphPageLayout(), out.filePath("no/such/folder/graph.pdf"),
                             QPageLayout::Landscape, QPageSize(QPageSize::A4), &error));
  EXPECT_TRUE(error.contains("graph.pdf")) << error.toStdString();

  const QString path = out.filePath("graph.pdf");
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the old graph");
  }
  error.clear();
  {
    TFileSizeLimit disk(2000);  // the disk fills up halfway through the page
    EXPECT_FALSE(WriteChartPdf(chart.plot, TGraphPageLayout(), path, QPageLayout::Landscape,
                               QPageSize(QPageSize::A4), &error));
  }
  EXPECT_FALSE(error.isEmpty());
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), QByteArray("the old graph"));
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{"graph.pdf"});
}

// ---- the dialog -------------------------------------------------------------------

namespace {

// The file chooser answers with `answer` and records what it was asked.
struct TChooser {
  QString answer;
  TFileRequest asked;
  int calls = 0;
  TFileChooser previous;
  TChooser() {
    previous = SetFileChooser([this](QWidget*, const TFileRequest& r) {
      asked = r;
      ++calls;
      return answer;
    });
  }
  ~TChooser() { SetFileChooser(previous); }
};

void ChoosePdf(TGraphPreview& preview) {
  preview.CBPrinters->setCurrentIndex(preview.CBPrinters->findText(TGraphPreview::kPdfFile));
}

}  // namespace

TEST(GraphPreview, ControlsAndADialogWithoutAChart) {
  TGraphPreview preview(nullptr);
  EXPECT_EQ(preview.windowTitle(), "Print Preview");
  const std::pair<const char*, const char*> captions[] = {
      {"BSetupPrinter", "&Setup..."}, {"BReset", "Reset &Margins"}, {"BPrint", "&Print"}, {"BClose", "Close"}};
  for (const auto& [name, caption] : captions) {
    auto* b = preview.findChild<QPushButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->text(), caption);
  }
  EXPECT_EQ(preview.RBPortrait->text(), "P&ortrait");
  EXPECT_EQ(preview.RBLandscape->text(), "&Landscape");
  EXPECT_EQ(preview.CBProp->text(), "Proport&ional");
  EXPECT_EQ(preview.ShowMargins->text(), "&View Margins");
  EXPECT_EQ(preview.Resolution->minimum(), 0);
  EXPECT_EQ(preview.Resolution->maximum(), 100);
  for (QSpinBox* edit : {preview.UDLeftMa, preview.UDTopMa, preview.UDRightMa, preview.UDBotMa}) {
    EXPECT_EQ(edit->singleStep(), 5);
    EXPECT_EQ(edit->minimum(), 0);
  }
  // the PDF file is always offered; without a printer it is the choice, and
  // its orientation can still be chosen
  ASSERT_GE(preview.CBPrinters->count(), 1);
  EXPECT_EQ(preview.CBPrinters->itemText(preview.CBPrinters->count() - 1), TGraphPreview::kPdfFile);
  if (preview.CBPrinters->count() == 1) {
    EXPECT_TRUE(preview.PdfChosen());
    EXPECT_FALSE(preview.BSetupPrinter->isEnabled());
  }
  EXPECT_TRUE(preview.Orientation->isEnabled());
  // nothing to print
  EXPECT_FALSE(preview.CBProp->isEnabled());
  EXPECT_FALSE(preview.Resolution->isEnabled());
  EXPECT_FALSE(preview.GBMargins->isEnabled());
  EXPECT_FALSE(preview.BPrint->isEnabled());
  EXPECT_TRUE(preview.BClose->isEnabled());
}

// The dialog's margin edits follow the layout's rule, set refused values
// back, uncheck Proportional; Reset restores; Proportional and the
// orientation recompute the margins for the page.
TEST(GraphPreview, MarginsProportionalAndOrientation) {
  TRiverChart chart(QSize(1000, 600));
  TGraphPreview preview(&chart.plot);
  ChoosePdf(preview);
  const auto shown = [&] {
    return TPageMargins{preview.UDLeftMa->value(), preview.UDTopMa->value(), preview.UDRightMa->value(),
                        preview.UDBotMa->value()};
  };
  struct TCase {
    QRadioButton* button;
    QPageLayout::Orientation orientation;
  } orientations[] = {{preview.RBPortrait, QPageLayout::Portrait}, {preview.RBLandscape, QPageLayout::Landscape}};
  for (const TCase& c : orientations) {
    SCOPED_TRACE(int(c.orientation));
    c.button->click();
    EXPECT_EQ(preview.CurrentPage().orientation(), c.orientation);
    EXPECT_TRUE(preview.CBProp->isChecked());
    const TPageMargins expected =
        ProportionalMargins(preview.CurrentPage().paintRect(QPageLayout::Point).size(), QSizeF(1000, 600));
    EXPECT_EQ(preview.Layout().Margins, expected);
    EXPECT_EQ(shown(), expected);
    EXPECT_FALSE(preview.BReset->isEnabled());
  }
  const TPageMargins proportional = preview.Layout().Margins;

  preview.UDBotMa->setValue(40);
  EXPECT_FALSE(preview.CBProp->isChecked());
  EXPECT_FALSE(preview.Layout().Proportional);
  EXPECT_TRUE(preview.BReset->isEnabled());
  preview.UDTopMa->setValue(60);  // 60 + 40
  EXPECT_EQ(preview.UDTopMa->value(), proportional.Top);
  EXPECT_EQ(preview.Layout().Margins.Top, proportional.Top);
  preview.UDTopMa->setValue(55);
  EXPECT_EQ(preview.Layout().Margins, (TPageMargins{proportional.Left, 55, proportional.Right, 40}));
  EXPECT_FALSE(ChartPageLayout(chart.plot).Proportional);  // stored with the chart
  EXPECT_EQ(ChartPageLayout(chart.plot).Margins.Top, 55);

  preview.BReset->click();
  EXPECT_EQ(preview.Layout().Margins, proportional);
  EXPECT_EQ(shown(), proportional);
  EXPECT_FALSE(preview.BReset->isEnabled());

  // a portrait page with proportional printing back on: the wide chart gets
  // the 15 % at its sides and more above and below
  preview.UDLeftMa->setValue(30);
  preview.RBPortrait->click();
  EXPECT_EQ(preview.Layout().Margins.Left, 30);  // by hand: the page does not move it
  preview.CBProp->click();
  EXPECT_TRUE(preview.Layout().Proportional);
  EXPECT_EQ(preview.Layout().Margins.Left, 15);
  EXPECT_GT(preview.Layout().Margins.Top, 15);

  preview.Resolution->setValue(30);
  EXPECT_EQ(preview.Layout().Resolution, -70);
  EXPECT_EQ(ChartPageLayout(chart.plot).Resolution, -70);
}

// "&Print" with "PDF file" writes the page through the file chooser and
// closes; a cancelled chooser writes nothing and a failed write says so, and
// both keep the preview open.
TEST(GraphPreview, PrintToAPdfFile) {
  TRiverChart chart;
  QTemporaryDir out;
  TChooser chooser;
  TRecordingSink sink;
  TGraphPreview preview(&chart.plot);
  ChoosePdf(preview);
  preview.RBPortrait->click();
  preview.setResult(-1);

  preview.BPrint->click();  // cancelled
  EXPECT_EQ(chooser.calls, 1);
  EXPECT_EQ(chooser.asked.Kind, TFileDialogKind::Save);
  EXPECT_EQ(chooser.asked.Filter, "PDF files (*.pdf)");
  EXPECT_EQ(chooser.asked.DefaultSuffix, "pdf");
  EXPECT_TRUE(QDir(out.path()).isEmpty());
  EXPECT_EQ(preview.result(), -1);

  chooser.answer = out.filePath("missing/graph.pdf");
  preview.BPrint->click();
  ASSERT_EQ(sink.Texts(MessageKind::Error).size(), 1u);
  EXPECT_NE(sink.Texts(MessageKind::Error)[0].find("graph.pdf"), std::string::npos);
  EXPECT_EQ(preview.result(), -1);

  chooser.answer = out.filePath("graph.pdf");
  preview.BPrint->click();
  EXPECT_EQ(preview.result(), QDialog::Accepted);
  const QString info = Poppler(QStringLiteral("pdfinfo"), {chooser.answer});
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
  const QSizeF page = preview.CurrentPage().fullRect(QPageLayout::Point).size();
  EXPECT_LT(page.width(), page.height());
  EXPECT_TRUE(info.contains(QStringLiteral("%1 x %2 pts").arg(std::lround(page.width())).arg(std::lround(page.height()))))
      << info.toStdString();
  EXPECT_EQ(sink.Texts(MessageKind::Error).size(), 1u);
}

// The graph view's Print opens the preview on its chart.
TEST(GraphPreview, TheGraphViewsPrintOpensIt) {
  class TNoServices : public TQuillonServices {
   public:
    void RetrieveData(DateTimeValue, DateTimeValue) override {}
    void RefreshViews() override {}
    bool IsPostProcessed() const override { return false; }
    int DataSourceType() const override { return kSourceOmbrix2; }
    bool UseGMTData() const override { return false; }
    DateTimeValue Period(bool) const override { return 0; }
    void SetPeriod(bool, DateTimeValue) override {}
    std::uint64_t SourceGeneration() const override { return 1; }
    TDBViewDataCache& DataCache() override { return ViewDataCache(); }
    void SetStatusPanel2(const QString&) override {}
    TFileServer& FileServer() override { std::abort(); }
    const TDataStoreGroupSetup& GroupSettings() const override { return settings; }
    TDataStoreGroupSetup settings = DefaultGroupSetup("1");
  } services;
  TfrmGraph view(&services);
  int opened = 0;
  TScopedDialogRunner runner([&](QDialog& d) {
    auto* preview = dynamic_cast<TGraphPreview*>(&d);
    EXPECT_NE(preview, nullptr);
    if (preview) {
      EXPECT_TRUE(preview->BPrint->isEnabled());  // it has the chart
    }
    ++opened;
    return int(QDialog::Rejected);
  });
  view.Print();
  EXPECT_EQ(opened, 1);
}

// Not a check: with KVQ_SCREENSHOT_DIR set, writes the river day's page as
// PDF in landscape and portrait and a picture of the preview dialog there,
// for a person to look at (scripts/screenshot-print turns the PDFs
// into PNGs). Skipped otherwise.
TEST(GraphPrintScreenshots, Save) {
  const QString folder = kvq::testing::ScreenshotFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "KVQ_SCREENSHOT_DIR not set";
  TRiverChart chart(QSize(1000, 600));
  for (const auto& [name, orientation] : {std::pair{"graph-print-landscape", QPageLayout::Landscape},
                                          std::pair{"graph-print-portrait", QPageLayout::Portrait}}) {
    QString error;
    EXPECT_TRUE(WriteChartPdf(chart.plot, TGraphPageLayout(), folder + "/" + name + ".pdf", orientation,
                              QPageSize(QPageSize::A4), &error))
        << error.toStdString();
  }
  TGraphPreview preview(&chart.plot);
  preview.CBPrinters->setCurrentIndex(preview.CBPrinters->findText(TGraphPreview::kPdfFile));
  preview.show();
  Settle(400);
  EXPECT_TRUE(preview.grab().save(folder + "/dialog-graph-preview.png"));
  preview.RBPortrait->click();
  preview.UDTopMa->setValue(10);
  preview.Resolution->setValue(0);
  Settle(400);
  EXPECT_TRUE(preview.grab().save(folder + "/dialog-graph-preview-portrait.png"));
}
