// The pieces of kvq that need Qt: the application object, the alias option
// and a database request loaded into the view data cache.
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/CliCommon.h"
#include "data/AliasCatalogue.h"
#include "data/DBCache.h"
#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "data/DatabaseError.h"
#include "data/SqlFailure.h"

namespace kvq::cli {

std::unique_ptr<QCoreApplication> MakeQtCore() {
  InstallSqlMessageFilter(Verbose());
  if (QCoreApplication::instance()) return nullptr;
  static int argc = 1;
  static char name[] = "kvq";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QCoreApplication>(argc, argv);
}

bool TakeAliasesOption(Args& args) {
  std::string file;
  bool missing = false;
  if (TakeOption(args, "--aliases", file, missing)) SetAliasesFilePath(file);
  if (missing) {
    UsageError("--aliases needs a file");
    return false;
  }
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

bool LoadDatabaseRequest(const std::string& alias, const std::string& user, const Args& sensors,
                         const std::string& label, TDataFileStationSensor& request) {
  std::string error;
  if (!ConnectAlias(alias, user, error)) {
    std::fprintf(stderr, "kvq: %s\n", error.c_str());
    return false;
  }
  request.PostProcessed = !label.empty();
  auto* group = request.AddItem(std::make_unique<TDataFileStationSensorItem>());
  for (const std::string& sensor : sensors) {
    const std::size_t dot = sensor.rfind('.');
    group->Stations.push_back(sensor.substr(0, dot));
    group->Sensors.push_back(dot == std::string::npos ? std::string() : sensor.substr(dot + 1));
    group->Labels.push_back(label);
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
  return true;
}

}  // namespace kvq::cli
