// kvq plot: the graph of a request drawn headless to PNG, SVG or PDF, with
// the graph view's own series and chart-building code.
#include <qcustomplot.h>

#include <QSvgGenerator>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/CliCommon.h"
#include "data/DBCache.h"
#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "data/DataSource.h"
#include "foundation/Directive.h"
#include "foundation/GroupSetup.h"
#include "foundation/TimeBase.h"
#include "views/ChartPng.h"
#include "views/GraphChart.h"
#include "views/GraphPage.h"
#include "views/GraphModel.h"

namespace kvq::cli {

namespace {

const char kPlotUsage[] =
    "usage: kvq plot (-d DIR | --alias A [--user U]) --from TIME --to TIME [--multi-axes] [--markers] "
    "[--size WxH] -o FILE STATION.SENSOR...";

bool EndsWithCi(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() >= n && SameText(std::string_view(s).substr(s.size() - n), suffix);
}

// The chart as SVG: QCustomPlot drawn vectorised onto an SVG generator at the
// widget's resolution, so fonts keep the size they have in the PNG.
bool SaveSvg(QCustomPlot& plot, const QString& file, int width, int height) {
  QSvgGenerator svg;
  svg.setFileName(file);
  svg.setSize(QSize(width, height));
  svg.setViewBox(QRect(0, 0, width, height));
  svg.setResolution(plot.logicalDpiX());
  svg.setTitle(QStringLiteral("KV Quillon graph"));
  QCPPainter painter;
  if (!painter.begin(&svg)) return false;
  painter.setMode(QCPPainter::pmVectorized);
  plot.toPainter(&painter, width, height);
  return painter.end();
}

}  // namespace

int CmdPlot(Args args) {
  TRequestArgs options;
  std::string size, out;
  bool missing = false;
  if (!TakeNowOption(args) || !TakeAliasesOption(args)) return kExitUsage;
  options.Take(args, missing);
  TakeOption(args, "--size", size, missing);
  TakeOption(args, "-o", out, missing);
  TChartStyle style;
  style.MultiAxes = TakeFlag(args, "--multi-axes");
  style.ShowPointer = TakeFlag(args, "--markers");
  if (missing) return UsageError(std::string("an option lacks its value\n") + kPlotUsage);
  for (const auto& a : args)
    if (a.rfind("-", 0) == 0) return UsageError("unknown option " + a + "\n" + kPlotUsage);
  if (const std::string problem = options.Problem(); !problem.empty())
    return UsageError(problem + "\n" + kPlotUsage);
  if (out.empty() || args.empty()) return UsageError(std::string("-o and a STATION.SENSOR are needed\n") + kPlotUsage);
  int width = 1000, height = 600;
  if (!size.empty() && (!ScanStr(size, "%ix%i", width, height) || width < 100 || height < 100 || width > 20000 ||
                        height > 20000))
    return UsageError("--size " + size + " is not WIDTHxHEIGHT between 100 and 20000");
  const bool pdf = EndsWithCi(out, ".pdf"), svg = EndsWithCi(out, ".svg");
  if (!pdf && !svg && !EndsWithCi(out, ".png"))
    return UsageError("-o " + out + ": the file must end in .png, .svg or .pdf");
  auto request = std::make_unique<TDataFileStationSensor>();
  if (!options.Range(*request)) return kExitUsage;

  const auto app = MakeQtGui();  // charts and fonts want an application, no display

  const TDataStoreGroupSetup settings = GetGroupSetup("1");
  if (!options.Folder.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.Folder, ec))
      return UsageError("-d " + options.Folder + ": no such folder");
    LoadFolderRequest(options.Folder, args, *request);  // a sensor no file holds is named and left out
  } else {
    request->SourceType = kSourceDatabase;
    if (!LoadDatabaseRequest(options.Alias, options.User, args, "", *request)) return kExitFailed;
  }

  TGraphModel model;
  model.Load(*request, settings, ViewDataCache(), false, style.MultiAxes);
  QCustomPlot plot;
  plot.resize(width, height);
  TRangeOptions ranges;
  ranges.BestView = true;  // the view's setting when none is stored
  BuildChart(plot, model, style, ranges);
  const QString file = QString::fromStdString(out);
  // a PDF is a printed page: landscape A4, the chart in its own shape
  QString pdfError;
  const bool saved = pdf   ? WriteChartPdf(plot, TGraphPageLayout(), file, QPageLayout::Landscape,
                                           QPageSize(QPageSize::A4), &pdfError)
                     : svg ? SaveSvg(plot, file, width, height)
                           : SaveChartPng(plot, out, width, height);
  ViewDataCache().Clear();
  DBConnection().Disconnect();
  if (!saved) {
    if (!pdfError.isEmpty())
      std::fprintf(stderr, "kvq: %s\n", pdfError.toLocal8Bit().constData());
    else
      std::fprintf(stderr, "kvq: cannot write %s\n", out.c_str());
    return kExitFailed;
  }
  std::size_t points = 0;
  for (const auto& s : model.Series()) points += s.Times.size();
  std::printf("%s: %zu series, %zu points\n", out.c_str(), model.Series().size(), points);
  return kExitOk;
}

}  // namespace kvq::cli
