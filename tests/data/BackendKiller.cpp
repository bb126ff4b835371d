/*
 * Kills a backend of the shared PostgreSQL test server from a second thread. The constructor
 * builds a libpq connection string from the server's settings and starts the thread, which polls
 * pg_stat_activity for another backend waiting on PgSleep, then terminates it. The thread sets the
 * atomic killed_, and Join reads it after joining, so no lock is needed.
 */
#include "BackendKiller.h"

#include <chrono>
#include <libpq-fe.h>
#include <string>

#include "PgTestServer.h"

namespace kvq::test {

TBackendKiller::TBackendKiller() {
  TPgTestServer& pg = TPgTestServer::Shared();
  const std::string info = "host=" + pg.Host() + " port=" + std::to_string(pg.Port()) + " dbname=" + pg.Database() +
                           " user=" + pg.User() + " password=" + pg.Password();
  thread_ = std::thread([this, info] {
    PGconn* conn = PQconnectdb(info.c_str());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string pid;
    // Polling stops on the first pid found, a failed connection or the 20 s deadline; a failed
    // connection still reaches the sleep and PQfinish but kills nothing.
    while (PQstatus(conn) == CONNECTION_OK && std::chrono::steady_clock::now() < until && pid.empty()) {
      PGresult* r = PQexec(conn, "SELECT pid FROM pg_stat_activity WHERE wait_event = 'PgSleep' AND pid <> "
                                 "pg_backend_pid()");
      if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) pid = PQgetvalue(r, 0, 0);
      PQclear(r);
      if (pid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // the server is well into the slow rows by then
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!pid.empty()) {
      PGresult* r = PQexec(conn, ("SELECT pg_terminate_backend(" + pid + ")").c_str());
      // True only when the terminate query returns rows; it stays false whenever no pid was found.
      killed_ = PQresultStatus(r) == PGRES_TUPLES_OK;
      PQclear(r);
    }
    PQfinish(conn);
  });
}

TBackendKiller::~TBackendKiller() { Join(); }

bool TBackendKiller::Join() {
  if (thread_.joinable()) thread_.join();
  // Join is safe to call again, including from the destructor: once joined, the thread is no
  // longer joinable and killed_ keeps its value.
  return killed_;
}

}  // namespace kvq::test
