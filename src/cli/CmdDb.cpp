// kvq db: the station database from the command line. Passwords come from
// the environment (KVQ_PASSWORD), never from the command line, where other
// users of the machine can read them.
#include <QCoreApplication>
#include <QDate>
#include <QSqlDatabase>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/CliCommon.h"
#include "data/AliasCatalogue.h"
#include "data/NamedConnection.h"
#include "data/Schema.h"

namespace kvq::cli {

// Prints one tab-separated line per alias: name, driver, database, then host or "-" when it is
// empty, port or "-" when it is not above zero, and "odbc" or "aliases" for where the alias was
// found.
int CmdDbAliases(Args args) {
  if (!TakeAliasesOption(args)) return kExitUsage;
  // Any word left after --aliases is taken is refused, so this command takes no alias name.
  if (!args.empty()) return UsageError("usage: kvq db aliases [--aliases FILE]");
  for (const TAliasInfo& a : ListAliases()) {
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", a.Name.c_str(), a.Driver.c_str(), a.Database.c_str(),
                a.Host.empty() ? "-" : a.Host.c_str(), a.Port > 0 ? std::to_string(a.Port).c_str() : "-",
                a.FromOdbc ? "odbc" : "aliases");
  }
  return kExitOk;
}

int CmdDbInit(Args args) {
  static const char* const kUsage =
      "usage: kvq db init ALIAS [--partitioned [--months YYYY-MM..YYYY-MM]] [--user NAME] [--aliases FILE]";
  if (!TakeAliasesOption(args)) return kExitUsage;
  std::string user, monthsText;
  TakeOption(args, "--user", user);
  // All options are taken before the count is checked, so the one word left is the alias, wherever
  // the options stood.
  const bool haveMonths = TakeOption(args, "--months", monthsText);
  const bool partitioned = TakeFlag(args, "--partitioned");
  if (args.size() != 1) return UsageError(kUsage);
  if (haveMonths && !partitioned) return UsageError("--months goes with --partitioned");
  // The default span from the current year is used only when --months is absent, and only the
  // partitioned path reads it.
  TMonthSpan months = DefaultMonthSpan(QDate::currentDate().year());
  if (haveMonths && !ParseMonthSpan(monthsText, months))
    return UsageError("--months takes YYYY-MM..YYYY-MM (years 1900 to 2199, at most " +
                      std::to_string(kMaxPartitionMonths) + " months), not \"" + monthsText + "\"");
  const std::string alias = args[0];
  const auto app = MakeQtCore();
  if (partitioned) {
    // Refused before anything is opened, so no SQLite file is made for it.
    TAliasInfo info;
    // An alias that FindAlias does not know passes here; Open below then reports it.
    if (FindAlias(alias, info) && info.Driver == "QSQLITE")
      return UsageError("--partitioned needs a PostgreSQL database; " + alias +
                        " is an SQLite alias (kvq db init " + alias + " makes its tables)");
  }
  // An unset KVQ_PASSWORD is passed on as an empty password.
  const char* password = std::getenv("KVQ_PASSWORD");
  TNamedConnection connection("kvq-db-init");
  std::string error;
  // An SQLite alias whose file is not there yet gets a new file.
  if (!connection.Open(alias, user, password ? password : "", !partitioned, &error)) {
    std::fprintf(stderr, "kvq: cannot open the database alias %s: %s\n", alias.c_str(), error.c_str());
    return kExitFailed;
  }
  if (partitioned) {
    // The partitioned path returns here on both failure and success, so CreateSchema below runs
    // only for a plain init.
    if (!CreatePartitionedSchema(connection.Database(), months, &error)) {
      std::fprintf(stderr, "kvq: %s\n", error.c_str());
      return kExitFailed;
    }
    std::printf("The station tables are in place in %s, KV_DATA1 and KV_PPDATA1 partitioned by month "
                "(%04d-%02d to %04d-%02d, other times in their DEFAULT partitions).\n",
                alias.c_str(), months.FirstYear, months.FirstMonth, months.LastYear, months.LastMonth);
    return kExitOk;
  }
  if (!CreateSchema(connection.Database(), &error)) {
    std::fprintf(stderr, "kvq: %s\n", error.c_str());
    return kExitFailed;
  }
  std::printf("The station tables are in place in %s.\n", alias.c_str());
  return kExitOk;
}

}  // namespace kvq::cli
