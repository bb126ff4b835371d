// The pieces of kvq that need Qt: the application object and the alias option.
#include <QCoreApplication>

#include <cstdlib>

#include "cli/CliCommon.h"
#include "data/AliasCatalogue.h"
#include "data/DBConnect.h"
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

}  // namespace kvq::cli
