// kvq entries: the station-sensor entries the station tree is built from,
// read by the main window's own loader, with its filter when one is given.
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/EntryLoader.h"
#include "app/Filters.h"
#include "app/Groupings.h"
#include "cli/CliCommon.h"
#include "data/DataDef.h"
#include "data/DataSource.h"
#include "data/DBConnect.h"
#include "data/ReadOnlyQuery.h"
#include "data/SqlDateTime.h"
#include "store/FileSrvr.h"

namespace kvq::cli {

namespace {

const char kUsage[] =
    "usage: kvq entries (-d DIR | --alias ALIAS [--user NAME]) [--filter FILE] [--disabled] [--aliases FILE]";


// The fields the groupings of `sourceType` file entries under, besides the
// station and the sensor, in the order of their kinds.
std::vector<TNodeKind> GroupingFields(int sourceType) {
  std::vector<TNodeKind> fields;
  for (const TGrouping& g : GroupingsFor(sourceType, false))
    for (TNodeKind kind : g.Levels)
      if (kind != TNodeKind::None && kind != TNodeKind::Station && kind != TNodeKind::Sensor) fields.push_back(kind);
  std::sort(fields.begin(), fields.end());
  fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
  return fields;
}

}  // namespace

int CmdEntries(Args args) {
  if (!TakeAliasesOption(args)) return kExitUsage;
  std::string dir, alias, user, filterFile;
  const bool hasDir = TakeOption(args, "-d", dir);
  const bool hasAlias = TakeOption(args, "--alias", alias);
  TakeOption(args, "--user", user);
  const bool hasFilter = TakeOption(args, "--filter", filterFile);
  const bool showDisabled = TakeFlag(args, "--disabled");
  if (!args.empty() || hasDir == hasAlias) return UsageError(kUsage);
  if (hasFilter && !hasAlias) return UsageError("--filter needs --alias: filters narrow a database's stations");

  const int sourceType = hasDir ? kSourceOmbrix2 : kSourceDatabase;
  TStationSensorCache entries;
  if (hasDir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return UsageError("no folder " + dir);
    const auto server = MakeFolderServer(dir, true);
    LoadFolderEntries(dir, *server, entries);
  } else {
    std::string text;
    const auto app = MakeQtCore();
    if (hasFilter) {
      // read and checked before anything goes to the database
      std::vector<std::string> lines;
      std::string error;
      if (!ReadFilterLines(filterFile, lines, &error)) return UsageError(error);
      text = JoinFilterLines(lines);
      const TFilterReading reading = ReadFilter(text, AliasDialect(alias));
      if (!reading.Accepted) return UsageError(filterFile + ": " + reading.Refusal);
      if (reading.Condition.empty())
        std::fprintf(stderr, "kvq: %s: the filter file holds no condition; the entries are not filtered.\n",
                     filterFile.c_str());
    }
    std::string error;
    if (!ConnectAlias(alias, user, error)) {
      std::fprintf(stderr, "kvq: %s\n", error.c_str());
      return kExitFailed;
    }
    if (hasFilter) {
      // again with the columns the tables have: a name that is none of them
      // would be read by the database as something else
      const TFilterColumns columns = FilterTableColumns(DBConnection().Database());
      const TFilterReading reading = ReadFilter(text, DialectOf(DBConnection().Database()), &columns);
      if (!reading.Accepted) return UsageError(filterFile + ": " + reading.Refusal);
    }
    if (!LoadDatabaseEntries(false, showDisabled, text, entries, &error)) {
      std::fprintf(stderr, "kvq: %s\n", error.c_str());
      return kExitFailed;
    }
  }
  const std::vector<TGrouping> groupings = GroupingsFor(sourceType, false);
  if (!groupings.empty()) ApplyGrouping(entries, groupings[0]);
  const std::vector<TNodeKind> fields = GroupingFields(sourceType);
  for (int i = 0; i < entries.Count(); ++i) {
    const TStationSensorItem& e = *entries.Items(i);
    std::string line = CsvField(e.StationID) + "," + CsvField(e.SensorName);
    for (TNodeKind kind : fields) line += "," + CsvField(FieldText(e, kind));
    std::printf("%s\n", line.c_str());
  }
  return FlushOutput() ? kExitOk : kExitFailed;
}

}  // namespace kvq::cli
