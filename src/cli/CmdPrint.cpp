// kvq print: printouts written to PDF through the print templates, as the
// print preview prints them: the rows of a list (values or statistics at an
// interval) and the station and sensor sheets.
#include <QCoreApplication>
#include <QPageLayout>
#include <QPageSize>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "data/DBCache.h"
#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "foundation/Directive.h"
#include "foundation/GroupSetup.h"
#include "foundation/TimeBase.h"
#include "params/SensorParms.h"
#include "params/StationParms.h"
#include "views/lists/DBList.h"
#include "views/lists/DBListPrint.h"
#include "views/lists/IntervalList.h"
#include "views/lists/ListPieces.h"
#include "views/lists/ListPrint.h"
#include "views/print/PrintGrid.h"
#include "views/print/Report.h"

namespace kvq::cli {

namespace {

// Two forms: a list printout from a folder or an alias, and a station or sensor sheet, which only
// an alias can supply.
const char kPrintUsage[] =
    "usage: kvq print (-d DIR | --alias A [--user U]) --from TIME --to TIME --interval NAME [--stats KIND,...] [--paper A4|Letter] "
    "[--landscape] -o FILE.pdf|- STATION.SENSOR...\n"
    "       kvq print --alias A [--user U] --station ID [--sensor NAME] [--paper A4|Letter] [--landscape] "
    "-o FILE.pdf|-";

// The list's rows as the grid of a printout: two heading rows (station over
// sensor, or STATION.SENSOR over the statistic), then a row per time.
bool Paper(const std::string& name, QPageSize::PageSizeId& paper) {
  // Maps the name to a Qt page size; any other name returns false and leaves paper unchanged.
  if (SameText(name, "A4")) paper = QPageSize::A4;
  else if (SameText(name, "Letter")) paper = QPageSize::Letter;
  else return false;
  return true;
}

int WriteReport(TReport& report, const std::string& out, QPageSize::PageSizeId paper, bool landscape) {
  // 12 mm margins on every side, whatever the paper and orientation.
  const QPageLayout layout(QPageSize(paper), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                           QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
  QString error;
  int pages = 0;
  if (!report.WritePdf(QString::fromStdString(out), layout, &error, &pages)) {
    std::fprintf(stderr, "kvq: %s\n", error.toStdString().c_str());
    return kExitFailed;
  }
  // The summary goes to SummaryStream(out) and agrees in number: "1 page", "3 pages".
  std::fprintf(SummaryStream(out), "%s: %d page%s\n", out.c_str(), pages, pages == 1 ? "" : "s");
  return FlushOutput() ? kExitOk : kExitFailed;
}

// Terminal lines of a database message: its "\n\r" and "\r\n" become "\n".
std::string TerminalText(const std::string& text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Either order of the two characters counts as a line break: "a\n\rb\r\nc" gives "a\nb\nc". A
    // lone "\r" or "\n" is kept, so "\n\r\n" gives "\n\n".
    const bool pair = i + 1 < text.size() && ((text[i] == '\n' && text[i + 1] == '\r') || (text[i] == '\r' && text[i + 1] == '\n'));
    lines += pair ? '\n' : text[i];
    // Skips the second character of a pair, which has already been written as one "\n".
    if (pair) ++i;
  }
  return lines;
}

// The station sheet, or the sensor sheet of `sensor` at the station, of the
// database of `alias`, as the parameter windows print them.
int PrintSheet(const std::string& alias, const std::string& user, const std::string& station,
               const std::string& sensor, const std::string& out, QPageSize::PageSizeId paper, bool landscape) {
  std::string error;
  // The connection has to come before DBConnection().Database() is read on the next line.
  if (!ConnectAlias(alias, user, error)) {
    std::fprintf(stderr, "kvq: %s\n", error.c_str());
    return kExitFailed;
  }
  const QSqlDatabase db = DBConnection().Database();
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::string> unreadable;
  TParmsResult result;
  // An empty sensor means the station sheet; otherwise the sensor sheet of that sensor at the
  // station.
  if (sensor.empty()) {
    TStationParms parms;
    result = LoadStationParms(db, station, parms);
    if (result.Success && result.Found) values = StationSheetParameters(parms);
    // Unreadable fields are collected whether or not the load succeeded, so their warnings are
    // printed even before a failure.
    unreadable = parms.Fields.Unreadable;
  } else {
    TSensorParms parms;
    result = LoadSensorParms(db, station, sensor, AliasSourceType(alias), parms);
    if (result.Success && result.Found) values = SensorSheetParameters(parms);
    unreadable = parms.Fields.Unreadable;
  }
  // a value that is no time of day prints empty, as the window shows it
  for (const std::string& reason : unreadable)
    std::fprintf(stderr, "kvq: warning: %s\n", TerminalText(reason).c_str());
  if (!result.Success) {
    std::fprintf(stderr, "kvq: %s\n", TerminalText(result.ErrorText()).c_str());
    return kExitFailed;
  }
  // A successful query that found nothing is still a failure, reported in the terms of the sheet
  // that was asked for.
  if (!result.Found) {
    if (sensor.empty())
      std::fprintf(stderr, "kvq: the database of %s has no station %s\n", alias.c_str(), station.c_str());
    else
      std::fprintf(stderr, "kvq: the database of %s has no sensor %s at station %s\n", alias.c_str(), sensor.c_str(),
                   station.c_str());
    return kExitFailed;
  }
  TReport report;
  QString message;
  const TPrintTexts texts{QString::fromStdString(alias), QString()};
  // The template follows the same empty-sensor test, so it matches the values gathered above.
  if (PrepareSheetReport(report, QString::fromLatin1(sensor.empty() ? kStationSheetTemplate : kSensorSheetTemplate),
                         values, texts, &message) != TPrepareResult::Ready) {
    std::fprintf(stderr, "kvq: %s\n", message.toStdString().c_str());
    return kExitFailed;
  }
  return WriteReport(report, out, paper, landscape);
}

// A list's grid through its print template into `out`.
int PrintGrid(const TPrintGrid& grid, bool stats, const TPrintTexts& texts, const std::string& out,
              QPageSize::PageSizeId paper, bool landscape) {
  TReport report;
  TGridDataSource source(grid, stats, true);
  QString message;
  if (PrepareGridReport(report, grid, source, stats, texts, &message) != TPrepareResult::Ready) {
    std::fprintf(stderr, "kvq: %s\n", message.toStdString().c_str());
    return kExitFailed;
  }
  return WriteReport(report, out, paper, landscape);
}

}  // namespace

// The paper name and -o are checked before the application is created. Sheet requests branch off
// before the request options are validated, so --station needs neither times nor sensors.
int CmdPrint(Args args) {
  TRequestArgs options;
  std::string intervalName, statsText, out, paperName = "A4", station, sensor;
  if (!TakeNowOption(args) || !TakeAliasesOption(args)) return kExitUsage;
  options.Take(args);
  TakeOption(args, "--interval", intervalName);
  const bool stats = TakeOption(args, "--stats", statsText);
  // When --paper is absent, paperName keeps "A4".
  TakeOption(args, "--paper", paperName);
  TakeOption(args, "--station", station);
  TakeOption(args, "--sensor", sensor);
  TakeOption(args, "-o", out);
  const bool landscape = TakeFlag(args, "--landscape");
  QPageSize::PageSizeId paper = QPageSize::A4;
  if (!Paper(paperName, paper)) return UsageError("--paper " + paperName + " is neither A4 nor Letter");
  if (out.empty()) return UsageError(std::string("-o FILE.pdf|- is needed\n") + kPrintUsage);

  const auto app = MakeQtGui();  // charts and fonts want an application, no display

  if (!station.empty() || !sensor.empty()) {
    // A --sensor given without --station, a missing alias, or a folder all count as usage errors
    // for a sheet.
    if (station.empty() || options.Alias.empty() || !options.Folder.empty())
      return UsageError(std::string("a sheet needs --alias A and --station ID\n") + kPrintUsage);
    if (!args.empty() || !intervalName.empty() || stats || !options.From.empty() || !options.To.empty())
      return UsageError(std::string("a sheet takes no sensors, times, interval or statistics\n") + kPrintUsage);
    return PrintSheet(options.Alias, options.User, station, sensor, out, paper, landscape);
  }

  if (const std::string problem = options.Problem(); !problem.empty()) return UsageError(problem + "\n" + kPrintUsage);
  if (intervalName.empty() || args.empty())
    return UsageError(std::string("--interval and a STATION.SENSOR are needed\n") + kPrintUsage);
  TListChoice choice;
  // An alias selects the database list and its intervals; it must be set before Parse.
  choice.Database = !options.Alias.empty();
  if (!choice.Parse(intervalName, stats, statsText)) return kExitUsage;
  std::error_code ec;
  // Only the folder form is checked for a folder; the alias form has none.
  if (!choice.Database && !std::filesystem::is_directory(options.Folder, ec))
    return UsageError("-d " + options.Folder + ": no such folder");
  TDataFileStationSensor request;
  if (!options.Range(request)) return kExitUsage;
  // The database printout uses these texts, while the file printout uses listTexts with the file
  // list's title.
  const TPrintTexts texts{QString::fromStdString(choice.Database ? options.Alias : options.Folder),
                          QString::fromStdString(FormatStr("%j to %j", request.Start, request.End))};
  TPrintTexts listTexts = texts;
  listTexts.Title = QString::fromLatin1(kFileListTitle);

  if (choice.Database) {
    // the database list's rows, as the list page prints them
    request.SourceType = static_cast<std::uint8_t>(AliasSourceType(options.Alias));
    bool all = true;
    if (!LoadDatabaseRequest(options.Alias, options.User, args, std::string(), request, &all)) return kExitFailed;
    if (request.Count == 0) return kExitFailed;  // each sensor named already
    TDBListModel list(ViewDataCache());
    list.Retrieve(request);
    choice.Apply(list);
    if (list.Refresh() == TDBListModel::TRefresh::TooManyRows) {
      std::fprintf(stderr, "kvq: %s\n", list.Message().c_str());
      return kExitFailed;
    }
    const int written = PrintGrid(TDBListPrintGrid(list), stats, texts, out, paper, landscape);
    // A failed write returns its own code; otherwise success still needs every sensor to have been
    // found.
    return written != kExitOk ? written : all ? kExitOk : kExitFailed;
  }

  const bool all = LoadFolderRequest(options.Folder, args, request);
  if (request.Count == 0) return kExitFailed;  // each sensor named already
  TIntervalList list(GetGroupSetup("1"));
  choice.Apply(list);
  if (!list.Load(request)) {
    std::fprintf(stderr, "kvq: the data files of the sensors could not be opened\n");
    return kExitFailed;
  }
  const int written = PrintGrid(IntervalListPrintGrid(list, request.Start), stats, listTexts, out, paper, landscape);
  // Same rule as for the database printout: a write failure first, then whether every sensor was
  // found.
  return written != kExitOk ? written : all ? kExitOk : kExitFailed;
}

}  // namespace kvq::cli
