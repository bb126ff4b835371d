/*
 * Maps a Qt SQL driver name to a dialect by exact, case-sensitive match; any other name gives
 * Other.
 */
#include "data/SqlDialect.h"

namespace kvq {

TSqlDialect DialectOfDriver(const std::string& driver) {
  if (driver == "QSQLITE") return TSqlDialect::SQLite;
  if (driver == "QPSQL") return TSqlDialect::PostgreSQL;
  if (driver == "QODBC") return TSqlDialect::Odbc;
  return TSqlDialect::Other;
}

}  // namespace kvq
