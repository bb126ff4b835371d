// The benchmarks' database aliases: BENCH_SQLITE on an SQLite file and
// BENCH_PG on the run's own PostgreSQL server (started on first use), saved
// in the alias catalogue the benchmark points at. Each returns "" or why it
// could not.
#pragma once

#include <string>

#include "PgTestServer.h"
#include "data/AliasCatalogue.h"

namespace kvqbench {

inline std::string SaveSqliteAlias(const std::string& path) {
  kvq::TAliasInfo alias;
  alias.Name = "BENCH_SQLITE";
  alias.Driver = "QSQLITE";
  alias.Database = path;
  std::string error;
  return kvq::SaveAlias(alias, &error) ? std::string() : error;
}

inline std::string StartPgAlias() {
  kvq::test::TPgTestServer& pg = kvq::test::TPgTestServer::Shared();
  std::string error;
  if (!pg.Start(&error)) return error;
  kvq::TAliasInfo alias;
  alias.Name = "BENCH_PG";
  alias.Driver = "QPSQL";
  alias.Database = pg.Database();
  alias.Host = pg.Host();
  alias.Port = pg.Port();
  return kvq::SaveAlias(alias, &error) ? std::string() : error;
}

}  // namespace kvqbench
