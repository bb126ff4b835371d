/*
 * Turns failures of Qt's SQL layer and of libpq into the one message the user reads, and keeps
 * Qt's own SQL warnings off stderr. DatabaseFailureText chooses between a connection failure,
 * prefixed "Error 1411: Database error - ", and the database's own text. ConnectionLost and
 * SessionEnded feed that choice from the driver's state and from the error's SQLSTATE and wording.
 * IsConnectionFailure tests the same prefix later, so the two must change together.
 * InstallSqlMessageFilter puts FilterHandler in front of the earlier handler, sharing verboseSql
 * and previousHandler with it.
 */
#include "data/SqlFailure.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <libpq-fe.h>

#include "data/NativeHandles.h"
#include "foundation/Directive.h"

namespace kvq {

namespace {

// Atomic because the message handler can run on any thread; each InstallSqlMessageFilter call sets
// it.
std::atomic<bool> verboseSql{false};
// Null when Qt's default handler was in place; FilterHandler then writes to stderr itself.
QtMessageHandler previousHandler = nullptr;

// The texts Qt's SQL classes and drivers start their warnings with.
bool FromSqlLayer(const QString& text) {
  static const char* const prefixes[] = {"QSqlQuery::",    "QSqlDatabase",          "QSqlDatabasePrivate::",
                                         "QPSQL",          "QSQLITE",               "QODBC",
                                         "Unable to free", "QPSQLDriver::",         "QSqlResult::",
                                         "QPSQLResult::",  "QSQLiteResult::",       "QSqlDriver",
                                         "libpq: "};
  for (const char* p : prefixes)
    if (text.startsWith(QLatin1String(p))) return true;
  return text.contains(QLatin1String("no connection to the server")) ||
         text.contains(QLatin1String("database not open"));
}

void FilterHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  // Fatal messages always pass, so an SQL-layer fatal message is never swallowed.
  if (type != QtFatalMsg && !verboseSql.load() && FromSqlLayer(text)) return;
  if (previousHandler)
    previousHandler(type, context, text);
  else
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

}  // namespace

std::string DatabaseErrorText(const QSqlError& error) {
  // the database's own words; the driver's ("QPSQL: Unable to create
  // query") only where the database gave none
  std::string text = error.databaseText().trimmed().toStdString();
  if (text.empty()) text = error.driverText().trimmed().toStdString();
  return text.empty() ? std::string("Unknown database error.") : text;
}

bool ConnectionLost(const QSqlDriver* driver) {
  if (!driver || !driver->isOpen()) return true;
  // When PgConnection yields a libpq connection, its status decides, since libpq can mark it bad
  // while Qt still reports it open; for other connections an open driver counts as connected.
  if (PGconn* conn = PgConnection(driver)) return PQstatus(conn) == CONNECTION_BAD;
  return false;
}

// Whether the error itself says that the session ended: SQLSTATE class 08
// (connection exception) or 57P01..57P03 (server shut down, backend
// terminated by an administrator), which libpq reports before it marks the
// connection bad; and the driver's words for a socket that closed.
bool SessionEnded(const QSqlError& error) {
  const QString code = error.nativeErrorCode();
  // The "57P0" prefix covers 57P01 to 57P03, and also any other 57P0x code.
  if (code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P0"))) return true;
  const QString text = error.text();
  return text.contains(QLatin1String("server closed the connection unexpectedly")) ||
         text.contains(QLatin1String("no connection to the server")) ||
         text.contains(QLatin1String("terminating connection due to administrator command"));
}

std::string DatabaseFailureText(const QSqlDriver* driver, const QSqlError& error) {
  if (ConnectionLost(driver) || error.type() == QSqlError::ConnectionError || SessionEnded(error)) {
    std::string reason = error.text().trimmed().toStdString();
    // error.text() joins the database's and the driver's texts with a space, hence the doubled
    // form.
    if (reason.empty() || reason == "Driver not loaded" || reason == "Driver not loaded Driver not loaded")
      reason = "the connection to the database is closed.";
    return FormatStr("Error 1411: Database error - %p", reason);
  }
  return DatabaseErrorText(error);
}

bool IsConnectionFailure(const std::string& message) {
  // rfind from position 0 matches only at the start, so this is a prefix test.
  return message.rfind("Error 1411: Database error - ", 0) == 0;
}

std::string QueryFailureText(const QSqlQuery& q) { return DatabaseFailureText(q.driver(), q.lastError()); }

bool QueryFailed(const QSqlQuery& q) { return q.lastError().type() != QSqlError::NoError; }

void InstallSqlMessageFilter(bool verbose) {
  // Set before the installed check, so a later call still changes the verbosity.
  verboseSql = verbose;
  static bool installed = false;
  if (installed) return;
  installed = true;
  previousHandler = qInstallMessageHandler(FilterHandler);
}

std::string PgFailure(const QSqlDriver* driver, PGconn* pg, const PGresult* res) {
  // The result's own message wins; with no result or an empty message, the connection's last
  // message is used.
  const char* message = res ? PQresultErrorMessage(res) : nullptr;
  if (!message || !*message) message = PQerrorMessage(pg);
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  // A bad libpq status makes this a ConnectionError, which DatabaseFailureText reports with the
  // "Error 1411" prefix. The SQLSTATE becomes the native code that SessionEnded checks.
  const QSqlError error(QString(), QString::fromUtf8(message).trimmed(),
                        PQstatus(pg) == CONNECTION_BAD ? QSqlError::ConnectionError : QSqlError::StatementError,
                        QString::fromLatin1(state ? state : ""));
  return DatabaseFailureText(driver, error);
}

}  // namespace kvq
