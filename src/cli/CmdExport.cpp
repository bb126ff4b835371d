// kvq export: the graph's series of a request written as the graph view's
// Export writes them (XML, log or Excel), for scripts.
#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "data/DBCache.h"
#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "data/DataSource.h"
#include "foundation/Directive.h"
#include "foundation/GroupSetup.h"
#include "foundation/Messages.h"
#include "foundation/TimeBase.h"
#include "views/export/ExportFacts.h"
#include "views/export/ExportWriters.h"
#include "views/graph/GraphModel.h"

namespace kvq::cli {

namespace {

const char kExportUsage[] =
    "usage: kvq export (-d DIR | --alias A [--user U] [--gmt]) --from TIME --to TIME --format xml|log|xls|csv|waterml "
    "[--long] -o FILE|- STATION.SENSOR...";

// Messages go to stderr as ever; an error is remembered, so that values
// that could not be read never make a file that looks complete.
class TCountingSink : public TStderrSink {
 public:
  TCountingSink() : previous_(SetMessageSink(this)) {}
  ~TCountingSink() override { SetMessageSink(previous_); }
  TCountingSink(const TCountingSink&) = delete;
  TCountingSink& operator=(const TCountingSink&) = delete;
  void Show(MessageKind kind, std::string_view text) override {
    if (kind == MessageKind::Error) ++errors_;
    TStderrSink::Show(kind, text);
  }
  int Errors() const { return errors_; }

 private:
  TMessageSink* previous_;
  int errors_ = 0;
};

}  // namespace

int CmdExport(Args args) {
  TRequestArgs options;
  std::string formatText, out;
  if (!TakeNowOption(args) || !TakeAliasesOption(args)) return kExitUsage;
  options.Take(args);
  TakeOption(args, "--format", formatText);
  TakeOption(args, "-o", out);
  const bool longForm = TakeFlag(args, "--long");
  // a database that stores UTC (as `kvq import --gmt` stores it)
  const bool gmt = TakeFlag(args, "--gmt");
  if (const std::string problem = options.Problem(); !problem.empty())
    return UsageError(problem + "\n" + kExportUsage);
  if (formatText.empty() || out.empty() || args.empty())
    return UsageError(std::string("--format, -o and a STATION.SENSOR are needed\n") + kExportUsage);
  int format = 0;
  if (SameText(formatText, "xml"))
    format = kExportXml;
  else if (SameText(formatText, "log"))
    format = kExportLog;
  else if (SameText(formatText, "xls"))
    format = kExportXls;
  else if (SameText(formatText, "csv"))
    format = longForm ? kExportCsvLong : kExportCsv;
  else if (SameText(formatText, "waterml"))
    format = kExportWaterMl;
  else
    return UsageError("--format " + formatText + ": the formats are xml, log, xls, csv and waterml");
  if (longForm && format != kExportCsvLong) return UsageError("--long goes with --format csv only");
  if (gmt && options.Alias.empty()) return UsageError("--gmt goes with --alias: data files keep local times");
  auto request = std::make_unique<TDataFileStationSensor>();
  if (!options.Range(*request)) return kExitUsage;
  std::error_code ec;
  if (!options.Folder.empty() && !std::filesystem::is_directory(options.Folder, ec))
    return UsageError("-d " + options.Folder + ": no such folder");

  const auto app = MakeQtCore();
  TCountingSink messages;
  bool all = true;  // every sensor found
  if (!options.Folder.empty()) {
    all = LoadFolderRequest(options.Folder, args, *request);  // a sensor no file holds is named and left out
    if (request->Count == 0) return kExitFailed;      // nothing to write: the old file stays
  } else {
    request->SourceType = kSourceDatabase;
    request->UseGMT = gmt;
    if (!LoadDatabaseRequest(options.Alias, options.User, args, "", *request, &all)) return kExitFailed;
    if (request->Count == 0) return kExitFailed;  // nothing to write: the old file stays
  }
  TGraphModel model;
  model.Load(*request, GetGroupSetup("1"), ViewDataCache(), false, false);
  // WaterML says what the database knows of each sensor: unit, station, flags
  std::vector<TSeriesFacts> facts;
  if (format == kExportWaterMl && messages.Errors() == 0) {
    try {
      facts = ReadExportFacts(model, ViewDataCache());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kvq: the sensors' units and flags could not be read: %s\n", e.what());
      ViewDataCache().Clear();
      DBConnection().Disconnect();
      std::fprintf(stderr, "kvq: %s was not written\n", out.c_str());
      return kExitFailed;
    }
  }
  ViewDataCache().Clear();
  DBConnection().Disconnect();
  if (messages.Errors() > 0) {
    std::fprintf(stderr, "kvq: %s was not written: values of the sensors could not be read\n", out.c_str());
    return kExitFailed;
  }

  std::string error, warning;
  if (!WriteExport(model, format, out, &error, &warning, &facts)) {
    std::fprintf(stderr, "kvq: %s\n", error.c_str());
    return kExitFailed;
  }
  if (!warning.empty()) std::fprintf(stderr, "kvq: %s\n", warning.c_str());
  std::fprintf(SummaryStream(out), "%s\n", ExportSummary(model, out).c_str());
  if (!FlushOutput()) return kExitFailed;  // the summary could not be written
  return all ? kExitOk : kExitFailed;
}

}  // namespace kvq::cli
