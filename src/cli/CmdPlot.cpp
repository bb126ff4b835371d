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
#include "data/OutputDevice.h"
#include "foundation/Directive.h"
#include "foundation/GroupSetup.h"
#include "foundation/OutputFile.h"
#include "foundation/TimeBase.h"
#include "views/graph/ChartPng.h"
#include "views/graph/GraphChart.h"
#include "views/graph/GraphModel.h"
#include "views/graph/GraphPage.h"

namespace kvq::cli {

namespace {

const char kPlotUsage[] =
    "usage: kvq plot (-d DIR | --alias A [--user U]) --from TIME --to TIME [--multi-axes] [--markers] "
    "[--size WxH] [--format png|svg|pdf] -o FILE|- STATION.SENSOR...";

bool EndsWithCi(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() >= n && SameText(std::string_view(s).substr(s.size() - n), suffix);
}

// The chart as SVG: QCustomPlot drawn vectorised onto an SVG generator at the
// widget's resolution, so fonts keep the size they have in the PNG.
bool SaveSvg(QCustomPlot& plot, const std::string& path, int width, int height, std::string& error) {
  TOutputFile file;
  if (!file.Open(path)) {
    error = file.Error();
    return false;
  }
  TOutputDevice device(file);
  QSvgGenerator svg;
  svg.setOutputDevice(&device);
  svg.setSize(QSize(width, height));
  svg.setViewBox(QRect(0, 0, width, height));
  svg.setResolution(plot.logicalDpiX());
  svg.setTitle(QStringLiteral("KV Quillon graph"));
  QCPPainter painter;
  if (!painter.begin(&svg)) {
    error = path + ": the SVG writer did not start";
    return false;
  }
  painter.setMode(QCPPainter::pmVectorized);
  plot.toPainter(&painter, width, height);
  const bool drawn = painter.end();
  if (!device.Failure().empty()) {
    error = path + ": " + device.Failure();
    return false;
  }
  if (!drawn) {
    error = path + ": the SVG writer failed";
    return false;
  }
  if (!file.Commit()) {
    error = file.Error();
    return false;
  }
  return true;
}

}  // namespace

int CmdPlot(Args args) {
  TRequestArgs options;
  std::string size, out;
  if (!TakeNowOption(args) || !TakeAliasesOption(args)) return kExitUsage;
  options.Take(args);
  TakeOption(args, "--size", size);
  TakeOption(args, "-o", out);
  std::string formatText;
  TakeOption(args, "--format", formatText);
  TChartStyle style;
  style.MultiAxes = TakeFlag(args, "--multi-axes");
  style.ShowPointer = TakeFlag(args, "--markers");
  if (const std::string problem = options.Problem(); !problem.empty())
    return UsageError(problem + "\n" + kPlotUsage);
  if (out.empty() || args.empty()) return UsageError(std::string("-o and a STATION.SENSOR are needed\n") + kPlotUsage);
  int width = 1000, height = 600;
  if (!size.empty() && (!ScanStr(size, "%ix%i", width, height) || width < 100 || height < 100 || width > 20000 ||
                        height > 20000))
    return UsageError("--size " + size + " is not WIDTHxHEIGHT between 100 and 20000");
  // the format named, else the file's ending
  if (!formatText.empty() && !SameText(formatText, "png") && !SameText(formatText, "svg") &&
      !SameText(formatText, "pdf"))
    return UsageError("--format " + formatText + ": the formats are png, svg and pdf");
  const auto is = [&](const char* format) {
    return formatText.empty() ? EndsWithCi(out, (std::string(".") + format).c_str()) : SameText(formatText, format);
  };
  const bool pdf = is("pdf"), svg = is("svg");
  if (!pdf && !svg && !is("png"))
    return UsageError("-o " + out + ": the file must end in .png, .svg or .pdf, or --format name one");
  auto request = std::make_unique<TDataFileStationSensor>();
  if (!options.Range(*request)) return kExitUsage;

  const auto app = MakeQtGui();  // charts and fonts want an application, no display

  const TDataStoreGroupSetup settings = GetGroupSetup("1");
  bool all = true;  // every sensor found
  if (!options.Folder.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.Folder, ec))
      return UsageError("-d " + options.Folder + ": no such folder");
    all = LoadFolderRequest(options.Folder, args, *request);  // a sensor no file holds is named and left out
  } else {
    request->SourceType = kSourceDatabase;
    if (!LoadDatabaseRequest(options.Alias, options.User, args, "", *request, &all)) return kExitFailed;
  }
  // nothing to draw: no empty chart, the old file stays
  if (request->Count == 0) return kExitFailed;

  TGraphModel model;
  model.Load(*request, settings, ViewDataCache(), false, style.MultiAxes);
  QCustomPlot plot;
  plot.resize(width, height);
  TRangeOptions ranges;
  ranges.BestView = true;  // the view's setting when none is stored
  BuildChart(plot, model, style, ranges);
  // a PDF is a printed page: landscape A4, the chart in its own shape
  QString pdfError;
  std::string error;
  const bool saved = pdf   ? WriteChartPdf(plot, TGraphPageLayout(), QString::fromStdString(out),
                                           QPageLayout::Landscape, QPageSize(QPageSize::A4), &pdfError)
                     : svg ? SaveSvg(plot, out, width, height, error)
                           : SaveChartPng(plot, out, width, height, &error);
  ViewDataCache().Clear();
  DBConnection().Disconnect();
  if (!saved) {
    std::fprintf(stderr, "kvq: %s\n", pdf ? pdfError.toLocal8Bit().constData() : error.c_str());
    return kExitFailed;
  }
  std::size_t points = 0;
  for (const auto& s : model.Series()) points += s.Times.size();
  std::fprintf(SummaryStream(out), "%s: %zu series, %zu points\n", out.c_str(), model.Series().size(), points);
  return FlushOutput() && all ? kExitOk : kExitFailed;
}

}  // namespace kvq::cli
