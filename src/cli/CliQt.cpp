// The pieces of kvq that need Qt: the application object, the alias option
// and a database request loaded into the view data cache.
#include <QApplication>
#include <QCoreApplication>
#include <QSqlQuery>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "cli/CliCommon.h"
#include "app/EntryLoader.h"
#include "data/AliasCatalogue.h"
#include "data/AppPaths.h"
#include "data/DBCache.h"
#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "data/DataSource.h"
#include "data/DatabaseError.h"
#include "data/SqlFailure.h"
#include "foundation/Directive.h"
#include "foundation/SettingsFile.h"

namespace kvq::cli {

std::unique_ptr<QCoreApplication> MakeQtCore() {
  InstallSqlMessageFilter(Verbose());
  if (QCoreApplication::instance()) return nullptr;
  static int argc = 1;
  static char name[] = "kvq";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QCoreApplication>(argc, argv);
}

std::unique_ptr<QCoreApplication> MakeQtGui() {
  InstallSqlMessageFilter(Verbose());
  if (QCoreApplication::instance()) return nullptr;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Under cron there is no login session and no runtime folder: Qt would say
  // so on stderr for every chart and printout. A private folder of our own
  // (this user's, nobody else's) stands in for it.
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    const std::string dir = "/tmp/kvq-runtime-" + std::to_string(::getuid());
    struct stat st {};
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
      if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
          (st.st_mode & 0777) == 0700)
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
  }
  static int argc = 1;
  static char name[] = "kvq";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QApplication>(argc, argv);
}

bool TakeAliasesOption(Args& args) {
  std::string file;
  if (TakeOption(args, "--aliases", file)) SetAliasesFilePath(file);
  return true;
}

bool ConnectAlias(const std::string& alias, const std::string& user, std::string& error) {
  TDBConnection& db = DBConnection();
  db.Alias = alias;
  db.UserName = user;
  const char* password = std::getenv("KVQ_PASSWORD");
  db.Password = password ? password : "";
  return db.Connect(&error);
}

int AliasSourceType(const std::string& alias) {
  const TSettingsFile settings(MainSettingsPath());
  TDataSourceInfo current;
  current.LoadCurrent(settings);
  if (IsDatabaseSource(current.Type) && SameText(current.DSN, alias)) return current.Type;
  for (const auto& s : ReadStoredDataSources(settings))
    if (IsDatabaseSource(s.Type) && SameText(s.DSN, alias)) return s.Type;
  return kSourceDatabase;
}

namespace {

// 1 when the database has the sensor (with the data label when one is
// given), 0 when not, -1 when the query failed (why says so).
int SensorInDatabase(const std::string& station, const std::string& sensor, const std::string& label,
                     std::string& why) {
  QSqlQuery q(DBConnection().Database());
  q.setForwardOnly(true);
  const QString sql = label.empty()
                          ? QStringLiteral("SELECT 1 FROM KV_SITESENSORS WHERE (STE_STATION_ID = :STATION_ID) AND "
                                           "(SENSORNAME = :SENSORNAME)")
                          : QStringLiteral("SELECT 1 FROM KV_PPLIST WHERE (STATION_ID = :STATION_ID) AND "
                                           "(SENSORNAME = :SENSORNAME) AND (DATA_LABEL = :DATA_LABEL)");
  if (!q.prepare(sql)) {
    why = QueryFailureText(q);
    return -1;
  }
  q.bindValue(QStringLiteral(":STATION_ID"), QString::fromStdString(station));
  q.bindValue(QStringLiteral(":SENSORNAME"), QString::fromStdString(sensor));
  if (!label.empty()) q.bindValue(QStringLiteral(":DATA_LABEL"), QString::fromStdString(label));
  if (!q.exec()) {
    why = QueryFailureText(q);
    return -1;
  }
  const bool found = q.next();
  if (QueryFailed(q)) {
    why = QueryFailureText(q);
    return -1;
  }
  return found ? 1 : 0;
}

}  // namespace

bool LoadDatabaseRequest(const std::string& alias, const std::string& user, const Args& sensors,
                         const std::string& label, TDataFileStationSensor& request, bool* allFound) {
  std::string error;
  if (!ConnectAlias(alias, user, error)) {
    std::fprintf(stderr, "kvq: %s\n", error.c_str());
    return false;
  }
  request.PostProcessed = !label.empty();
  // the tree's entries of the sensors, as the main window's request carries
  // them (the database list takes each sensor's decimals from there); a
  // sensor the tree lacks keeps the defaults
  TStationSensorCache entries;
  std::string entryError;
  if (!LoadDatabaseEntries(request.PostProcessed, true, std::string(), entries, &entryError) && Verbose())
    std::fprintf(stderr, "kvq: %s\n", entryError.c_str());
  auto* group = request.AddItem(std::make_unique<TDataFileStationSensorItem>());
  std::set<std::string> seen;
  bool all = true;
  for (const std::string& sensor : sensors) {
    // the views keep one column per sensor, as the retrieval list does
    if (!seen.insert(sensor).second) {
      std::fprintf(stderr, "kvq: %s is named more than once; it is taken once\n", sensor.c_str());
      continue;
    }
    std::string stationPart, sensorPart;
    SplitSensorName(sensor, stationPart, sensorPart);
    // a sensor the database does not have is named and left out
    std::string why;
    const int known = SensorInDatabase(stationPart, sensorPart, label, why);
    if (known <= 0) {
      if (known < 0) {
        std::fprintf(stderr, "kvq: %s: %s\n", sensor.c_str(), why.c_str());
        return false;
      }
      std::fprintf(stderr, "kvq: the database holds no sensor %s%s\n", sensor.c_str(),
                   label.empty() ? "" : (" with the data label " + label).c_str());
      all = false;
      continue;
    }
    group->Stations.push_back(stationPart);
    group->Sensors.push_back(sensorPart);
    group->Labels.push_back(label);
    std::unique_ptr<TStationSensorItem> entry;
    for (int e = 0; e < entries.Count() && !entry; ++e) {
      const TStationSensorItem& known = *entries.Items(e);
      if (known.StationID == group->Stations.back() && known.SensorName == group->Sensors.back() &&
          (!request.PostProcessed || known.SensorLabel == label)) {
        entry = std::make_unique<TStationSensorItem>();
        entry->Assign(known);
      }
    }
    group->Entries.push_back(std::move(entry));
    ++request.Count;
  }
  try {
    if (request.PostProcessed)
      ViewDataCache().LoadPostProcessedData(request);
    else
      ViewDataCache().LoadSensorData(request);
  } catch (const EDatabaseError& e) {
    std::fprintf(stderr, "kvq: %s\n", e.what());
    return false;
  }
  if (allFound) *allFound = all;
  return true;
}

}  // namespace kvq::cli
