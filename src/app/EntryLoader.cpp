/*
 * Fills a TStationSensorCache with station/sensor entries from one of two sources.
 * LoadFolderEntries walks a folder's .DAT files and points the file server at each one alone. It
 * makes one entry per sensor the server lists, carrying the file's start and end times.
 * LoadDatabaseEntries builds a statement with TreeStatement and checks any filter text through
 * ReadFilter before adding its condition. It then runs the statement read-only and turns each row
 * into an entry. Both only append to the cache, and the folder loader replaces the server's file
 * list for each file.
 */
#include "app/EntryLoader.h"

#include <QSqlDatabase>
#include <QVariant>

#include <filesystem>

#include "app/Filters.h"
#include "data/DBConnect.h"
#include "data/ReadOnlyQuery.h"
#include "data/SqlFailure.h"
#include "data/SiteTiming.h"
#include "data/SqlDateTime.h"
#include "foundation/Directive.h"
#include "store/FileSrvr.h"

namespace kvq {

namespace {

// The join of each site to its sensors; the enabled conditions and then a filter clause may be
// appended after its closing parenthesis.
const char kSensorStatement[] =
    "SELECT DISTINCT KV_SITES.STATION_ID, KV_SITESENSORS.SENSORNAME, KV_SITES.REPORTING_TIME, "
    "KV_SITES.REPORTING_INTERVAL, KV_SITES.BASIN, KV_SITES.AGENCY, KV_SITES.DISTRICT, KV_SITES.CITY, "
    "KV_SITES.COUNTRY, KV_SITES.STATE, KV_SITES.COUNTY, KV_SITES.PRIMARY_CHANNEL, KV_SITES.RANDOM_CHANNEL, "
    "KV_SITES.LAST_UPDATE, KV_SITESENSORS.RIGHT_DIGIT FROM KV_SITES, KV_SITESENSORS WHERE (KV_SITES.STATION_ID = "
    "KV_SITESENSORS.STE_STATION_ID)";
// The leading spaces keep these conditions apart from the parenthesis they follow.
const char kEnabledConditions[] = "  AND (KV_SITES.ENABLED = 'Y') AND (KV_SITESENSORS.ENABLED = 'Y')";
// Also joins KV_PPLIST, so only sensors listed there appear, and adds DATA_LABEL; it has no
// enabled conditions, so showDisabled does not change it.
const char kPostProcessedStatement[] =
    "SELECT DISTINCT KV_SITES.STATION_ID, KV_SITESENSORS.SENSORNAME, KV_SITES.REPORTING_TIME, "
    "KV_SITES.REPORTING_INTERVAL, KV_SITES.BASIN, KV_SITES.AGENCY, KV_SITES.DISTRICT, KV_SITES.CITY, "
    "KV_SITES.COUNTRY, KV_SITES.STATE, KV_SITES.COUNTY, KV_SITES.PRIMARY_CHANNEL, KV_SITES.RANDOM_CHANNEL, "
    "DATA_LABEL, KV_SITES.LAST_UPDATE, KV_SITESENSORS.RIGHT_DIGIT FROM KV_SITES, KV_SITESENSORS, KV_PPLIST WHERE "
    "(KV_SITES.STATION_ID = KV_SITESENSORS.STE_STATION_ID) AND (KV_SITES.STATION_ID = KV_PPLIST.STATION_ID) AND "
    "(KV_SITESENSORS.SENSORNAME = KV_PPLIST.SENSORNAME)";

// True for an empty string as well as one of only spaces, tabs and line breaks, so such a filter
// adds no clause.
bool Blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// A NULL field reads as empty text here and as 0 in Int, so a NULL never fails the row.
std::string Text(const QVariant& v) { return v.isNull() ? std::string() : v.toString().toStdString(); }

std::int32_t Int(const QVariant& v) { return v.isNull() ? 0 : v.toInt(); }

}  // namespace

void LoadFolderEntries(const std::string& folder, TFileServer& server, TStationSensorCache& entries) {
  namespace fs = std::filesystem;
  // Cleared first so that a folder with no .DAT files leaves no earlier file in the server's list.
  server.Settings().FileList.clear();
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // An iterator error ends the walk silently: a folder that cannot be read gives no entries and no
  // error.
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    // The name needs more than the four extension characters, so a file named just ".DAT" is
    // skipped, as are directories and entries whose type cannot be read.
    if (name.size() <= 4 || !SameText(name.substr(name.size() - 4), ".DAT") || !it->is_regular_file(typeError)) continue;
    // A separator is added unless the folder already ends in '/': "data" and "data/" both give
    // "data/A.DAT".
    const std::string path = folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + name;
    // the server opens this file alone and lists its sensors
    server.Settings().FileList.clear();
    AddToFileList(server.Settings().FileList, path);
    server.OpenAll();
    std::vector<std::string> sensors;
    // A file whose sensors cannot be listed adds no entries, and the walk moves on.
    if (!server.ListSensors(path, sensors)) continue;
    std::string startText, endText;
    // Start and end stay empty when the server holds no file under this path.
    if (const TDataFile* file = server.FindFile(path)) {
      startText = FormatStr("%j", file->StartTime());
      endText = FormatStr("%j", file->EndTime());
    }
    for (const std::string& full : sensors) {
      auto e = std::make_unique<TStationSensorItem>();
      e->DataFile = name;
      e->FilePath = path;
      // the sensor after the last dot: "ST.1.RAIN" is station "ST.1"
      SplitSensorName(full, e->StationID, e->SensorName);
      e->StartTime = startText;
      e->EndTime = endText;
      entries.Add(std::move(e));
    }
  }
}

// Post-processed takes precedence: its statement is returned whatever showDisabled is.
std::string TreeStatement(bool postProcessed, bool showDisabled) {
  if (postProcessed) return kPostProcessedStatement;
  return showDisabled ? std::string(kSensorStatement) : std::string(kSensorStatement) + kEnabledConditions;
}

bool LoadDatabaseEntries(bool postProcessed, bool showDisabled, const std::string& filterText,
                         TStationSensorCache& entries, std::string* error) {
  std::string statement = TreeStatement(postProcessed, showDisabled);
  const QSqlDatabase db = DBConnection().Database();
  if (!Blank(filterText)) {
    // the filter is read here again, whoever read it before: nothing but a
    // condition this reading accepted joins the statement
    const TFilterColumns columns = FilterTableColumns(db);
    // The reading gets the tables' columns and the database's dialect; only reading.Condition,
    // never the raw filterText, is appended.
    const TFilterReading reading = ReadFilter(filterText, DialectOf(db), &columns);
    if (!reading.Accepted) {
      // Returns before any query runs, so entries is left as it was.
      if (error) *error = reading.Refusal;
      return false;
    }
    statement += FilterClause(reading.Condition);
  }
  // Column positions, looked up once on the first row and reused for every later row.
  int station = -1, sensor = -1, time = -1, interval = -1, basin = -1, agency = -1, district = -1, city = -1;
  int country = -1, state = -1, county = -1, primary = -1, random = -1, label = -1, update = -1, digits = -1;
  bool first = true;
  // the filter is the user's own text: the statement may read, never write
  return RunReadOnly(db, statement, [&](const TReadOnlyRow& q) {
    if (first) {
      first = false;
      station = q.IndexOf("STATION_ID"), sensor = q.IndexOf("SENSORNAME");
      time = q.IndexOf("REPORTING_TIME"), interval = q.IndexOf("REPORTING_INTERVAL");
      basin = q.IndexOf("BASIN"), agency = q.IndexOf("AGENCY");
      district = q.IndexOf("DISTRICT"), city = q.IndexOf("CITY");
      country = q.IndexOf("COUNTRY"), state = q.IndexOf("STATE");
      county = q.IndexOf("COUNTY"), primary = q.IndexOf("PRIMARY_CHANNEL");
      // DATA_LABEL exists only in the post-processed statement, which is why SensorLabel is set
      // only when label was found.
      random = q.IndexOf("RANDOM_CHANNEL"), label = q.IndexOf("DATA_LABEL");
      update = q.IndexOf("LAST_UPDATE"), digits = q.IndexOf("RIGHT_DIGIT");
    }
    auto e = std::make_unique<TStationSensorItem>();
    e->StationID = Text(q.Value(station));
    e->SensorName = Text(q.Value(sensor));
    e->Interval = ReportingIntervalSeconds(q.Value(interval));
    // The offset is computed from the reporting time and the interval just read, so Interval must
    // be set first.
    e->Offset = ReportingOffsetSeconds(q.Value(time), e->Interval);
    e->Basin = Text(q.Value(basin));
    e->Agency = Text(q.Value(agency));
    e->District = Text(q.Value(district));
    e->City = Text(q.Value(city));
    e->Country = Text(q.Value(country));
    e->State = Text(q.Value(state));
    e->County = Text(q.Value(county));
    e->PrimaryChannel = Int(q.Value(primary));
    e->RandomChannel = Int(q.Value(random));
    if (label >= 0) e->SensorLabel = Text(q.Value(label));
    DateTimeValue when = 0;
    // A LAST_UPDATE that FieldDateTime cannot read is stored as -1.0.
    e->LastUpdate = FieldDateTime(q.Value(update), when) ? when : -1.0;
    e->RightDigit = RightDigitOf(q.Value(digits));
    entries.Add(std::move(e));
  }, error);
}

}  // namespace kvq
